// SPDX-License-Identifier: ISC
// What stands in front of the samples, taken off standard input strictly
// forward. A RIFF WAVE file ("RIFF" or "RF64", 4 bytes, "WAVE") is walked
// chunk by chunk from offset 12 up to its "data" chunk; the samples start
// right after that chunk's 8-byte header and run to the end of the input,
// whatever its size field says. Any other input is searched for the bytes
// "da" at the even offsets below 60, and the samples start 8 bytes after the
// first match, or at offset 60 without one.
//
// The caller loops: header_ask says how many bytes to read next (0 once the
// next byte is the first sample), header_took takes what that read gave. A
// short read is the end of the input, and ends the header there. Nothing is
// kept of a chunk body, so a size field costs reads, never memory.
#ifndef PCMPRESS_HEADER_H
#define PCMPRESS_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

enum header_phase {
	HEADER_MAGIC = 0, // offsets 0 to 3: "RIFF", "RF64" or the start of anything else
	HEADER_FORM,      // offsets 4 to 11 of a RIFF file: its size, then its form type
	HEADER_PROBE,     // the next two-byte word of the search
	HEADER_CHUNK,     // the identifier and size of the next chunk
	HEADER_SKIP,      // bytes up to `until`, then on to `after_skip`
	HEADER_DONE,      // the next byte is the first sample
};

// Zeroed ({}), it stands at offset 0, before the first read.
struct header_state {
	enum header_phase phase;
	enum header_phase after_skip;
	uint64_t offset; // bytes taken so far
	uint64_t until;  // where HEADER_SKIP ends
	size_t asked;    // the count of the read in progress
};

// The search never looks at offset 60 or beyond.
const uint64_t header_search_end = 60;

// Returns the count of the next read, at most `room` (at least 8), and
// remembers it; 0 when the samples come next.
inline size_t header_ask(struct header_state *header, size_t room)
{
	switch (header->phase) {
	case HEADER_MAGIC:
		header->asked = 4;
		break;
	case HEADER_FORM:
	case HEADER_CHUNK:
		header->asked = 8;
		break;
	case HEADER_PROBE:
		header->asked = 2;
		break;
	case HEADER_SKIP:
		header->asked = header->until - header->offset < room ? (size_t)(header->until - header->offset) : room;
		break;
	case HEADER_DONE:
		header->asked = 0;
		break;
	}
	return header->asked;
}

// Looks for "da" in the even words of `count` bytes just read, which lay at
// the even offset header->offset - count; at a match the rest of the "data"
// chunk header is skipped. Without one the search reads on, two bytes at a
// time, up to offset 60.
inline void header_search(struct header_state *header, const unsigned char *bytes, size_t count)
{
	uint64_t at = header->offset - count;
	for (size_t i = 0; i + 1 < count; i += 2) {
		if (bytes[i] == 'd' && bytes[i + 1] == 'a') {
			header->phase = HEADER_SKIP;
			header->until = at + i + 8;
			header->after_skip = HEADER_DONE;
			return;
		}
	}
	header->phase = header->offset < header_search_end ? HEADER_PROBE : HEADER_DONE;
}

// Takes the `count` bytes that the read asked for by header_ask returned.
inline void header_took(struct header_state *header, const unsigned char *bytes, size_t count)
{
	header->offset += count;
	if (count < header->asked) {
		header->phase = HEADER_DONE;
		return;
	}
	switch (header->phase) {
	case HEADER_MAGIC:
		if (memcmp(bytes, "RIFF", 4) == 0 || memcmp(bytes, "RF64", 4) == 0)
			header->phase = HEADER_FORM;
		else
			header_search(header, bytes, count);
		break;
	case HEADER_FORM:
		// Not WAVE: the search goes on from offset 4; "RIFF" and "RF64"
		// hold no "da".
		if (memcmp(bytes + 4, "WAVE", 4) == 0)
			header->phase = HEADER_CHUNK;
		else
			header_search(header, bytes, count);
		break;
	case HEADER_PROBE:
		header_search(header, bytes, count);
		break;
	case HEADER_CHUNK:
		if (memcmp(bytes, "data", 4) == 0) {
			header->phase = HEADER_DONE;
		} else {
			// Little-endian size; an odd-sized body is followed by a pad byte.
			uint32_t size = (uint32_t)bytes[4] | (uint32_t)bytes[5] << 8 | (uint32_t)bytes[6] << 16 |
			                (uint32_t)bytes[7] << 24;
			header->phase = HEADER_SKIP;
			header->until = header->offset + size + (size & 1);
			header->after_skip = HEADER_CHUNK;
		}
		break;
	case HEADER_SKIP:
	case HEADER_DONE:
		break;
	}
	if (header->phase == HEADER_SKIP && header->offset == header->until)
		header->phase = header->after_skip;
}

#endif
