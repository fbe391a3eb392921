// SPDX-License-Identifier: ISC
// pcmpress's header walk on its pure helper: every input that is not a RIFF
// WAVE file is consumed exactly as far as the earlier 60-byte search did,
// and chunk sizes up to 4 GiB are skipped by reading, never held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "pcmpress/header.h"

namespace {

// The search as pcmpress did it before the walk, on `input`: 30 probes of
// two bytes at the even offsets below 60, each compared whatever the read
// returned, and 6 more bytes after a match. Returns the bytes consumed.
long search_before_the_walk(const std::string &input)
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

// The walk on `input` as pcmpress drives it; returns the bytes consumed.
long walk(const std::string &input)
{
	FILE *in = input.empty() ? fopen("/dev/null", "rb") : fmemopen((void *)input.data(), input.size(), "rb");
	if (!in)
		return -1;
	unsigned char readbuffer[4096];
	struct header_state header = {};
	size_t want;
	while ((want = header_ask(&header, sizeof readbuffer)) > 0)
		header_took(&header, readbuffer, fread(readbuffer, 1, want, in));
	long consumed = ftell(in);
	fclose(in);
	return consumed == (long)header.offset ? consumed : -2;
}

// Inputs of 0 to 80 bytes drawn from the bytes the two rules look at, so
// that "da" pairs, "RIFF", "RF64" and "WAVE" turn up often, at even and odd
// offsets, near offset 60 and at the end of short inputs; a quarter begin
// as a RIFF file of another form than WAVE.
TEST(PcmpressHeaderWalk, EveryOtherInputIsSearchedAsBefore)
{
	const char alphabet[] = {'d', 'a', 'd', 'a', 'R', 'I', 'F', '6', '4', 'W', 'A', 'V', 'E', 'x', '\0'};
	std::mt19937 generator(10);
	long compared = 0, matched_late = 0;
	for (int i = 0; i < 200000; i++) {
		std::string input(generator() % 81, '\0');
		for (char &byte : input)
			byte = alphabet[generator() % sizeof alphabet];
		if (i % 4 == 0 && input.size() >= 12) {
			input.replace(0, 4, i % 8 == 0 ? "RIFF" : "RF64");
			if (input.compare(8, 4, "WAVE") == 0)
				input[8] = 'w';
		}
		if (input.size() >= 12 && (input.compare(0, 4, "RIFF") == 0 || input.compare(0, 4, "RF64") == 0) &&
		    input.compare(8, 4, "WAVE") == 0)
			continue; // walked, not searched
		long before = search_before_the_walk(input);
		ASSERT_EQ(walk(input), before) << "input of " << input.size() << " bytes, number " << i;
		compared++;
		matched_late += before > 50 && before < 60;
	}
	EXPECT_GT(compared, 150000);
	EXPECT_GT(matched_late, 100) << "few matches near the end of the search";
}

// A stream of `length` bytes that holds `pieces` at their offsets and zero
// bytes elsewhere, read without ever being stored.
struct SparseInput {
	uint64_t length;
	std::map<uint64_t, std::string> pieces;

	size_t read(unsigned char *into, uint64_t at, size_t count) const
	{
		if (at >= length)
			return 0;
		if (count > length - at)
			count = (size_t)(length - at);
		memset(into, 0, count);
		for (const auto &piece : pieces) {
			uint64_t begin = std::max(piece.first, at), end = std::min(piece.first + piece.second.size(), at + count);
			if (begin < end)
				memcpy(into + (begin - at), piece.second.data() + (begin - piece.first), (size_t)(end - begin));
		}
		return count;
	}
};

std::string chunk_header(const char *id, uint32_t size)
{
	std::string bytes = id;
	for (int shift = 0; shift < 32; shift += 8)
		bytes.push_back((char)(size >> shift & 0xff));
	return bytes;
}

// A chunk of 0xFFFFFFFF bytes and its pad byte, 4 GiB skipped 4,096 bytes
// at a time, then an empty chunk and the samples behind "data". The size
// plus its pad byte must not wrap to 0 in 32 bits, and no read may exceed
// the buffer.
TEST(PcmpressHeaderWalk, SkipsAChunkOfFourGibibytesByReading)
{
	const uint64_t body = 12 + 8, next = body + 0xffffffffull + 1, data = next + 8;
	SparseInput input;
	input.length = data + 8 + 4096;
	input.pieces[0] = "RF64" + std::string("\xff\xff\xff\xff", 4) + "WAVE";
	input.pieces[body - 8] = chunk_header("JUNK", 0xffffffff);
	input.pieces[next] = chunk_header("JUNK", 0) + chunk_header("data", 0xffffffff);

	unsigned char readbuffer[4096];
	struct header_state header = {};
	size_t want, largest = 0;
	long reads = 0;
	while ((want = header_ask(&header, sizeof readbuffer)) > 0) {
		largest = std::max(largest, want);
		header_took(&header, readbuffer, input.read(readbuffer, header.offset, want));
		reads++;
	}
	EXPECT_EQ(header.offset, data + 8);
	EXPECT_EQ(largest, sizeof readbuffer);
	EXPECT_GT(reads, 1048576);

	// The same file cut in the middle of the first chunk: no samples, and
	// the walk ends at the end of the input.
	input.length = body + 123456789;
	header = {};
	while ((want = header_ask(&header, sizeof readbuffer)) > 0)
		header_took(&header, readbuffer, input.read(readbuffer, header.offset, want));
	EXPECT_EQ(header.offset, input.length);
}

} // namespace
