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

#include <unordered_map>
#include <vector>

#include "bytes.h"
#include "chunks.h"
#include "id3.h"
#include "layout.h"
#include "reader.h"
#include "tags.h"
#include "walk.h"

// The "COMM" body, `count` bytes of it: numChannels(2) numSampleFrames(4)
// sampleSize(2) sampleRate(10), and for AIFF-C compressionType(4). AIFF
// holds big-endian signed integers.
inline struct sound_format aiff_comm(const unsigned char *bytes, size_t count, bool aifc)
{
	struct sound_format format = {};
	format.coding = CODING_COMPRESSED;
	if (count < (aifc ? 22u : 18u))
		return format;
	format.channels = be16(bytes);
	format.bits = be16(bytes + 6);
	format.rate = rate_of_extended(bytes + 8);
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
	// The position in frames of each marker id, as the first marker of the
	// id states it: at most 65,536 of them, however many MARK chunks come.
	std::unordered_map<uint32_t, uint32_t> markers;
};

// Reads the chunk that the reader stands at the body of, when it holds
// tags: NAME, AUTH, "(c) ", ANNO, "ID3 ", INST, MARK. Returns how many
// bytes of the body it took: all of them, or none for another chunk.
inline uint64_t aiff_tag_chunk(struct reader *in, const struct chunk *chunk, struct tags *tags, struct aiff_loop *loop)
{
	const char *text = tags_iff_text_name(chunk->header);
	bool id3 = chunk_is(chunk, "ID3 "), inst = chunk_is(chunk, "INST"), mark = chunk_is(chunk, "MARK");
	if (text == NULL && !id3 && !inst && !mark)
		return 0;
	std::vector<unsigned char> body;
	if (text != NULL ? !tags_hold_text(in, chunk->size, text, tags, &body) : !tags_hold(in, chunk->size, &body))
		return chunk->size;
	if (text != NULL) {
		tags_add(tags, &tags->own, text, tags_text(body.data(), body.size()));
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
			loop->markers.emplace(be16(body.data() + at), be32(body.data() + at + 2));
			size_t name = 1 + body[at + 6];
			at += 6 + name + (name & 1);
		}
	}
	return chunk->size;
}

// The sustain loop as LOOPSTART and LOOPLENGTH, where both its markers were
// found and the end does not come before the beginning.
inline void aiff_loop_tags(const struct aiff_loop *loop, struct tags *tags)
{
	if (!loop->looped)
		return;
	auto begin_marker = loop->markers.find(loop->begin), end_marker = loop->markers.find(loop->end);
	if (begin_marker == loop->markers.end() || end_marker == loop->markers.end())
		return;
	uint32_t begin = begin_marker->second, end = end_marker->second;
	if (end < begin)
		return;
	tags->looped = true;
	tags->loop_start = begin;
	tags->loop_length = end - begin;
}

// The walk up to the samples. The last "COMM" before "SSND" states them;
// "SSND"'s size, less its 8 bytes of fields and the offset they state,
// says where they end, and 0 (or a size too small for them) leaves the end
// to the input. Without a "COMM" the file is refused. The tag chunks are
// read in front of the samples and, where the input can be gone back in,
// behind them.
inline enum outcome aiff_walk(struct reader *in, enum input_kind kind, struct walk *walk)
{
	struct aiff_loop loop = {};
	bool aifc = kind == INPUT_AIFC, format_seen = false, limited = false;
	uint64_t data_bytes = 0;
	unsigned char bytes[22];
	struct chunk chunk;

	reader_skip(in, 12);
	while (chunk_next(in, &chunks_iff, &chunk)) {
		if (chunk_is(&chunk, "SSND")) {
			if (reader_read(in, bytes, 8) < 8)
				break;
			uint64_t offset = be32(bytes);
			limited = chunk.size != 0 && chunk.size != 0xffffffff && chunk.size >= 8 + offset;
			data_bytes = chunk.size - 8 - offset;
			reader_skip(in, offset);
			uint64_t pad = chunk.pad;
			if (limited &&
			    !chunks_behind(in, &chunks_iff, data_bytes + pad, [&](struct reader *behind, const struct chunk *tag) {
				    return aiff_tag_chunk(behind, tag, &walk->tags, &loop);
			    }))
				// Markers behind the samples give a loop only with the
				// INST in front, and one that the front gives is no loss.
				walk->tags.behind = [pad, loop](struct reader *on, struct tags *left) {
					struct aiff_loop behind_loop = loop;
					struct tags front = {};
					chunks_on(on, &chunks_iff, pad, [&](struct reader *behind, const struct chunk *tag) {
						return aiff_tag_chunk(behind, tag, left, &behind_loop);
					});
					aiff_loop_tags(&loop, &front);
					if (!front.looped)
						aiff_loop_tags(&behind_loop, left);
				};
			break;
		}
		uint64_t taken;
		if (chunk_is(&chunk, "COMM")) {
			size_t most = aifc ? 22 : 18, head = chunk.size < most ? (size_t)chunk.size : most;
			if ((taken = reader_read(in, bytes, head)) == head) {
				walk->sound = aiff_comm(bytes, head, aifc);
				format_seen = true;
			}
		} else {
			taken = aiff_tag_chunk(in, &chunk, &walk->tags, &loop);
		}
		chunk_skip(in, &chunk, taken);
	}
	aiff_loop_tags(&loop, &walk->tags);

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	walk->sound.limited = limited;
	walk->sound.data_bytes = limited ? data_bytes : 0;
	return ENCODABLE;
}

#endif
