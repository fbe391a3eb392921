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
#include "layout.h"
#include "reader.h"
#include "tags.h"

// The most of a stereo body that is held to interleave it.
const uint64_t svx_stereo_most = 16 << 20;

// The walk up to "BODY". For stereo the samples, interleaved, are left in
// `interleaved` and the reader stands behind the body; for mono the reader
// stands at the first sample and `interleaved` stays empty. Without a
// "VHDR" the file is refused; with compression (Fibonacci-delta or any
// other), too.
inline enum refusal svx_readhdr(struct reader *in, struct sound_format *sound, std::vector<unsigned char> *interleaved,
                                struct tags *tags)
{
	std::vector<unsigned char> text;
	unsigned char bytes[20];
	bool format_seen = false, body_seen = false;
	uint32_t channels = 1, rate = 0, first_octave = 0;
	unsigned octaves = 0, compression = 0;
	size_t vhdr_read = 0;
	uint64_t body = 0;

	reader_skip(in, 12);
	while (reader_read(in, bytes, 8) == 8) {
		uint64_t size = be32(bytes + 4), pad = size & 1;
		if (memcmp(bytes, "BODY", 4) == 0) {
			body = size;
			body_seen = true;
			break;
		}
		size_t head = 0;
		if (memcmp(bytes, "VHDR", 4) == 0) {
			head = size < 20 ? (size_t)size : 20;
			if (reader_read(in, bytes, head) < head)
				break;
			format_seen = true;
			vhdr_read = head;
			if (head == 20) {
				first_octave = be32(bytes) + be32(bytes + 4);
				rate = be16(bytes + 12);
				octaves = bytes[14];
				compression = bytes[15];
			}
		} else if (memcmp(bytes, "CHAN", 4) == 0) {
			head = size < 4 ? (size_t)size : 4;
			if (reader_read(in, bytes, head) < head)
				break;
			if (head == 4)
				channels = be32(bytes) == 6 ? 2 : 1;
		} else if (tags_iff_text_name(bytes) != NULL) {
			if (tags_hold(in, size, &text))
				tags_add(&tags->own, tags_iff_text_name(bytes), tags_text(text.data(), text.size()));
			head = size;
		}
		reader_skip(in, size + pad - head);
	}

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	*sound = {};
	sound->read = (uint32_t)vhdr_read;
	sound->coding = vhdr_read < 20 || compression != 0 ? CODING_COMPRESSED : CODING_SIGNED;
	sound->big_endian = true;
	sound->channels = channels;
	sound->rate = rate;
	sound->bits = 8;
	sound->limited = true;
	if (!body_seen || sound->coding == CODING_COMPRESSED)
		return ENCODABLE;

	uint64_t frames = channels == 2 ? body / 2 : body;
	if (octaves > 1 && first_octave != 0 && first_octave < frames)
		frames = first_octave;
	if (channels == 1) {
		sound->data_bytes = frames;
		return ENCODABLE;
	}
	if (body > svx_stereo_most)
		return REFUSED_STEREO_BODY;

	// Held as the input gives it: a body cut short leaves the right channel
	// short, and only the frames with both channels are encoded.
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
	sound->data_bytes = frames * 2;
	return ENCODABLE;
}

#endif
