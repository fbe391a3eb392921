// SPDX-License-Identifier: ISC
// The input, taken strictly forward: standard input may be a pipe, so
// nothing here seeks, but where the caller gives a seek function (a regular
// file), to read the tags behind the samples and come back. What the input
// is is told by looking ahead at its first bytes without taking them; the
// walkers and the sources then take them in order. The bytes looked at and
// not yet taken are held here and nowhere else, and every read serves them
// first.
#ifndef PCMPRESS_READER_H
#define PCMPRESS_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The most that can be looked ahead at once: more than the 16,392 bytes that
// confirming a DTS frame header by the next one takes.
const size_t reader_room = 20480;

// Reads up to `count` bytes into `into` and returns how many it read: fewer
// only at the end of the input, or where a read failed, which it says in
// `*failed`.
typedef size_t (*reader_read_fn)(void *source, unsigned char *into, size_t count, bool *failed);

// Goes to byte `offset` of the input; false where that failed.
typedef bool (*reader_seek_fn)(void *source, uint64_t offset);

struct reader {
	reader_read_fn read;
	reader_seek_fn seek; // where the input can be gone back in (a regular file), else NULL
	void *source;
	unsigned char ahead[reader_room];
	size_t ahead_at, ahead_count; // the bytes looked at and not taken
	uint64_t taken;               // bytes taken so far: the offset of the next
	bool ended;                   // a read came back short: nothing more is read
	bool failed;                  // and it failed
};

inline void reader_init(struct reader *in, reader_read_fn read, void *source)
{
	in->read = read;
	in->seek = NULL;
	in->source = source;
	in->ahead_at = in->ahead_count = 0;
	in->taken = 0;
	in->ended = in->failed = false;
}

// One read of the input's own; none once it has ended.
inline size_t reader_fetch(struct reader *in, unsigned char *into, size_t count)
{
	if (in->ended || count == 0)
		return 0;
	bool failed = false;
	size_t got = in->read(in->source, into, count, &failed);
	if (got < count) {
		in->ended = true;
		in->failed = failed;
	}
	return got;
}

// The next `count` bytes (at most reader_room), read as need be but not
// taken, at `*bytes`; returns how many there are, fewer only at the end of
// the input.
inline size_t reader_look(struct reader *in, size_t count, const unsigned char **bytes)
{
	if (count > reader_room)
		count = reader_room;
	if (in->ahead_count < count) {
		if (in->ahead_at + count > reader_room) {
			memmove(in->ahead, in->ahead + in->ahead_at, in->ahead_count);
			in->ahead_at = 0;
		}
		unsigned char *end = in->ahead + in->ahead_at + in->ahead_count;
		in->ahead_count += reader_fetch(in, end, count - in->ahead_count);
	}
	*bytes = in->ahead + in->ahead_at;
	return in->ahead_count < count ? in->ahead_count : count;
}

// Takes up to `count` bytes into `into`, those looked at first; returns how
// many, fewer only at the end of the input.
inline size_t reader_read(struct reader *in, unsigned char *into, size_t count)
{
	size_t held = in->ahead_count < count ? in->ahead_count : count;
	memcpy(into, in->ahead + in->ahead_at, held);
	in->ahead_at += held;
	in->ahead_count -= held;
	if (in->ahead_count == 0)
		in->ahead_at = 0;
	size_t got = held + reader_fetch(in, into + held, count - held);
	in->taken += got;
	return got;
}

// Takes and drops up to `count` bytes, by reading them; returns how many,
// fewer only at the end of the input. A size near 2^64 reads to the end.
inline uint64_t reader_skip(struct reader *in, uint64_t count)
{
	unsigned char scratch[4096];
	uint64_t skipped = 0;
	while (skipped < count) {
		size_t want = count - skipped < sizeof scratch ? (size_t)(count - skipped) : sizeof scratch;
		size_t got = reader_read(in, scratch, want);
		skipped += got;
		if (got < want)
			break;
	}
	return skipped;
}

// Takes `count` bytes into `held`, replacing what it held; false where the
// input ended first, with what there was.
inline bool reader_hold(struct reader *in, uint64_t count, std::vector<unsigned char> *held)
{
	unsigned char piece[4096];
	held->clear();
	while (held->size() < count) {
		size_t want = count - held->size() < sizeof piece ? (size_t)(count - held->size()) : sizeof piece;
		size_t got = reader_read(in, piece, want);
		held->insert(held->end(), piece, piece + got);
		if (got < want)
			return false;
	}
	return true;
}

// Goes to byte `offset` of an input that can be gone back in, to read on
// from there; false where it cannot be (no seek function, a failed reader,
// or an offset the input cannot go to), with nothing moved. Only the tags
// behind the samples are read this way.
inline bool reader_seek(struct reader *in, uint64_t offset)
{
	if (in->seek == NULL || in->failed || !in->seek(in->source, offset))
		return false;
	in->ahead_at = in->ahead_count = 0;
	in->taken = offset;
	in->ended = false;
	return true;
}

// Goes back to `offset`, where the reader stood before a reader_seek:
// where that fails the samples cannot be read, and the reader fails.
inline void reader_return(struct reader *in, uint64_t offset)
{
	if (!reader_seek(in, offset))
		in->ended = in->failed = true;
}

// Whether every byte of the input has been taken.
inline bool reader_at_end(const struct reader *in)
{
	return in->ended && in->ahead_count == 0;
}

#endif
