// SPDX-License-Identifier: ISC
// What stands in front of the samples, taken off standard input strictly
// forward. A RIFF WAVE file ("RIFF" or "RF64", 4 bytes, "WAVE") is walked
// chunk by chunk from offset 12 up to its "data" chunk; the samples start
// right after that chunk's 8-byte header. On the way the walk reads the
// "fmt " chunk's fields and the 64-bit data size of RF64's "ds64" chunk.
// Any other input is searched for the bytes "da" at the even offsets below
// 60, and the samples start 8 bytes after the first match, or at offset 60
// without one.
//
// The caller loops: header_ask says how many bytes to read next (0 once the
// next byte is the first sample), header_took takes what that read gave. A
// short read is the end of the input, and ends the header there. Nothing is
// kept of a chunk body but the fields named here, so a size field costs
// reads, never memory. Then samples_ask and samples_took keep the reads of
// samples within the "data" chunk.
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
	HEADER_FORMAT,    // the first bytes of a "fmt " body, then on as HEADER_SKIP
	HEADER_DS64,      // the first bytes of a "ds64" body, then on as HEADER_SKIP
	HEADER_SKIP,      // bytes up to `until`, then on to `after_skip`
	HEADER_DONE,      // the next byte is the first sample
};

// The fields of a "fmt " chunk, all little-endian in the file. For
// WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE) `subformat` is the format code that
// the first two bytes of its GUID hold, and `subformat_guid_ok` says whether
// the other 14 are those of the registered codes.
struct wav_format {
	uint32_t read;      // bytes of the body read: at most 40; fields they miss are 0
	uint16_t tag;
	uint16_t channels;
	uint32_t rate;
	uint16_t block_align;
	uint16_t bits;       // per sample; for EXTENSIBLE the container's
	uint16_t valid_bits; // EXTENSIBLE only
	uint16_t subformat;  // EXTENSIBLE only
	bool subformat_guid_ok;
};

// Zeroed ({}), it stands at offset 0, before the first read.
struct header_state {
	enum header_phase phase;
	enum header_phase after_skip;
	uint64_t offset; // bytes taken so far
	uint64_t until;  // where HEADER_SKIP ends
	size_t asked;    // the count of the read in progress
	uint32_t chunk_size; // the size field of the chunk being walked
	bool format_seen; // a whole "fmt " body head was read before "data"
	struct wav_format format;
	uint64_t ds64_data_size;  // from "ds64", 0 when there was none
	bool data_limited;        // the samples end after `data_left` more bytes
	uint64_t data_left;
};

// The search never looks at offset 60 or beyond.
const uint64_t header_search_end = 60;

// A "fmt " body is read up to the end of the EXTENSIBLE fields, a "ds64"
// body up to its data size; the rest of either is skipped.
const uint32_t header_format_read = 40;
const uint32_t header_ds64_read = 16;

inline uint32_t header_le(const unsigned char *bytes, int count)
{
	uint32_t value = 0;
	for (int i = count - 1; i >= 0; i--)
		value = value << 8 | bytes[i];
	return value;
}

// Returns the count of the next read, at most `room` (at least 40), and
// remembers it; 0 when the samples come next.
inline size_t header_ask(struct header_state *header, size_t room)
{
	uint64_t body = header->until - header->offset;
	uint32_t size = header->chunk_size;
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
	case HEADER_FORMAT:
		header->asked = size < header_format_read ? size : header_format_read;
		break;
	case HEADER_DS64:
		header->asked = size < header_ds64_read ? size : header_ds64_read;
		break;
	case HEADER_SKIP:
		header->asked = body < room ? (size_t)body : room;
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

// The head of a "fmt " body, `count` bytes of it (at most 40).
inline void header_format(struct header_state *header, const unsigned char *bytes, size_t count)
{
	static const unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
	                                            0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
	struct wav_format format = {};
	format.read = (uint32_t)count;
	if (count >= 16) {
		format.tag = (uint16_t)header_le(bytes, 2);
		format.channels = (uint16_t)header_le(bytes + 2, 2);
		format.rate = header_le(bytes + 4, 4);
		format.block_align = (uint16_t)header_le(bytes + 12, 2);
		format.bits = (uint16_t)header_le(bytes + 14, 2);
	}
	if (count >= 40) {
		format.valid_bits = (uint16_t)header_le(bytes + 18, 2);
		format.subformat = (uint16_t)header_le(bytes + 24, 2);
		format.subformat_guid_ok = memcmp(bytes + 26, guid_tail, sizeof guid_tail) == 0;
	}
	header->format = format;
	header->format_seen = true;
}

// Where the samples end: the "data" chunk's size, or for RF64 the one in
// "ds64"; 0 and 0xFFFFFFFF are what a WAV streamed through a pipe states,
// and leave the end to the input. Only a file with a "fmt " chunk is held to
// it, since without one the input is taken as it always was.
inline void header_data(struct header_state *header, uint32_t size)
{
	uint64_t bytes = size;
	if (size == 0xffffffff && header->ds64_data_size != 0)
		bytes = header->ds64_data_size;
	header->data_limited = header->format_seen && bytes != 0 && bytes != 0xffffffff &&
	                       bytes != UINT64_MAX;
	header->data_left = header->data_limited ? bytes : 0;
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
	case HEADER_CHUNK: {
		// Little-endian size; an odd-sized body is followed by a pad byte.
		uint32_t size = header_le(bytes + 4, 4);
		header->chunk_size = size;
		if (memcmp(bytes, "data", 4) == 0) {
			header_data(header, size);
			header->phase = HEADER_DONE;
			break;
		}
		header->until = header->offset + size + (size & 1);
		header->after_skip = HEADER_CHUNK;
		header->phase = memcmp(bytes, "fmt ", 4) == 0 ? HEADER_FORMAT
		                : memcmp(bytes, "ds64", 4) == 0 ? HEADER_DS64
		                                                : HEADER_SKIP;
		break;
	}
	case HEADER_FORMAT:
		header_format(header, bytes, count);
		header->phase = HEADER_SKIP;
		break;
	case HEADER_DS64:
		if (count >= 16)
			header->ds64_data_size = (uint64_t)header_le(bytes + 12, 4) << 32 | header_le(bytes + 8, 4);
		header->phase = HEADER_SKIP;
		break;
	case HEADER_SKIP:
	case HEADER_DONE:
		break;
	}
	// An empty body: nothing to read (an empty "fmt " is one all the same).
	if (header->phase != HEADER_DONE && header->offset == header->until && header->phase >= HEADER_FORMAT) {
		if (header->phase == HEADER_FORMAT)
			header_format(header, bytes, 0);
		header->phase = header->after_skip;
	}
}

// The count of the next read of samples: `room`, or less where the "data"
// chunk ends.
inline size_t samples_ask(const struct header_state *header, size_t room)
{
	return header->data_limited && header->data_left < room ? (size_t)header->data_left : room;
}

// Takes the `count` bytes of samples that a read returned.
inline void samples_took(struct header_state *header, size_t count)
{
	if (header->data_limited)
		header->data_left -= count;
}

#endif
