// SPDX-License-Identifier: ISC
// Amiga IFF 8SVX: "FORM", size, "8SVX", then chunks as AIFF's (big-endian
// 32-bit sizes, padded to even). "VHDR" states the rate, the octaves and
// the compression, "CHAN" whether the sound is stereo, and "BODY" holds
// signed 8-bit samples; NAME, AUTH, "(c) " and ANNO, as in AIFF, the
// title, author, copyright and comments. A mono body is streamed. A stereo
// one holds all of the left channel and then all of the right, so it is
// held (up to svx_stereo_most bytes) and handed over interleaved. A body of
// several octaves holds the sound at each, the highest first: the first is
// encoded.
#ifndef PCMPRESS_SVX_H
#define PCMPRESS_SVX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "chunks.h"
#include "layout.h"
#include "reader.h"
#include "tags.h"
#include "walk.h"

// The most of a stereo body that is held to interleave it.
const uint64_t svx_stereo_most = 16 << 20;

// What the chunks in front of "BODY" state.
struct svx_header {
	bool format_seen;
	size_t vhdr_read;
	uint32_t channels, first_octave, rate;
	unsigned octaves, compression;
};

// Reads what a chunk in front of the body states; returns how many bytes of
// its body it took. One that the input ends within states nothing.
inline uint64_t svx_chunk_read(struct reader *in, const struct chunk *chunk, struct svx_header *header,
                               struct tags *tags)
{
	unsigned char bytes[20];
	if (chunk_is(chunk, "VHDR")) {
		size_t head = chunk->size < 20 ? (size_t)chunk->size : 20, got = reader_read(in, bytes, head);
		if (got == head) {
			header->format_seen = true;
			header->vhdr_read = head;
		}
		if (got == head && head == 20) {
			header->first_octave = be32(bytes) + be32(bytes + 4);
			header->rate = be16(bytes + 12);
			header->octaves = bytes[14];
			header->compression = bytes[15];
		}
		return got;
	}
	if (chunk_is(chunk, "CHAN")) {
		size_t head = chunk->size < 4 ? (size_t)chunk->size : 4, got = reader_read(in, bytes, head);
		if (got == head && head == 4)
			header->channels = be32(bytes) == 6 ? 2 : 1;
		return got;
	}
	const char *name = tags_iff_text_name(chunk->header);
	if (name == NULL)
		return 0;
	std::vector<unsigned char> text;
	if (tags_hold_text(in, chunk->size, name, tags, &text))
		tags_add(tags, &tags->own, name, tags_text(text.data(), text.size()));
	return chunk->size;
}

// A stereo body of `body` bytes, `frames` frames wide at most, held as the
// input gives it and interleaved into `interleaved`: a body cut short leaves
// the right channel short, and only the frames with both channels are kept.
// Returns the frames kept.
inline uint64_t svx_interleave(struct reader *in, uint64_t body, uint64_t frames, std::vector<unsigned char> *interleaved)
{
	std::vector<unsigned char> planar;
	reader_hold(in, body, &planar);
	uint64_t half = body / 2, right = planar.size() > half ? planar.size() - half : 0;
	if (right < frames)
		frames = right;
	interleaved->resize((size_t)frames * 2);
	for (size_t i = 0; i < frames; i++) {
		(*interleaved)[2 * i] = planar[i];
		(*interleaved)[2 * i + 1] = planar[(size_t)half + i];
	}
	return frames;
}

// The walk up to "BODY". For stereo the samples, interleaved, are held and
// the reader stands behind the body; for mono the reader stands at the
// first sample. Without a "VHDR" the file is refused; with compression
// (Fibonacci-delta or any other), too.
inline enum outcome svx_walk(struct reader *in, enum input_kind, struct walk *walk)
{
	struct svx_header header = {};
	header.channels = 1;
	bool body_seen = false;
	uint64_t body = 0;
	struct chunk chunk;

	reader_skip(in, 12);
	while (chunk_next(in, &chunks_iff, &chunk)) {
		if (chunk_is(&chunk, "BODY")) {
			body = chunk.size;
			body_seen = true;
			break;
		}
		chunk_skip(in, &chunk, svx_chunk_read(in, &chunk, &header, &walk->tags));
	}

	if (!header.format_seen)
		return REFUSED_NO_FORMAT;
	struct sound_format *sound = &walk->sound;
	*sound = {};
	sound->coding = header.vhdr_read < 20 || header.compression != 0 ? CODING_COMPRESSED : CODING_SIGNED;
	sound->big_endian = true;
	sound->channels = header.channels;
	sound->rate = header.rate;
	sound->bits = 8;
	sound->limited = true;
	if (!body_seen || sound->coding == CODING_COMPRESSED)
		return ENCODABLE;

	uint64_t frames = header.channels == 2 ? body / 2 : body;
	if (header.octaves > 1 && header.first_octave != 0 && header.first_octave < frames)
		frames = header.first_octave;
	if (header.channels == 1) {
		sound->data_bytes = frames;
		return ENCODABLE;
	}
	if (body > svx_stereo_most)
		return REFUSED_STEREO_BODY;
	sound->data_bytes = svx_interleave(in, body, frames, &walk->held) * 2;
	return ENCODABLE;
}

#endif
