// SPDX-License-Identifier: ISC
// The chunks of the IFF family, which WAV, Wave64, AIFF, 8SVX and CAF are
// made of: a name of four characters (Wave64: a GUID that begins with
// them), a size in the container's byte order, the body, and padding up to
// where the next chunk may start. Walked forward, a chunk at a time; and
// behind the samples, where the input can be gone back in, for the tags
// that some writers put there.
#ifndef PCMPRESS_CHUNKS_H
#define PCMPRESS_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "reader.h"

struct chunk_form {
	size_t header;           // bytes of a chunk's header
	size_t size_at;          // where its size stands in the header
	bool wide;               // a 64-bit size, else 32-bit
	bool big_endian;
	bool size_counts_header; // the size counts the header (Wave64)
	unsigned align;          // chunks start on a multiple of this many bytes
};

const struct chunk_form chunks_riff = {8, 4, false, false, false, 2};
const struct chunk_form chunks_rifx = {8, 4, false, true, false, 2};
const struct chunk_form chunks_iff = {8, 4, false, true, false, 2}; // AIFF, AIFF-C, 8SVX
const struct chunk_form chunks_caf = {12, 4, true, true, false, 1};
const struct chunk_form chunks_wave64 = {24, 16, true, false, true, 8};

struct chunk {
	unsigned char header[24]; // as read, the name's four characters first
	uint64_t size;            // of the body
	uint64_t pad;             // behind the body, up to the next chunk
};

// The padding behind a body of `size` bytes.
inline uint64_t chunk_pad(const struct chunk_form *form, uint64_t size)
{
	return (form->align - size % form->align) % form->align;
}

// Reads the next chunk's header; false where the input ends first.
inline bool chunk_next(struct reader *in, const struct chunk_form *form, struct chunk *chunk)
{
	if (reader_read(in, chunk->header, form->header) < form->header)
		return false;
	const unsigned char *size = chunk->header + form->size_at;
	uint64_t stated = form->wide ? load64(size, form->big_endian) : load32(size, form->big_endian);
	chunk->size = !form->size_counts_header ? stated : stated < form->header ? 0 : stated - form->header;
	chunk->pad = chunk_pad(form, chunk->size);
	return true;
}

inline bool chunk_is(const struct chunk *chunk, const char *name)
{
	return memcmp(chunk->header, name, 4) == 0;
}

// Takes the rest of the chunk, of whose body the walker took `taken` bytes,
// and its padding.
inline void chunk_skip(struct reader *in, const struct chunk *chunk, uint64_t taken)
{
	reader_skip(in, chunk->size + chunk->pad - taken);
}

// The chunks behind the samples, which begin `rest` bytes on from the
// reader's place (the first sample): where the input can be gone back in,
// each is handed to `tag_chunk(in, chunk)`, which returns how many bytes of
// its body it took, and the reader goes back to the first sample. False
// where the input could not be gone into, with nothing read.
template <typename TagChunk>
bool chunks_behind(struct reader *in, const struct chunk_form *form, uint64_t rest, TagChunk tag_chunk)
{
	uint64_t resume = in->taken;
	if (in->seek == NULL || resume + rest < resume || !reader_seek(in, resume + rest))
		return false;
	struct chunk chunk;
	while (chunk_next(in, form, &chunk))
		chunk_skip(in, &chunk, tag_chunk(in, &chunk));
	reader_return(in, resume);
	return true;
}

// The same, strictly forward, where the input cannot be gone back in:
// once the samples are taken, the reader stands `pad` bytes in front of
// the chunks behind them, and reads on through them to the end.
template <typename TagChunk>
void chunks_on(struct reader *in, const struct chunk_form *form, uint64_t pad, TagChunk tag_chunk)
{
	if (reader_skip(in, pad) < pad)
		return;
	struct chunk chunk;
	while (chunk_next(in, form, &chunk))
		chunk_skip(in, &chunk, tag_chunk(in, &chunk));
}

#endif
