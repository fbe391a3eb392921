// SPDX-License-Identifier: ISC
// The format fields of the containers other than WAV, each read from the
// head of its own chunk into one description of the samples: AIFF's and
// AIFF-C's "COMM", CAF's "desc" and the header of Sun's AU. All three are
// big-endian; which codings they name and how is written here, what the
// encoder takes of them in samples.h.
#ifndef PCMPRESS_CONTAINERS_H
#define PCMPRESS_CONTAINERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

enum sound_coding {
	CODING_SIGNED = 0, // two's complement integers
	CODING_UNSIGNED,   // 8-bit offset binary, 128 is silence
	CODING_FLOAT,      // IEEE 754
	CODING_ALAW,       // G.711, one byte a sample
	CODING_MULAW,
	CODING_COMPRESSED, // anything else: ADPCM, ALAC, AAC, ...
};

// The samples as a container's format fields state them.
struct sound_format {
	uint32_t read; // bytes of the field block read; too few for the fields means compressed
	enum sound_coding coding;
	bool big_endian;
	uint32_t channels;
	uint32_t rate;        // in hertz, rounded; 0 when none, 0xFFFFFFFF when beyond
	uint32_t bits;        // per sample, held in (bits + 7) / 8 bytes
	uint32_t frame_bytes; // as stated (CAF), 0 when the container states none
};

inline uint32_t containers_be(const unsigned char *bytes, int count)
{
	uint32_t value = 0;
	for (int i = 0; i < count; i++)
		value = value << 8 | bytes[i];
	return value;
}

inline uint64_t containers_be64(const unsigned char *bytes)
{
	return (uint64_t)containers_be(bytes, 4) << 32 | containers_be(bytes + 4, 4);
}

// A rate in hertz as the encoder takes it: rounded to the nearest whole
// number; below one half (and NaN) 0, which is refused, and beyond 32 bits
// 0xFFFFFFFF, which the encoder's set-up refuses.
inline uint32_t containers_rate(double hz)
{
	if (!(hz >= 0.5))
		return 0;
	if (hz >= 4294967295.5)
		return 0xffffffff;
	return (uint32_t)(hz + 0.5);
}

// AIFF's 80-bit IEEE 754 extended rate, big-endian: sign, 15-bit exponent
// biased by 16383, 64-bit mantissa with its integer bit. Read by integer
// arithmetic alone, so that it is the same on every host.
inline uint32_t containers_extended_rate(const unsigned char *bytes)
{
	unsigned sign_exponent = containers_be(bytes, 2);
	uint64_t mantissa = containers_be64(bytes + 2);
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

// AIFF's "COMM" body, `count` bytes of it: numChannels(2)
// numSampleFrames(4) sampleSize(2) sampleRate(10), and for AIFF-C
// compressionType(4). AIFF holds big-endian signed integers.
inline struct sound_format containers_aiff_comm(const unsigned char *bytes, size_t count, bool aifc)
{
	struct sound_format format = {};
	format.read = (uint32_t)count;
	format.coding = CODING_COMPRESSED;
	if (count < (aifc ? 22u : 18u))
		return format;
	format.channels = containers_be(bytes, 2);
	format.bits = containers_be(bytes + 6, 2);
	format.rate = containers_extended_rate(bytes + 8);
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

// CAF's "desc" body, `count` bytes of it: sampleRate (64-bit IEEE float)
// formatID(4) formatFlags(4) bytesPerPacket(4) framesPerPacket(4)
// channelsPerFrame(4) bitsPerChannel(4). Linear PCM ("lpcm") is signed
// integers or, with flag bit 0, float; big-endian unless flag bit 1 says
// little. A packet of more than one frame is a compressed coding's.
inline struct sound_format containers_caf_desc(const unsigned char *bytes, size_t count)
{
	struct sound_format format = {};
	format.read = (uint32_t)count;
	format.coding = CODING_COMPRESSED;
	if (count < 32)
		return format;
	uint64_t rate_bits = containers_be64(bytes);
	double rate;
	memcpy(&rate, &rate_bits, sizeof rate);
	uint32_t flags = containers_be(bytes + 12, 4);
	format.rate = containers_rate(rate);
	format.frame_bytes = containers_be(bytes + 16, 4);
	format.channels = containers_be(bytes + 24, 4);
	format.bits = containers_be(bytes + 28, 4);
	format.big_endian = true;
	if (containers_be(bytes + 20, 4) != 1)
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

// AU's header words after the data offset: data size(4) encoding(4)
// sampleRate(4) channels(4), `count` bytes of them. Samples are big-endian.
inline struct sound_format containers_au_header(const unsigned char *bytes, size_t count)
{
	struct sound_format format = {};
	format.read = (uint32_t)count;
	format.coding = CODING_COMPRESSED;
	if (count < 16)
		return format;
	format.rate = containers_be(bytes + 8, 4);
	format.channels = containers_be(bytes + 12, 4);
	format.big_endian = true;
	static const struct {
		uint32_t encoding;
		enum sound_coding coding;
		uint32_t bits;
	} encodings[] = {
	    {1, CODING_MULAW, 8},  {2, CODING_SIGNED, 8},  {3, CODING_SIGNED, 16}, {4, CODING_SIGNED, 24},
	    {5, CODING_SIGNED, 32}, {6, CODING_FLOAT, 32}, {7, CODING_FLOAT, 64},  {27, CODING_ALAW, 8},
	};
	uint32_t encoding = containers_be(bytes + 4, 4);
	for (const auto &known : encodings) {
		if (known.encoding == encoding) {
			format.coding = known.coding;
			format.bits = known.bits;
		}
	}
	return format;
}

#endif
