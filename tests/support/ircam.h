// SPDX-License-Identifier: ISC
// IRCAM/BICSF files (.sf) built by hand, for the tests and the fuzz seeds:
// the seven magic words with the byte order each stands for, the sample
// types, and a file of any header fields before the samples. Header-only,
// the C++ standard library alone.
#ifndef TESTS_SUPPORT_IRCAM_H
#define TESTS_SUPPORT_IRCAM_H

#include <cstdint>
#include <cstring>
#include <string>

#include "wav.h"

struct IrcamMagic {
	const char *name;  // the machine that wrote it, as a test names it
	const char *bytes; // 4 bytes, as the file holds them
	bool big_endian;
};

// The machines put the same numbers in either byte order, whatever their
// own, so that the magic alone tells the order.
inline const IrcamMagic kIrcamMagics[] = {
    {"Vax", "\x64\xa3\x01\x00", false},     {"VaxSwapped", "\x00\x01\xa3\x64", true},
    {"Sun", "\x64\xa3\x02\x00", true},      {"SunSwapped", "\x00\x02\xa3\x64", false},
    {"Mips", "\x64\xa3\x03\x00", false},    {"MipsSgi", "\x00\x03\xa3\x64", true},
    {"Next", "\x64\xa3\x04\x00", true},
};

// The sample types, as the header's word at offset 12 states them.
enum IrcamType : uint32_t {
	kIrcamS8 = 0x00001,
	kIrcamS16 = 0x00002,
	kIrcamS24 = 0x00003,
	kIrcamS32 = 0x40004,
	kIrcamF32 = 0x00004,
	kIrcamF64 = 0x00008,
	kIrcamAlaw = 0x10001,
	kIrcamMulaw = 0x20001,
};

// The 1,024-byte header: `magic`, the rate as a 32-bit float, the channel
// count and the sample type in the magic's byte order, then sox's comment
// in an sfcode (code 2, its size, the text) and zeros.
inline std::string ircam_header(const IrcamMagic &magic, float rate, uint32_t channels, uint32_t type)
{
	auto word = [&magic](uint64_t value, int size) {
		return magic.big_endian ? be_bytes(value, size) : le_bytes(value, size);
	};
	uint32_t rate_bits;
	std::memcpy(&rate_bits, &rate, 4);
	const std::string comment = "Processed by SoX";
	std::string header = std::string(magic.bytes, 4) + word(rate_bits, 4) + word(channels, 4) + word(type, 4) +
	                     word(2, 2) + word(comment.size() + 4, 2) + comment;
	return header + std::string(1024 - header.size(), '\0');
}

// A whole file: the header, then `samples`, to the end.
inline std::string ircam_file(const IrcamMagic &magic, float rate, uint32_t channels, uint32_t type,
                              const std::string &samples)
{
	return ircam_header(magic, rate, channels, type) + samples;
}

#endif
