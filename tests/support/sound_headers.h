// SPDX-License-Identifier: ISC
// Fields of the sound headers as bytes, for the tests that build AIFF,
// AIFF-C, CAF and Wave64 files by hand: AIFF's 80-bit extended rate, the
// body of its COMM chunk, CAF's desc chunk, and Wave64's GUIDs.
// Header-only.
#ifndef TESTS_SUPPORT_SOUND_HEADERS_H
#define TESTS_SUPPORT_SOUND_HEADERS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "wav.h"

// Wave64's first GUID, and the 12 bytes after the four characters of every
// chunk's GUID, as the file holds them.
inline const std::string kWave64Riff("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
inline const std::string kWave64GuidTail("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);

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

// desc's body: sampleRate (a 64-bit float), formatID, formatFlags,
// bytesPerPacket, framesPerPacket, channelsPerFrame, bitsPerChannel.
inline std::string caf_desc(double rate, const char *format, uint32_t flags, uint32_t packet_bytes,
                            uint32_t packet_frames, uint32_t channels, uint32_t bits)
{
	uint64_t rate_bits;
	std::memcpy(&rate_bits, &rate, 8);
	return be_bytes(rate_bits, 8) + format + be_bytes(flags, 4) + be_bytes(packet_bytes, 4) +
	       be_bytes(packet_frames, 4) + be_bytes(channels, 4) + be_bytes(bits, 4);
}

#endif
