// SPDX-License-Identifier: ISC
// Sun/NeXT AU: ".snd", then five big-endian words (data offset, data size,
// encoding, rate, channels), an annotation up to the data offset, and the
// samples, big-endian. Little-endian systems (DEC's, Audacity on x86) wrote
// every word and every sample little-endian, the magic word too: "dns.", or
// DEC's ".sd\0" (which sox writes as "\0ds.").
#ifndef PCMPRESS_AU_H
#define PCMPRESS_AU_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "layout.h"
#include "reader.h"
#include "walk.h"

// The header words after the data offset, `count` bytes of them: data
// size(4) encoding(4) sampleRate(4) channels(4).
inline struct sound_format au_header(const unsigned char *bytes, size_t count, bool big_endian)
{
	auto word = [big_endian](const unsigned char *at) { return load32(at, big_endian); };
	struct sound_format format = {};
	format.coding = CODING_COMPRESSED;
	if (count < 16)
		return format;
	format.rate = word(bytes + 8);
	format.channels = word(bytes + 12);
	format.big_endian = big_endian;
	static const struct {
		uint32_t encoding;
		enum sound_coding coding;
		uint32_t bits;
	} encodings[] = {
	    {1, CODING_MULAW, 8},  {2, CODING_SIGNED, 8},  {3, CODING_SIGNED, 16}, {4, CODING_SIGNED, 24},
	    {5, CODING_SIGNED, 32}, {6, CODING_FLOAT, 32}, {7, CODING_FLOAT, 64},  {27, CODING_ALAW, 8},
	};
	uint32_t encoding = word(bytes + 4);
	for (const auto &known : encodings) {
		if (known.encoding == encoding) {
			format.coding = known.coding;
			format.bits = known.bits;
		}
	}
	return format;
}

// The header up to the samples. A data size of 0 or 0xFFFFFFFF (what a
// file streamed through a pipe states) leaves their end to the input. A
// header cut short is refused.
inline enum outcome au_walk(struct reader *in, enum input_kind, struct walk *walk)
{
	unsigned char bytes[24];
	reader_read(in, bytes, 8);
	bool big_endian = memcmp(bytes, ".snd", 4) == 0;
	uint32_t data_offset = load32(bytes + 4, big_endian); // 24 or more: recognise() saw to it
	if (reader_read(in, bytes + 8, 16) < 16)
		return REFUSED_NO_FORMAT;
	uint32_t size = load32(bytes + 8, big_endian);
	walk->sound = au_header(bytes + 8, 16, big_endian);
	walk->sound.limited = size != 0 && size != 0xffffffff;
	walk->sound.data_bytes = walk->sound.limited ? size : 0;
	reader_skip(in, data_offset - 24);
	return ENCODABLE;
}

#endif
