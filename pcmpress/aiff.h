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

#include "bytes.h"
#include "layout.h"
#include "reader.h"
#include "recognise.h"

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

// The walk up to the samples. The last "COMM" before "SSND" states them;
// "SSND"'s size, less its 8 bytes of fields and the offset they state,
// says where they end, and 0 (or a size too small for them) leaves the end
// to the input. Without a "COMM" the file is refused.
inline enum refusal aiff_readhdr(struct reader *in, enum input_kind kind, struct sound_format *sound)
{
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
			break;
		}
		size_t head = 0;
		if (memcmp(bytes, "COMM", 4) == 0) {
			size_t most = aifc ? 22 : 18;
			head = size < most ? (size_t)size : most;
			if (reader_read(in, bytes, head) < head)
				break;
			comm = aiff_comm(bytes, head, aifc);
			format_seen = true;
		}
		reader_skip(in, size + pad - head);
	}

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	*sound = comm;
	sound->limited = limited;
	sound->data_bytes = limited ? data_bytes : 0;
	return ENCODABLE;
}

#endif
