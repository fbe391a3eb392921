// SPDX-License-Identifier: ISC
// Core Audio Format files as bytes, for the tests that build them by hand:
// its chunks, the desc chunk's body, the file header and the data chunk's
// head. Header-only.
#ifndef TESTS_SUPPORT_CAF_H
#define TESTS_SUPPORT_CAF_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "wav.h"

// A CAF chunk: the type, a big-endian 64-bit size and the body, unpadded.
inline std::string caf_chunk(const std::string &type, const std::string &body)
{
	return type + be_bytes(body.size(), 8) + body;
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

// The file header: "caff", version 1, flags 0.
inline std::string caf_head()
{
	return "caff" + be_bytes(1, 2) + be_bytes(0, 2);
}

// "data"'s header of `size` and the edit count.
inline std::string caf_data(uint64_t size)
{
	return "data" + be_bytes(size, 8) + be_bytes(0, 4);
}

// An "info" chunk of key and value pairs, each a NUL-ended string.
inline std::string caf_info(const std::vector<std::pair<std::string, std::string>> &entries)
{
	std::string body = be_bytes(entries.size(), 4);
	for (const auto &entry : entries)
		body += entry.first + std::string(1, '\0') + entry.second + std::string(1, '\0');
	return caf_chunk("info", body);
}

// A whole file: desc of `desc`, `before` (more chunks), data of `samples`,
// then `after`.
inline std::string caf_file(const std::string &desc, const std::string &samples, const std::string &before = "",
                            const std::string &after = "")
{
	return caf_head() + caf_chunk("desc", desc) + before + caf_data(4 + samples.size()) + samples + after;
}

#endif
