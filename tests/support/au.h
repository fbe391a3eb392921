// SPDX-License-Identifier: ISC
// Sun/NeXT AU files as bytes, for the tests that build them by hand: the
// header, big-endian, or every word little-endian as little-endian systems
// wrote it, then annotation up to the data offset. Header-only.
#ifndef TESTS_SUPPORT_AU_H
#define TESTS_SUPPORT_AU_H

#include <cstdint>
#include <string>

#include "wav.h"

// The header: ".snd", data offset, data size, encoding, rate, channels,
// then annotation up to the data offset.
inline std::string au_head(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels)
{
	return ".snd" + be_bytes(offset, 4) + be_bytes(size, 4) + be_bytes(encoding, 4) + be_bytes(rate, 4) +
	       be_bytes(channels, 4) + std::string(offset > 24 ? offset - 24 : 0, 'n');
}

// The same as a little-endian system writes it, every word little-endian,
// with `magic` for ".snd" (the magic word's own bytes swapped, or DEC's).
inline std::string au_head_le(const std::string &magic, uint32_t offset, uint32_t size, uint32_t encoding,
                              uint32_t rate, uint32_t channels)
{
	return magic + le_bytes(offset, 4) + le_bytes(size, 4) + le_bytes(encoding, 4) + le_bytes(rate, 4) +
	       le_bytes(channels, 4) + std::string(offset > 24 ? offset - 24 : 0, 'n');
}

#endif
