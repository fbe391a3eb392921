// SPDX-License-Identifier: ISC
// NIST SPHERE (.sph, and .wav in the speech corpora): "NIST_1A\n", the
// header's size in 7 decimal characters and "\n", then one field a line,
// "name -type value" (-i an integer, -r a real, -sN a string of N bytes),
// up to the line "end_head"; padding up to the stated size, then the
// samples, interleaved. The corpora ship many with shorten-compressed
// samples, which are refused by name.
#ifndef PCMPRESS_NIST_H
#define PCMPRESS_NIST_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "layout.h"
#include "reader.h"
#include "walk.h"

// What stands before the fields: the magic line and the size line.
const size_t nist_lead = 16;

// The largest header taken. Corpora use 1,024 bytes; a size beyond this
// is not a header worth holding.
const size_t nist_header_most = 65536;

// The header size that the 16 bytes at `start` state, or false where they
// are not NIST SPHERE's lead: the magic line, then spaces and at least one
// digit to fill 7 characters, and "\n".
inline bool nist_stated_size(const unsigned char *start, uint32_t *size)
{
	if (memcmp(start, "NIST_1A\n", 8) != 0 || start[15] != '\n')
		return false;
	size_t at = 8;
	while (at < 15 && start[at] == ' ')
		at++;
	if (at == 15)
		return false;
	*size = 0;
	for (; at < 15; at++) {
		if (start[at] < '0' || start[at] > '9')
			return false;
		*size = *size * 10 + (start[at] - '0');
	}
	return true;
}

// The fields that say what the samples are, as the header states them.
struct nist_fields {
	bool ended; // "end_head" was met
	double rate;
	uint64_t channels, sample_bytes, frames; // 0 where not stated
	const char *byte_format;
	size_t byte_format_length;
	const char *coding;
	size_t coding_length;
};

// The decimal number that `value` begins with, 0 where none; beyond 64
// bits all ones.
inline uint64_t nist_integer(const char *value, size_t length)
{
	uint64_t number = 0;
	for (size_t at = 0; at < length && value[at] >= '0' && value[at] <= '9'; at++) {
		unsigned digit = value[at] - '0';
		if (number > (UINT64_MAX - digit) / 10)
			return UINT64_MAX;
		number = number * 10 + digit;
	}
	return number;
}

// A rate as an integer or a real ("16000", "16000.0"); 0, which is
// refused, where it is neither.
inline double nist_real(const char *value, size_t length)
{
	char text[32];
	if (length == 0 || length >= sizeof text)
		return 0;
	memcpy(text, value, length);
	text[length] = '\0';
	char *end;
	double real = strtod(text, &end);
	return *end == '\0' ? real : 0;
}

// One line of the header, `length` bytes at `line` without its "\n", into
// `fields`. A string's value is its stated length of bytes where the line
// holds them; other values end at the first space.
inline void nist_field(const char *line, size_t length, struct nist_fields *fields)
{
	while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' '))
		length--;
	if (length == 8 && memcmp(line, "end_head", 8) == 0) {
		fields->ended = true;
		return;
	}
	const char *space = (const char *)memchr(line, ' ', length);
	if (space == NULL)
		return;
	size_t name_length = space - line;
	const char *type = space + 1, *end = line + length;
	const char *value = (const char *)memchr(type, ' ', end - type);
	if (value == NULL)
		return;
	size_t type_length = value - type;
	value++;
	size_t value_length = end - value;
	if (type_length >= 2 && type[0] == '-' && type[1] == 's') {
		uint64_t stated = nist_integer(type + 2, type_length - 2);
		if (stated < value_length)
			value_length = stated;
	} else if (const char *after = (const char *)memchr(value, ' ', value_length)) {
		value_length = after - value;
	}
	auto is = [line, name_length](const char *name) {
		return name_length == strlen(name) && memcmp(line, name, name_length) == 0;
	};
	if (is("sample_rate")) {
		fields->rate = nist_real(value, value_length);
	} else if (is("channel_count")) {
		fields->channels = nist_integer(value, value_length);
	} else if (is("sample_n_bytes")) {
		fields->sample_bytes = nist_integer(value, value_length);
	} else if (is("sample_count")) {
		fields->frames = nist_integer(value, value_length);
	} else if (is("sample_byte_format")) {
		fields->byte_format = value;
		fields->byte_format_length = value_length;
	} else if (is("sample_coding")) {
		fields->coding = value;
		fields->coding_length = value_length;
	}
}

// Whether the `length` bytes at `value` are `word`, or hold it.
inline bool nist_is(const char *value, size_t length, const char *word)
{
	return length == strlen(word) && memcmp(value, word, length) == 0;
}

inline bool nist_holds(const char *value, size_t length, const char *word)
{
	size_t word_length = strlen(word);
	for (size_t at = 0; at + word_length <= length; at++)
		if (memcmp(value + at, word, word_length) == 0)
			return true;
	return false;
}

// The samples that the fields state. A coding with "shorten" or
// "wavpack" in it is named; another unknown one is left unnamed, and a
// byte order other than "01" and "10" for samples of more than one byte
// too: the layout refuses both.
inline struct sound_format nist_sound(const struct nist_fields *fields)
{
	struct sound_format sound = {};
	const char *coding = fields->coding; // NULL, of length 0, where not stated
	size_t length = fields->coding_length;
	sound.coding = CODING_COMPRESSED;
	if (nist_holds(coding, length, "shorten"))
		sound.compression = "shorten";
	else if (nist_holds(coding, length, "wavpack"))
		sound.compression = "wavpack";
	else if (coding == NULL || nist_is(coding, length, "pcm"))
		sound.coding = CODING_SIGNED;
	else if (nist_is(coding, length, "ulaw") || nist_is(coding, length, "mu-law"))
		sound.coding = CODING_MULAW;
	else if (nist_is(coding, length, "alaw"))
		sound.coding = CODING_ALAW;
	uint64_t sample_bytes = fields->sample_bytes;
	if (sample_bytes == 0 && (sound.coding == CODING_MULAW || sound.coding == CODING_ALAW))
		sample_bytes = 1;
	const char *order = fields->byte_format;
	size_t order_length = fields->byte_format_length;
	if (sample_bytes > 1 && nist_is(order, order_length, "10"))
		sound.big_endian = true;
	else if (sample_bytes > 1 && !nist_is(order, order_length, "01"))
		sound.coding = CODING_COMPRESSED;
	sound.bits = sample_bytes <= 4 ? (uint32_t)sample_bytes * 8 : 0;
	sound.channels = fields->channels < 0xffffffff ? (uint32_t)fields->channels : 0xffffffff;
	sound.rate = rate_of_hz(fields->rate);
	// A count of 0 says nothing, as a size of 0 does in the other
	// containers, and a length beyond 64 bits is beyond any input: the
	// input ends the samples. More channels than 32 bits hold are refused
	// anyway.
	uint64_t frame_bytes = fields->channels * sample_bytes;
	if (fields->frames != 0 && sound.bits != 0 && fields->channels <= 0xffffffff &&
	    (frame_bytes == 0 || fields->frames <= UINT64_MAX / frame_bytes)) {
		sound.limited = true;
		sound.data_bytes = fields->frames * frame_bytes;
	}
	return sound;
}

// The header, held whole (it is at most nist_header_most bytes), up to the
// samples. A stated size beyond that, or too small for the lead, and a
// header without "end_head" within its size, are refused as formats not
// stated; one that ends after "end_head", in its padding, holds no
// samples.
inline enum outcome nist_walk(struct reader *in, enum input_kind, struct walk *walk)
{
	const unsigned char *start;
	uint32_t size;
	if (reader_look(in, nist_lead, &start) < nist_lead || !nist_stated_size(start, &size) || size < nist_lead ||
	    size > nist_header_most)
		return REFUSED_NO_FORMAT;
	std::vector<unsigned char> header;
	reader_hold(in, size, &header);
	struct nist_fields fields = {};
	const char *text = (const char *)header.data();
	for (size_t at = nist_lead; at < header.size() && !fields.ended;) {
		const char *line = text + at;
		const char *newline = (const char *)memchr(line, '\n', header.size() - at);
		size_t length = newline != NULL ? (size_t)(newline - line) : header.size() - at;
		nist_field(line, length, &fields);
		at += length + 1;
	}
	if (!fields.ended)
		return REFUSED_NO_FORMAT;
	walk->sound = nist_sound(&fields);
	return ENCODABLE;
}

#endif
