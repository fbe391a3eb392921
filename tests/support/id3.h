// SPDX-License-Identifier: ISC
// ID3v2 tags as bytes, for the tests that put them in front of an input
// or in a container's chunk: syncsafe sizes, frames of versions 2.2 to
// 2.4, the tag header and the tag. Header-only.
#ifndef TESTS_SUPPORT_ID3_H
#define TESTS_SUPPORT_ID3_H

#include <cstdint>
#include <string>

#include "wav.h"

// A 28-bit number in four 7-bit bytes, as ID3v2 states sizes.
inline std::string id3_syncsafe(uint32_t value)
{
	std::string bytes;
	for (int shift = 21; shift >= 0; shift -= 7)
		bytes += (char)(value >> shift & 0x7f);
	return bytes;
}

// A frame of ID3v2.`version`: 2.2 a three-character name and a 24-bit size;
// 2.3 a 32-bit size, 2.4 a syncsafe one, each then two flag bytes.
inline std::string id3_frame(int version, const std::string &id, const std::string &body)
{
	if (version == 2)
		return id + be_bytes(body.size(), 3) + body;
	return id + (version == 3 ? be_bytes(body.size(), 4) : id3_syncsafe((uint32_t)body.size())) +
	       std::string(2, '\0') + body;
}

// An ID3v2 tag's 10-byte header: "ID3", the version, revision 0, `flags`
// and the syncsafe `size` of what follows it.
inline std::string id3_header(int version, unsigned flags, uint32_t size)
{
	return "ID3" + std::string(1, (char)version) + std::string(1, '\0') + std::string(1, (char)flags) +
	       id3_syncsafe(size);
}

// The tag: its header, then `frames`.
inline std::string id3_tag(int version, const std::string &frames, unsigned flags = 0)
{
	return id3_header(version, flags, (uint32_t)frames.size()) + frames;
}

#endif
