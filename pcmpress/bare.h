// SPDX-License-Identifier: ISC
// Bare samples: 16-bit stereo at 44,100 Hz, behind whatever header they may
// have. The bytes "da" are searched for at the even offsets below 60, and
// the samples start 8 bytes after the first match (the rest of a "data"
// chunk's header), or at offset 60 without one.
#ifndef PCMPRESS_BARE_H
#define PCMPRESS_BARE_H

#include <cstddef>
#include <cstdint>

#include "layout.h"
#include "reader.h"
#include "walk.h"

// The search never looks at offset 60 or beyond.
const size_t bare_search_end = 60;

// Where the samples of an input that begins with the `count` bytes at
// `start` begin (which may lie beyond its end).
inline size_t bare_start(const unsigned char *start, size_t count)
{
	for (size_t i = 0; i + 1 < count && i < bare_search_end; i += 2)
		if (start[i] == 'd' && start[i + 1] == 'a')
			return i + 8;
	return bare_search_end;
}

// Takes the input up to its first sample.
inline enum outcome bare_walk(struct reader *in, enum input_kind, struct walk *walk)
{
	const unsigned char *start;
	size_t count = reader_look(in, bare_search_end, &start);
	reader_skip(in, bare_start(start, count));
	walk->sound = sound_default;
	return ENCODABLE;
}

#endif
