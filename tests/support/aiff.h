// SPDX-License-Identifier: ISC
// AIFF and AIFF-C files as bytes, for the tests that build them by hand:
// IFF's chunks (RIFX's and 8SVX's too), the 80-bit extended rate, COMM's
// body, the FORM header, AIFF-C's compression name and the SSND chunk's
// head. Header-only.
#ifndef TESTS_SUPPORT_AIFF_H
#define TESTS_SUPPORT_AIFF_H

#include <cstdint>
#include <string>

#include "wav.h"

// An IFF chunk (AIFF, AIFF-C, 8SVX; RIFX's too): the identifier, a
// big-endian 32-bit size, the body and a pad byte after an odd one.
inline std::string iff_chunk(const std::string &id, const std::string &body)
{
	return id + be_bytes(body.size(), 4) + body + std::string(body.size() & 1, '\0');
}

// A rate of `numerator` / 2^`shift` hertz as AIFF stores it: the exponent
// of the highest bit biased by 16383, the mantissa from that bit on, built
// by integer arithmetic alone. A rate of 0 is ten zero bytes.
inline std::string aiff_extended(uint64_t numerator, int shift = 0)
{
	if (numerator == 0)
		return std::string(10, '\0');
	int top = 63;
	while (!(numerator >> top & 1))
		top--;
	return be_bytes((uint64_t)(16383 + top - shift), 2) + be_bytes(numerator << (63 - top), 8);
}

// COMM's body: numChannels, numSampleFrames (any: the readers take the
// sound data's size instead), sampleSize, sampleRate; for AIFF-C, `type`
// as the compression type and an empty name.
inline std::string aiff_comm(unsigned channels, unsigned bits, uint32_t hz, const std::string &type = "")
{
	std::string body = be_bytes(channels, 2) + be_bytes(12345, 4) + be_bytes(bits, 2) + aiff_extended(hz);
	if (!type.empty())
		body += type + std::string(2, '\0');
	return body;
}

// The FORM header of an AIFF or AIFF-C file, its size 0.
inline std::string aiff_head(bool aifc)
{
	return "FORM" + be_bytes(0, 4) + (aifc ? "AIFC" : "AIFF");
}

// AIFF-C's compressionName: a count byte, the characters, a pad byte to an
// even total.
inline std::string aiff_pascal(const std::string &name)
{
	std::string bytes = (char)name.size() + name;
	return bytes.size() & 1 ? bytes + '\0' : bytes;
}

// A whole AIFF or AIFF-C file: COMM of `comm`, `before` (more chunks), SSND
// of its offset and block size 0 and `samples`, then `after`; FORM's size
// counts all.
inline std::string aiff_file(bool aifc, const std::string &comm, const std::string &samples,
                             const std::string &before = "", const std::string &after = "")
{
	std::string chunks = iff_chunk("COMM", comm) + before + iff_chunk("SSND", std::string(8, '\0') + samples) + after;
	return "FORM" + be_bytes(4 + chunks.size(), 4) + (aifc ? "AIFC" : "AIFF") + chunks;
}

// "SSND" of `size`, its offset and block size fields, and `offset` bytes.
inline std::string aiff_ssnd(uint32_t size, uint32_t offset)
{
	return "SSND" + be_bytes(size, 4) + be_bytes(offset, 4) + be_bytes(0, 4) + std::string(offset, 'o');
}

#endif
