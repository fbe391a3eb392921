// SPDX-License-Identifier: ISC
// Apple's Core Audio Format: "caff", version 1, flags, then chunks of a
// 4-character type and a big-endian 64-bit size, unpadded. "desc" states
// the samples; "data" holds them behind a 4-byte edit count.
#ifndef PCMPRESS_CAF_H
#define PCMPRESS_CAF_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <string>
#include <vector>

#include "bytes.h"
#include "layout.h"
#include "reader.h"
#include "tags.h"

// A rate in hertz as the encoder takes it: rounded to the nearest whole
// number; below one half (and NaN) 0, which is refused, and beyond 32 bits
// 0xFFFFFFFF, which the encoder's set-up refuses.
inline uint32_t caf_rate(double hz)
{
	if (!(hz >= 0.5))
		return 0;
	if (hz >= 4294967295.5)
		return 0xffffffff;
	return (uint32_t)(hz + 0.5);
}

// The "desc" body, `count` bytes of it: sampleRate (64-bit IEEE float)
// formatID(4) formatFlags(4) bytesPerPacket(4) framesPerPacket(4)
// channelsPerFrame(4) bitsPerChannel(4). Linear PCM ("lpcm") is signed
// integers or, with flag bit 0, float; big-endian unless flag bit 1 says
// little. A packet of more than one frame is a compressed coding's.
inline struct sound_format caf_desc(const unsigned char *bytes, size_t count)
{
	struct sound_format format = {};
	format.read = (uint32_t)count;
	format.coding = CODING_COMPRESSED;
	if (count < 32)
		return format;
	uint64_t rate_bits = be64(bytes);
	double rate;
	memcpy(&rate, &rate_bits, sizeof rate);
	uint32_t flags = be32(bytes + 12);
	format.rate = caf_rate(rate);
	format.frame_bytes = be32(bytes + 16);
	format.channels = be32(bytes + 24);
	format.bits = be32(bytes + 28);
	format.big_endian = true;
	if (be32(bytes + 20) != 1)
		return format;
	if (memcmp(bytes + 8, "lpcm", 4) == 0) {
		format.coding = flags & 1 ? CODING_FLOAT : CODING_SIGNED;
		format.big_endian = !(flags & 2);
	} else if (memcmp(bytes + 8, "alaw", 4) == 0 || memcmp(bytes + 8, "ulaw", 4) == 0) {
		format.coding = bytes[8] == 'a' ? CODING_ALAW : CODING_MULAW;
		format.bits = 8;
	}
	return format;
}

// An "info" body: numEntries(4), then that many pairs of NUL-terminated
// UTF-8 strings, key and value. Apple's keys and ffmpeg's that have a
// common Vorbis name are carried; the encoder's name stays out.
inline void caf_info(const std::vector<unsigned char> &body, struct tags *tags)
{
	static const struct {
		const char *key, *name;
	} keys[] = {
	    {"title", "TITLE"},     {"artist", "ARTIST"},     {"album", "ALBUM"},         {"track number", "TRACKNUMBER"},
	    {"track", "TRACKNUMBER"}, {"year", "DATE"},       {"date", "DATE"},           {"genre", "GENRE"},
	    {"composer", "COMPOSER"}, {"lyricist", "LYRICIST"}, {"comments", "COMMENT"},  {"comment", "COMMENT"},
	    {"copyright", "COPYRIGHT"},
	};
	if (body.size() < 4)
		return;
	uint32_t entries = be32(body.data());
	size_t at = 4;
	auto next_string = [&](std::string *text) {
		size_t end = at;
		while (end < body.size() && body[end] != 0)
			end++;
		if (end == body.size())
			return false;
		*text = tags_text(body.data() + at, end - at);
		at = end + 1;
		return true;
	};
	std::string key, value;
	for (uint32_t i = 0; i < entries && next_string(&key) && next_string(&value); i++)
		for (const auto &known : keys)
			if (key == known.key)
				tags_add(&tags->own, known.name, value);
}

// The chunks behind "data", whose end lies `rest` bytes on from the first
// sample: read for their tags where the input can be gone back in, and the
// reader returned to the first sample.
inline void caf_trailing_tags(struct reader *in, uint64_t rest, struct tags *tags)
{
	uint64_t resume = in->taken;
	if (in->seek == NULL || resume + rest < resume || !reader_seek(in, resume + rest))
		return;
	unsigned char bytes[12];
	std::vector<unsigned char> body;
	while (reader_read(in, bytes, 12) == 12) {
		uint64_t size = be64(bytes + 4);
		if (memcmp(bytes, "info", 4) != 0)
			reader_skip(in, size);
		else if (tags_hold(in, size, &body))
			caf_info(body, tags);
	}
	reader_return(in, resume);
}

// The walk up to the samples. The last "desc" before "data" states them;
// "data"'s size less the edit count says where they end, and -1 (or a size
// too small for the count) leaves the end to the input. Without a "desc"
// the file is refused. The "info" chunk's tags go into `tags`, in front of
// the samples and, where the input can be gone back in, behind them. A
// copy of the file's header where the samples begin is walked too; then
// their size is unknown, and a copy of the header that ends the input is
// not audio.
inline enum refusal caf_readhdr(struct reader *in, struct sound_format *sound, struct tags *tags)
{
	std::vector<unsigned char> body;
	unsigned char bytes[32];
	bool format_seen = false, limited = false;
	uint64_t data_bytes = 0;
	struct sound_format desc = {};

	// sox writing to a pipe cannot go back to fill its header in: it writes
	// the header, the same again where the samples begin, the samples, and
	// the header a third time.
	const unsigned char *start;
	unsigned char file_head[16] = {};
	size_t looked = reader_look(in, sizeof file_head, &start);
	memcpy(file_head, start, looked);
	bool copied = false;
	uint64_t header_bytes = 0;

	reader_skip(in, 8);
	while (reader_read(in, bytes, 12) == 12) {
		uint64_t size = be64(bytes + 4);
		if (memcmp(bytes, "data", 4) == 0) {
			limited = size >= 4 && size != UINT64_MAX;
			data_bytes = size - 4;
			reader_skip(in, 4);
			if (!copied && reader_look(in, 8, &start) == 8 && memcmp(start, file_head, 8) == 0) {
				copied = true;
				header_bytes = in->taken;
				reader_skip(in, 8);
				continue;
			}
			if (limited && !copied)
				caf_trailing_tags(in, data_bytes, tags);
			break;
		}
		uint64_t head = 0;
		if (memcmp(bytes, "desc", 4) == 0) {
			head = size < 32 ? size : 32;
			if (reader_read(in, bytes, (size_t)head) < head)
				break;
			desc = caf_desc(bytes, (size_t)head);
			format_seen = true;
		} else if (memcmp(bytes, "info", 4) == 0) {
			if (tags_hold(in, size, &body))
				caf_info(body, tags);
			head = size;
		}
		reader_skip(in, size - head);
	}

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	*sound = desc;
	sound->limited = limited && !copied;
	sound->data_bytes = sound->limited ? data_bytes : 0;
	if (copied && header_bytes <= UINT32_MAX) {
		sound->trailer = (uint32_t)header_bytes;
		memcpy(sound->trailer_head, file_head, sizeof file_head);
	}
	return ENCODABLE;
}

#endif
