// SPDX-License-Identifier: ISC
// The builders of the sound containers in one include, for the programs
// outside the tests that build several (the benchmarks' and the fuzz
// seeds' makers): Wave64, AIFF and AIFF-C, CAF, AU, 8SVX, and ID3v2 tags;
// WAV's stand in wav.h. Header-only.
#ifndef TESTS_SUPPORT_SOUND_HEADERS_H
#define TESTS_SUPPORT_SOUND_HEADERS_H

#include "aiff.h"
#include "au.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wav.h"
#include "wave64.h"

#endif
