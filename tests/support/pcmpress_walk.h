// SPDX-License-Identifier: ISC
// pcmpress's walk over a byte string, for its unit tests: the walk as the
// run drives it (recognise(), the ID3v2 tag in front, the container's
// walker up to the first sample) with what it stated and where it left
// the reader; the same over a sparse stream of any length that is never
// stored; and the 60-byte search that pcmpress did before the walk, which
// bare samples must still start where it started them. Header-only.
#ifndef TESTS_SUPPORT_PCMPRESS_WALK_H
#define TESTS_SUPPORT_PCMPRESS_WALK_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "pcmpress/containers.h"
#include "pcmpress/id3.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/walk.h"
#include "pcmpress_input.h"

// The search as pcmpress did it before the walk, on `input`: 30 probes of
// two bytes at the even offsets below 60, each compared whatever the read
// returned, and 6 more bytes after a match. Returns the bytes consumed.
inline long search_before_the_walk(const std::string &input)
{
	FILE *in = input.empty() ? fopen("/dev/null", "rb") : fmemopen((void *)input.data(), input.size(), "rb");
	if (!in)
		return -1;
	signed char readbuffer[8];
	readbuffer[0] = 0;
	for (int probes = 0; probes < 30; probes++) {
		if (feof(in) || ferror(in))
			break;
		size_t unexamined = fread(readbuffer, 1, 2, in);
		if (readbuffer[0] == 'd' && readbuffer[1] == 'a') {
			unexamined = fread(readbuffer, 1, 6, in);
			break;
		}
		(void)unexamined;
	}
	long consumed = ftell(in);
	fclose(in);
	return consumed;
}

// The walk as pcmpress drives it: what recognise() tells the input is (what
// stands behind an ID3v2 tag, which id3_front() takes), then that kind's
// walker up to the first sample. FLAC, Ogg FLAC, 8SVX and the kinds refused
// are not walked.
struct Walked {
	enum input_kind kind;
	enum outcome outcome;      // the walker's; ENCODABLE where none walked
	struct sound_format sound; // as the walker stated it
	uint64_t taken;            // where the reader stands: the first sample
	size_t ahead;              // the bytes read beyond it, in the look-ahead
	std::string rest;          // all that the reader delivers from there on
	struct tags tags;          // what the walker found of them
};

inline void walk_reader(struct reader &in, Walked &walked)
{
	struct walk walk = {};
	walked.kind = recognise(&in);
	if (walked.kind == INPUT_ID3V2)
		walked.kind = id3_front(&in, &walk.front);
	walked.outcome = ENCODABLE;
	if (walked.kind < INPUT_ENCODED_KINDS && walked.kind != INPUT_8SVX && walked.kind != INPUT_FLAC &&
	    walked.kind != INPUT_OGG_FLAC) {
		walked.outcome = container_of(walked.kind)->walk(&in, walked.kind, &walk);
		walked.sound = walk.sound;
		walked.tags = walk.tags;
	}
	walked.taken = in.taken;
	walked.ahead = in.ahead_count;
}

// The walk over all of `input`, then the rest of it read through the reader.
inline Walked walk(const std::string &input)
{
	Walked walked = {};
	StringInput source{input};
	struct reader in = string_reader(source);
	walk_reader(in, walked);
	walked.rest = reader_rest(in);
	return walked;
}

// A stream of `length` bytes that holds `pieces` at their offsets and zero
// bytes elsewhere, read without ever being stored; it counts its reads and
// keeps the largest count asked, and after `most_reads` reads ends, so that
// a walk that never ends fails.
struct SparseInput {
	uint64_t length;
	std::map<uint64_t, std::string> pieces;
	uint64_t most_reads = UINT64_MAX;
	uint64_t at = 0;
	uint64_t reads = 0;
	size_t largest = 0;

	size_t read(unsigned char *into, size_t count)
	{
		reads++;
		largest = std::max(largest, count);
		if (at >= length || reads > most_reads)
			return 0;
		if (count > length - at)
			count = (size_t)(length - at);
		memset(into, 0, count);
		for (const auto &piece : pieces) {
			uint64_t begin = std::max(piece.first, at), end = std::min(piece.first + piece.second.size(), at + count);
			if (begin < end)
				memcpy(into + (begin - at), piece.second.data() + (begin - piece.first), (size_t)(end - begin));
		}
		at += count;
		return count;
	}
};

inline size_t sparse_read(void *source, unsigned char *into, size_t count, bool *failed)
{
	*failed = false;
	return ((SparseInput *)source)->read(into, count);
}

// The walk over `input`, which is left where the walk left it.
inline Walked walk_sparse(SparseInput &input)
{
	Walked walked = {};
	struct reader in;
	reader_init(&in, sparse_read, &input);
	walk_reader(in, walked);
	return walked;
}

#endif
