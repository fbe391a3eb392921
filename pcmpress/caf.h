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
#include "chunks.h"
#include "layout.h"
#include "reader.h"
#include "tags.h"
#include "walk.h"

// The "desc" body, `count` bytes of it: sampleRate (64-bit IEEE float)
// formatID(4) formatFlags(4) bytesPerPacket(4) framesPerPacket(4)
// channelsPerFrame(4) bitsPerChannel(4). Linear PCM ("lpcm") is signed
// integers or, with flag bit 0, float; big-endian unless flag bit 1 says
// little. A packet of more than one frame is a compressed coding's.
inline struct sound_format caf_desc(const unsigned char *bytes, size_t count)
{
	struct sound_format format = {};
	format.coding = CODING_COMPRESSED;
	if (count < 32)
		return format;
	uint32_t flags = be32(bytes + 12);
	format.rate = rate_of_float64(be64(bytes));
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
				tags_add(tags, &tags->own, known.name, value);
}

// Reads the chunk that the reader stands at the body of, when it is
// "info"; returns how many bytes of the body it took: all of them, or none
// for another chunk.
inline uint64_t caf_info_chunk(struct reader *in, const struct chunk *chunk, struct tags *tags)
{
	if (!chunk_is(chunk, "info"))
		return 0;
	std::vector<unsigned char> body;
	if (tags_hold(in, chunk->size, &body))
		caf_info(body, tags);
	return chunk->size;
}

// The walk up to the samples. The last "desc" before "data" states them;
// "data"'s size less the edit count says where they end, and -1 (or a size
// too small for the count) leaves the end to the input. Without a "desc"
// the file is refused. The "info" chunk's tags are read in front of the
// samples and, where the input can be gone back in, behind them. sox
// writing to a pipe cannot go back to fill its header in: it writes the
// header, the same again where the samples begin, the samples, and the
// header a third time. The copy in front of the samples is walked too;
// behind it the size of the samples is unknown, and a copy of the header
// that ends the input is not audio.
inline enum outcome caf_walk(struct reader *in, enum input_kind, struct walk *walk)
{
	unsigned char bytes[32];
	bool format_seen = false, limited = false;
	uint64_t data_bytes = 0, header_copy = 0;
	struct chunk chunk;

	const unsigned char *start;
	unsigned char file_head[16] = {};
	size_t looked = reader_look(in, sizeof file_head, &start);
	memcpy(file_head, start, looked);

	reader_skip(in, 8);
	while (chunk_next(in, &chunks_caf, &chunk)) {
		if (chunk_is(&chunk, "data")) {
			limited = chunk.size >= 4 && chunk.size != UINT64_MAX;
			data_bytes = chunk.size - 4;
			reader_skip(in, 4);
			if (header_copy == 0 && reader_look(in, 8, &start) == 8 && memcmp(start, file_head, 8) == 0) {
				header_copy = in->taken;
				reader_skip(in, 8);
				continue;
			}
			if (limited && header_copy == 0 &&
			    !chunks_behind(in, &chunks_caf, data_bytes, [&](struct reader *behind, const struct chunk *tag) {
				    return caf_info_chunk(behind, tag, &walk->tags);
			    }))
				walk->tags.behind = [](struct reader *on, struct tags *left) {
					chunks_on(on, &chunks_caf, 0, [&](struct reader *behind, const struct chunk *tag) {
						return caf_info_chunk(behind, tag, left);
					});
				};
			break;
		}
		uint64_t taken = 0;
		if (chunk_is(&chunk, "desc")) {
			size_t head = chunk.size < 32 ? (size_t)chunk.size : 32;
			if ((taken = reader_read(in, bytes, head)) == head) {
				walk->sound = caf_desc(bytes, head);
				format_seen = true;
			}
		} else {
			taken = caf_info_chunk(in, &chunk, &walk->tags);
		}
		chunk_skip(in, &chunk, taken);
	}

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	struct sound_format *sound = &walk->sound;
	sound->limited = limited && header_copy == 0;
	sound->data_bytes = sound->limited ? data_bytes : 0;
	if (header_copy != 0 && header_copy <= UINT32_MAX) {
		sound->trailer = (uint32_t)header_copy;
		memcpy(sound->trailer_head, file_head, sizeof file_head);
	}
	return ENCODABLE;
}

#endif
