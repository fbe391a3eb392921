// SPDX-License-Identifier: ISC
// pcmpress's input over a byte string, for its unit tests: a read function
// of the reader's kind that hands out the string's bytes in order (fewer
// than asked only at its end); a reader over it; and all that a reader
// delivers from where it stands. Header-only.
#ifndef TESTS_SUPPORT_PCMPRESS_INPUT_H
#define TESTS_SUPPORT_PCMPRESS_INPUT_H

#include <cstddef>
#include <cstring>
#include <string>

#include "pcmpress/reader.h"

struct StringInput {
	std::string bytes;
	size_t at = 0; // the next byte handed out: the bytes read so far
};

// A reader_read_fn over the StringInput at `source`; it never fails.
inline size_t string_input_read(void *source, unsigned char *into, size_t count, bool *failed)
{
	StringInput *input = (StringInput *)source;
	*failed = false;
	size_t left = input->bytes.size() - input->at;
	size_t got = count < left ? count : left;
	memcpy(into, input->bytes.data() + input->at, got);
	input->at += got;
	return got;
}

// A reader at the start of `input`, which must outlive it.
inline struct reader string_reader(StringInput &input)
{
	struct reader in;
	reader_init(&in, string_input_read, &input);
	return in;
}

// Every byte the reader delivers from where it stands to the input's end,
// its look-ahead first.
inline std::string reader_rest(struct reader &in)
{
	std::string rest;
	unsigned char piece[reader_room];
	size_t got;
	while ((got = reader_read(&in, piece, sizeof piece)) > 0)
		rest.append((const char *)piece, got);
	return rest;
}

#endif
