// SPDX-License-Identifier: ISC
// AIFF and AIFF-C: "FORM", size, "AIFF" or "AIFC", then chunks of a
// 4-character identifier and a big-endian 32-bit size, each padded to an
// even length. "COMM" states the samples, "SSND" holds them behind its
// offset and block size fields.
#ifndef PCMPRESS_AIFF_H
#define PCMPRESS_AIFF_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <vector>

#include "bytes.h"
#include "id3.h"
#include "layout.h"
#include "reader.h"
#include "recognise.h"
#include "tags.h"

// AIFF's 80-bit IEEE 754 extended rate, big-endian: sign, 15-bit exponent
// biased by 16383, 64-bit mantissa with its integer bit. Read by integer
// arithmetic alone, so that it is the same on every host; rounded to the
// nearest hertz, 0 below one half, 0xFFFFFFFF beyond 32 bits.
inline uint32_t aiff_extended_rate(const unsigned char *bytes)
{
	unsigned sign_exponent = be16(bytes);
	uint64_t mantissa = be64(bytes + 2);
	int exponent = (int)(sign_exponent & 0x7fff) - 16383;
	if (sign_exponent & 0x8000 || (sign_exponent & 0x7fff) == 0x7fff || exponent < -1 || mantissa == 0)
		return 0;
	if (exponent >= 32)
		return 0xffffffff;
	// value = mantissa / 2^(63 - exponent); half of it, rounded up, in two steps.
	uint64_t twice = mantissa >> (62 - exponent);
	uint64_t value = (twice + 1) >> 1;
	return value > 0xffffffffu ? 0xffffffff : (uint32_t)value;
}

// The "COMM" body, `count` bytes of it: numChannels(2) numSampleFrames(4)
// sampleSize(2) sampleRate(10), and for AIFF-C compressionType(4). AIFF
// holds big-endian signed integers.
inline struct sound_format aiff_comm(const unsigned char *bytes, size_t count, bool aifc)
{
	struct sound_format format = {};
	format.read = (uint32_t)count;
	format.coding = CODING_COMPRESSED;
	if (count < (aifc ? 22u : 18u))
		return format;
	format.channels = be16(bytes);
	format.bits = be16(bytes + 6);
	format.rate = aiff_extended_rate(bytes + 8);
	format.coding = CODING_SIGNED;
	format.big_endian = true;
	if (!aifc)
		return format;

	// AIFF-C's types, by their four characters; sizes that a type fixes
	// are its own, whatever sampleSize says (it gives 16 for G.711).
	static const struct {
		char type[5];
		enum sound_coding coding;
		bool big_endian;
		uint32_t bits; // 0: sampleSize's
	} types[] = {
	    {"NONE", CODING_SIGNED, true, 0},   {"twos", CODING_SIGNED, true, 0},   {"sowt", CODING_SIGNED, false, 0},
	    {"in24", CODING_SIGNED, true, 24},  {"in32", CODING_SIGNED, true, 32},  {"fl32", CODING_FLOAT, true, 32},
	    {"FL32", CODING_FLOAT, true, 32},   {"fl64", CODING_FLOAT, true, 64},   {"FL64", CODING_FLOAT, true, 64},
	    {"alaw", CODING_ALAW, true, 8},     {"ALAW", CODING_ALAW, true, 8},     {"ulaw", CODING_MULAW, true, 8},
	    {"ULAW", CODING_MULAW, true, 8},    {"raw ", CODING_UNSIGNED, true, 8},
	};
	format.coding = CODING_COMPRESSED;
	for (const auto &type : types) {
		if (memcmp(bytes + 18, type.type, 4) == 0) {
			format.coding = type.coding;
			format.big_endian = type.big_endian;
			if (type.bits != 0)
				format.bits = type.bits;
			break;
		}
	}
	return format;
}

// What the tag chunks of an AIFF file say: its text chunks and ID3v2 tag
// go into `tags` as they are met; the sustain loop of "INST" names two
// markers of "MARK", which may come in either order, so both are kept until
// the walk ends.
struct aiff_loop {
	bool looped;
	uint32_t begin, end; // marker ids
	std::vector<std::pair<uint32_t, uint32_t>> markers; // id, position in frames
};

// Reads the chunk of `size` bytes named `id` that the reader stands at,
// when it holds tags: NAME, AUTH, "(c) ", ANNO, "ID3 ", INST, MARK. False,
// with nothing read, for another chunk.
inline bool aiff_tag_chunk(struct reader *in, const unsigned char *id, uint64_t size, struct tags *tags,
                           struct aiff_loop *loop)
{
	const char *text = tags_iff_text_name(id);
	bool id3 = memcmp(id, "ID3 ", 4) == 0, inst = memcmp(id, "INST", 4) == 0, mark = memcmp(id, "MARK", 4) == 0;
	if (text == NULL && !id3 && !inst && !mark)
		return false;
	std::vector<unsigned char> body;
	if (!tags_hold(in, size, &body))
		return true;
	if (text != NULL) {
		tags_add(&tags->own, text, tags_text(body.data(), body.size()));
	} else if (id3) {
		id3_read(body.data(), body.size(), tags);
	} else if (inst) {
		// baseNote .. highVelocity (6 bytes), gain(2), then the sustain
		// loop: playMode(2), beginLoop(2), endLoop(2).
		if (body.size() >= 14 && be16(body.data() + 8) != 0) {
			loop->looped = true;
			loop->begin = be16(body.data() + 10);
			loop->end = be16(body.data() + 12);
		}
	} else {
		// numMarkers(2), then each: id(2) position(4) a name of a count
		// byte and that many characters, padded to an even length.
		size_t at = 2, count = body.size() >= 2 ? be16(body.data()) : 0;
		for (size_t i = 0; i < count && at + 7 <= body.size(); i++) {
			loop->markers.emplace_back(be16(body.data() + at), be32(body.data() + at + 2));
			size_t name = 1 + body[at + 6];
			at += 6 + name + (name & 1);
		}
	}
	return true;
}

// The sustain loop as LOOPSTART and LOOPLENGTH, where both its markers were
// found and the end does not come before the beginning.
inline void aiff_loop_tags(const struct aiff_loop *loop, struct tags *tags)
{
	if (!loop->looped)
		return;
	bool have_begin = false, have_end = false;
	uint32_t begin = 0, end = 0;
	for (const auto &marker : loop->markers) {
		if (marker.first == loop->begin && !have_begin)
			begin = marker.second, have_begin = true;
		if (marker.first == loop->end && !have_end)
			end = marker.second, have_end = true;
	}
	if (!have_begin || !have_end || end < begin)
		return;
	tags->looped = true;
	tags->loop_start = begin;
	tags->loop_length = end - begin;
}

// The chunks behind "SSND", whose end lies `rest` bytes (and a pad byte)
// on from the first sample: read for their tags where the input can be
// gone back in, and the reader returned to the first sample.
inline void aiff_trailing_tags(struct reader *in, uint64_t rest, struct tags *tags, struct aiff_loop *loop)
{
	uint64_t resume = in->taken;
	if (in->seek == NULL || !reader_seek(in, resume + rest))
		return;
	unsigned char bytes[8];
	while (reader_read(in, bytes, 8) == 8) {
		uint64_t size = be32(bytes + 4), pad = size & 1;
		reader_skip(in, aiff_tag_chunk(in, bytes, size, tags, loop) ? pad : size + pad);
	}
	reader_return(in, resume);
}

// The walk up to the samples. The last "COMM" before "SSND" states them;
// "SSND"'s size, less its 8 bytes of fields and the offset they state,
// says where they end, and 0 (or a size too small for them) leaves the end
// to the input. Without a "COMM" the file is refused. The tag chunks go
// into `tags`: those in front of the samples, and where the input can be
// gone back in those behind them.
inline enum refusal aiff_readhdr(struct reader *in, enum input_kind kind, struct sound_format *sound,
                                 struct tags *tags)
{
	struct aiff_loop loop = {};
	bool aifc = kind == INPUT_AIFC;
	unsigned char bytes[22];
	bool format_seen = false, limited = false;
	uint64_t data_bytes = 0;
	struct sound_format comm = {};

	reader_skip(in, 12);
	while (reader_read(in, bytes, 8) == 8) {
		uint64_t size = be32(bytes + 4), pad = size & 1;
		if (memcmp(bytes, "SSND", 4) == 0) {
			if (reader_read(in, bytes, 8) < 8)
				break;
			uint64_t offset = be32(bytes);
			limited = size != 0 && size != 0xffffffff && size >= 8 + offset;
			data_bytes = size - 8 - offset;
			reader_skip(in, offset);
			if (limited)
				aiff_trailing_tags(in, data_bytes + pad, tags, &loop);
			break;
		}
		uint64_t head = 0;
		if (memcmp(bytes, "COMM", 4) == 0) {
			uint64_t most = aifc ? 22 : 18;
			head = size < most ? size : most;
			if (reader_read(in, bytes, (size_t)head) < head)
				break;
			comm = aiff_comm(bytes, (size_t)head, aifc);
			format_seen = true;
		} else if (aiff_tag_chunk(in, bytes, size, tags, &loop)) {
			head = size;
		}
		reader_skip(in, size + pad - head);
	}
	aiff_loop_tags(&loop, tags);

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	*sound = comm;
	sound->limited = limited;
	sound->data_bytes = limited ? data_bytes : 0;
	return ENCODABLE;
}

#endif
