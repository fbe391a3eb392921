// SPDX-License-Identifier: ISC
// Numbers out of the bytes that hold them, in the byte order that the file
// states, whatever the host's: every container field and every sample is
// read through these. Compilers make one load (and a swap where the orders
// differ) of each. Also the sampling rates that containers state as floats.
#ifndef PCMPRESS_BYTES_H
#define PCMPRESS_BYTES_H

#include <cstdint>
#include <cstring>

inline uint32_t le16(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8;
}

inline uint32_t le24(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16;
}

inline uint32_t le32(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
}

inline uint64_t le64(const unsigned char *in)
{
	return (uint64_t)le32(in + 4) << 32 | le32(in);
}

inline uint32_t be16(const unsigned char *in)
{
	return (uint32_t)in[0] << 8 | (uint32_t)in[1];
}

inline uint32_t be24(const unsigned char *in)
{
	return (uint32_t)in[0] << 16 | (uint32_t)in[1] << 8 | (uint32_t)in[2];
}

inline uint32_t be32(const unsigned char *in)
{
	return (uint32_t)in[0] << 24 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 8 | (uint32_t)in[3];
}

inline uint64_t be64(const unsigned char *in)
{
	return (uint64_t)be32(in) << 32 | be32(in + 4);
}

// The same with the byte order a parameter, for code written once for both.
inline uint32_t load16(const unsigned char *in, bool big_endian)
{
	return big_endian ? be16(in) : le16(in);
}

inline uint32_t load24(const unsigned char *in, bool big_endian)
{
	return big_endian ? be24(in) : le24(in);
}

inline uint32_t load32(const unsigned char *in, bool big_endian)
{
	return big_endian ? be32(in) : le32(in);
}

inline uint64_t load64(const unsigned char *in, bool big_endian)
{
	return big_endian ? be64(in) : le64(in);
}

// A rate in hertz as the encoder takes it: rounded to the nearest whole
// number; below one half (and NaN) 0, which is refused, and beyond 32 bits
// 0xFFFFFFFF, which the encoder's set-up refuses.
inline uint32_t rate_of_hz(double hz)
{
	if (!(hz >= 0.5))
		return 0;
	if (hz >= 4294967295.5)
		return 0xffffffff;
	return (uint32_t)(hz + 0.5);
}

// A rate stored as an IEEE 754 float of 32 or 64 bits, whose bits are `bits`.
inline uint32_t rate_of_float32(uint32_t bits)
{
	float hz;
	memcpy(&hz, &bits, sizeof hz);
	return rate_of_hz(hz);
}

inline uint32_t rate_of_float64(uint64_t bits)
{
	double hz;
	memcpy(&hz, &bits, sizeof hz);
	return rate_of_hz(hz);
}

// A rate stored as an 80-bit IEEE 754 extended float, big-endian, as AIFF
// stores it: sign, 15-bit exponent biased by 16383, 64-bit mantissa with its
// integer bit. Read by integer arithmetic alone, so that it is the same on
// every host; rounded to the nearest hertz, 0 below one half, 0xFFFFFFFF
// beyond 32 bits.
inline uint32_t rate_of_extended(const unsigned char *bytes)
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

#endif
