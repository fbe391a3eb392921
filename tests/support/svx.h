// SPDX-License-Identifier: ISC
// Amiga IFF 8SVX files as bytes, for the tests that build them by hand:
// the VHDR chunk, the FORM around the chunks, and a file with its BODY.
// Header-only.
#ifndef TESTS_SUPPORT_SVX_H
#define TESTS_SUPPORT_SVX_H

#include <cstdint>
#include <string>

#include "aiff.h"
#include "wav.h"

// 8SVX's VHDR chunk: oneShotHiSamples, repeatHiSamples, samplesPerHiCycle,
// samplesPerSec, ctOctave, sCompression, volume (1.0 in 16.16).
inline std::string svx_vhdr(uint32_t one_shot, uint32_t repeat, uint32_t rate, int octaves, int compression)
{
	return iff_chunk("VHDR", be_bytes(one_shot, 4) + be_bytes(repeat, 4) + be_bytes(0, 4) + be_bytes(rate, 2) +
	                             (char)octaves + (char)compression + be_bytes(0x10000, 4));
}

// An 8SVX file of `chunks`.
inline std::string svx_form(const std::string &chunks)
{
	return "FORM" + be_bytes(4 + chunks.size(), 4) + "8SVX" + chunks;
}

// An 8SVX file of `chunks`, then BODY stating `body_size` and holding `body`.
inline std::string svx_file(const std::string &chunks, uint64_t body_size, const std::string &body)
{
	return svx_form(chunks + "BODY" + be_bytes(body_size, 4) + body + std::string(body.size() & 1, '\0'));
}

#endif
