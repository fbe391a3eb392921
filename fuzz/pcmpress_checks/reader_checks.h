// SPDX-License-Identifier: ISC
// The input as pcmpress's reader reads it in the harness: a read function
// over the fuzz bytes (a pipe: never called again after a short read, nor
// for no bytes, nor while the bytes looked at wait to be served once the
// samples flow), a seek function that does what main's does for a regular
// file opened at offset 0, and the reader's rules checked against what the
// harness handed it. The look-ahead's storage is poisoned for
// AddressSanitizer beyond the last byte a read put there, so the use of a
// byte looked for past the input's end is a report.
#ifndef PCMPRESS_CHECKS_READER_CHECKS_H
#define PCMPRESS_CHECKS_READER_CHECKS_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define PCMPRESS_FUZZ_POISON 1
#endif
#endif

#include "fuzz/fuzz_support.h"
#include "pcmpress/reader.h"

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	fputs("pcmpress harness: ", stderr);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	va_end(args);
	abort();
}

inline void poison(const void *at, size_t count)
{
#ifdef PCMPRESS_FUZZ_POISON
	__asan_poison_memory_region(at, count);
#else
	(void)at, (void)count;
#endif
}

inline void unpoison(const void *at, size_t count)
{
#ifdef PCMPRESS_FUZZ_POISON
	__asan_unpoison_memory_region(at, count);
#else
	(void)at, (void)count;
#endif
}

// The fuzz bytes and what the harness counts of their reading.
struct Input {
	const uint8_t *data;
	size_t size;
	size_t delivered; // the offset of the next byte handed out
	size_t reads, seeks;
	bool ended;    // a read came back short
	bool serving;  // the samples flow: a read comes only with the look-ahead used up
	bool seekable; // a regular file
	struct reader *in;
};

inline size_t read_input(void *source, unsigned char *into, size_t count, bool *failed)
{
	Input *input = (Input *)source;
	struct reader *in = input->in;
	if (input->ended)
		fail("the reader reads on after a short read at offset %zu", input->delivered);
	if (count == 0)
		fail("a read of no bytes at offset %zu", input->delivered);
	if (++input->reads > (input->size + 1) * (input->seeks + 1))
		fail("read %zu of an input of %zu bytes after %zu seeks", input->reads, input->size, input->seeks);
	if (input->serving && in->ahead_count != 0)
		fail("a read at offset %zu with %zu bytes looked at and not yet served", input->delivered, in->ahead_count);
	size_t left = input->delivered < input->size ? input->size - input->delivered : 0;
	size_t got = left < count ? left : count;
	unsigned char *ahead = in->ahead, *ahead_end = in->ahead + sizeof in->ahead;
	bool into_ahead = into >= ahead && into < ahead_end;
	if (into_ahead && into + count > ahead_end)
		fail("a read of %zu bytes at %zu of the look-ahead's %zu", count, (size_t)(into - ahead), sizeof in->ahead);
	if (into_ahead) {
		unpoison(into, got);
		poison(into + got, (size_t)(ahead_end - (into + got)));
	}
	if (got != 0)
		memcpy(into, input->data + input->delivered, got);
	input->delivered += got;
	input->ended = got < count;
	*failed = false;
	fz::note(99, (long long)got);
	return got;
}

// As main's seek over a regular file from offset 0: any offset a file
// offset holds, reads beyond the end finding nothing. After a seek the
// look-ahead holds nothing read.
inline bool seek_input(void *source, uint64_t offset)
{
	Input *input = (Input *)source;
	if (!input->seekable)
		fail("a seek on a reader without a seek function");
	if (++input->seeks > 64)
		fail("%zu seeks on an input of %zu bytes", input->seeks, input->size);
	fz::note(107, (long long)(offset > input->size ? input->size + 1 : offset) - (long long)input->delivered);
	if (offset > (uint64_t)INT64_MAX)
		return false;
	poison(input->in->ahead, sizeof input->in->ahead);
	input->delivered = (size_t)offset;
	input->ended = false;
	return true;
}

// A reader over `input`, as main sets one up over a pipe or a regular file.
inline void reader_over(struct reader *in, Input *input)
{
	input->in = in;
	reader_init(in, read_input, input);
	if (input->seekable)
		in->seek = seek_input;
	poison(in->ahead, sizeof in->ahead);
}

// Every byte read is taken or looked at, and the bytes looked at are the
// input's at `taken`.
inline void check_reader(const Input &input, const char *where)
{
	const struct reader &in = *input.in;
	if (in.taken + in.ahead_count != input.delivered)
		fail("%s: %llu bytes taken and %zu looked at of the %zu read", where, (unsigned long long)in.taken,
		     in.ahead_count, input.delivered);
	if (in.ahead_at + in.ahead_count > sizeof in.ahead)
		fail("%s: look-ahead of %zu bytes at %zu", where, in.ahead_count, in.ahead_at);
	if (in.ahead_count != 0 && memcmp(in.ahead + in.ahead_at, input.data + in.taken, in.ahead_count) != 0)
		fail("%s: the %zu bytes looked at are not the input's at offset %llu", where, in.ahead_count,
		     (unsigned long long)in.taken);
	if (in.ended != input.ended || in.failed)
		fail("%s: the reader says ended %d, failed %d; the input ended %d", where, in.ended, in.failed, input.ended);
}

#endif
