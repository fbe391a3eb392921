// SPDX-License-Identifier: ISC
// IRCAM/BICSF (.sf): a fixed header of 1,024 bytes, then the samples,
// interleaved, to the end of the input. The magic word says the byte order
// of every field and every sample; the machines that wrote it put the same
// number in different byte orders, so seven magics stand for two orders.
// The rate is a 32-bit float at offset 4, the channel count and the sample
// type 32-bit integers at 8 and 12; what follows (sfcodes, zeros) up to
// 1,024 says nothing of the samples.
#ifndef PCMPRESS_IRCAM_H
#define PCMPRESS_IRCAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "layout.h"
#include "reader.h"
#include "walk.h"

const size_t ircam_header_bytes = 1024;

// The magics as the file holds them, and the byte order each stands for.
const struct {
	unsigned char bytes[4];
	bool big_endian;
} ircam_magics[] = {
    {{0x64, 0xa3, 0x01, 0x00}, false}, // VAX: what sox and ffmpeg write
    {{0x00, 0x01, 0xa3, 0x64}, true},
    {{0x64, 0xa3, 0x02, 0x00}, true}, // Sun
    {{0x00, 0x02, 0xa3, 0x64}, false},
    {{0x64, 0xa3, 0x03, 0x00}, false}, // MIPS, DECstation
    {{0x00, 0x03, 0xa3, 0x64}, true},  // MIPS, SGI
    {{0x64, 0xa3, 0x04, 0x00}, true},  // NeXT
};

// Whether the 4 bytes at `start` are one of the magics; then `*big_endian`
// says its byte order.
inline bool ircam_magic(const unsigned char *start, bool *big_endian)
{
	for (const auto &magic : ircam_magics) {
		if (memcmp(start, magic.bytes, 4) == 0) {
			*big_endian = magic.big_endian;
			return true;
		}
	}
	return false;
}

// The header up to its samples. A sample type not listed is left
// CODING_COMPRESSED without a name: the layout refuses it. A header that
// ends before its sample type is refused; one that ends after it, in its
// padding, holds no samples.
inline enum outcome ircam_walk(struct reader *in, enum input_kind, struct walk *walk)
{
	static const struct {
		uint32_t type;
		enum sound_coding coding;
		uint32_t bits;
	} types[] = {
	    {0x00001, CODING_SIGNED, 8}, {0x00002, CODING_SIGNED, 16}, {0x00003, CODING_SIGNED, 24},
	    {0x40004, CODING_SIGNED, 32}, {0x00004, CODING_FLOAT, 32}, {0x00008, CODING_FLOAT, 64},
	    {0x10001, CODING_ALAW, 8},    {0x20001, CODING_MULAW, 8},
	};
	unsigned char bytes[16];
	bool big_endian = false;
	if (reader_read(in, bytes, sizeof bytes) < sizeof bytes || !ircam_magic(bytes, &big_endian))
		return REFUSED_NO_FORMAT;
	struct sound_format *sound = &walk->sound;
	sound->coding = CODING_COMPRESSED;
	sound->big_endian = big_endian;
	sound->rate = rate_of_float32(load32(bytes + 4, big_endian));
	sound->channels = load32(bytes + 8, big_endian);
	uint32_t type = load32(bytes + 12, big_endian);
	for (const auto &known : types) {
		if (known.type == type) {
			sound->coding = known.coding;
			sound->bits = known.bits;
		}
	}
	reader_skip(in, ircam_header_bytes - sizeof bytes);
	return ENCODABLE;
}

#endif
