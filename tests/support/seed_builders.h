// SPDX-License-Identifier: ISC
// Builders beside wav.h's and sound_headers.h's for inputs those do not
// make: RIFF or RIFX chunks and WAV files in either byte order, a "fmt "
// body with an EXTENSIBLE channel mask and any subformat GUID (the
// registered one or Ambisonic B-format's), and a Wave64 chunk that states
// a size of its own (a streamed writer's, or one past the input). The fuzz
// seed maker builds with them. Header-only.
#ifndef TESTS_SUPPORT_SEED_BUILDERS_H
#define TESTS_SUPPORT_SEED_BUILDERS_H

#include <cstdint>
#include <string>

#include "sound_headers.h"
#include "wav.h"

inline std::string order_bytes(uint64_t value, int size, bool big_endian)
{
	return big_endian ? be_bytes(value, size) : le_bytes(value, size);
}

// A chunk of RIFF (little-endian) or RIFX (big-endian), with its pad byte.
inline std::string riff_chunk_in(bool big_endian, const std::string &id, const std::string &body)
{
	return id + order_bytes(body.size(), 4, big_endian) + body + std::string(body.size() % 2, '\0');
}

// A "fmt " body in either byte order; EXTENSIBLE (0xFFFE) carries `mask`
// and the GUID of `code`, the registered one or the Ambisonic B-format one,
// whose first three fields follow the file's byte order.
inline std::string wav_format_in(bool big_endian, unsigned tag, unsigned channels, uint32_t rate, unsigned align,
                                 unsigned bits, uint32_t mask = 0, unsigned code = 1, bool ambisonic = false)
{
	bool big = big_endian;
	std::string body = order_bytes(tag, 2, big) + order_bytes(channels, 2, big) + order_bytes(rate, 4, big) +
	                   order_bytes((uint64_t)rate * align, 4, big) + order_bytes(align, 2, big) +
	                   order_bytes(bits, 2, big);
	if (tag == 0xfffe) {
		body += order_bytes(22, 2, big) + order_bytes(bits, 2, big) + order_bytes(mask, 4, big) +
		        order_bytes(code, 4, big);
		if (ambisonic)
			body += order_bytes(0x0721, 2, big) + order_bytes(0x11d3, 2, big) +
			        std::string("\x86\x44\xc8\xc1\xca\x00\x00\x00", 8);
		else
			body += order_bytes(0, 2, big) + order_bytes(0x0010, 2, big) +
			        std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
	}
	return body;
}

// "RIFF" (or "RIFX"), "WAVE", "fmt " with `format` as its body, "data" with `samples`.
inline std::string wav_file_in(bool big_endian, const std::string &format, const std::string &samples)
{
	std::string rest = "WAVE" + riff_chunk_in(big_endian, "fmt ", format) + riff_chunk_in(big_endian, "data", samples);
	return (big_endian ? "RIFX" : "RIFF") + order_bytes(rest.size(), 4, big_endian) + rest;
}

// A Wave64 chunk as wave64_chunk makes it, but stating `stated` as its size.
inline std::string wave64_chunk_stating(const std::string &name, const std::string &body, uint64_t stated)
{
	return name + kWave64GuidTail + le_bytes(stated, 8) + body + std::string((8 - body.size() % 8) % 8, '\0');
}

#endif
