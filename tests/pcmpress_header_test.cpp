// SPDX-License-Identifier: ISC
// pcmpress's header walk on its pure helper: every input that is not a RIFF
// WAVE file is consumed exactly as far as the earlier 60-byte search did,
// chunk sizes up to 4 GiB are skipped by reading, never held, and the
// fields of "fmt " and "ds64" and the end of "data" are read as a plain
// reading of the whole file finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// The format chunk, "ds64" and the end of the samples

// The walk over all of `input` from memory, the reads exactly as asked.
struct Walked {
	struct header_state header;
	uint64_t consumed;
};

Walked walk_bytes(const std::string &input)
{
	Walked walked = {};
	unsigned char readbuffer[4096];
	size_t want;
	while ((want = header_ask(&walked.header, sizeof readbuffer)) > 0) {
		size_t count = std::min(want, input.size() - (size_t)walked.consumed);
		memcpy(readbuffer, input.data() + walked.consumed, count);
		walked.consumed += count;
		header_took(&walked.header, readbuffer, count);
	}
	return walked;
}

std::string le(uint64_t value, int size)
{
	std::string bytes;
	for (int i = 0; i < size; i++)
		bytes += (char)(value >> (8 * i) & 0xff);
	return bytes;
}

const std::string kGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);

// A "fmt " body: the 16 common bytes, then for `extensible` the extension
// (cbSize 22, valid bits, channel mask, GUID of `subformat`).
std::string fmt_body(unsigned tag, unsigned channels, uint32_t rate, unsigned align, unsigned bits,
                     unsigned valid_bits = 0, unsigned subformat = 0, const std::string &tail = kGuidTail)
{
	std::string body = le(tag, 2) + le(channels, 2) + le(rate, 4) + le((uint64_t)rate * align, 4) + le(align, 2) +
	                   le(bits, 2);
	if (tag == 0xfffe)
		body += le(22, 2) + le(valid_bits, 2) + le(0x3f, 4) + le(subformat, 2) + tail;
	return body;
}

std::string chunk(const char *id, const std::string &body, uint32_t size_field)
{
	std::string bytes = id + le(size_field, 4) + body;
	return size_field & 1 ? bytes + '\0' : bytes;
}

std::string chunk(const char *id, const std::string &body)
{
	return chunk(id, body, (uint32_t)body.size());
}

std::string ds64(uint64_t data_size)
{
	return chunk("ds64", le(0, 8) + le(data_size, 8) + le(0, 8) + le(0, 4));
}

struct FormatCase {
	const char *name;
	std::string input;
	uint64_t start;    // where the samples start
	bool format_seen;
	struct wav_format format; // compared when seen
	bool limited;
	uint64_t data_left;
};

std::vector<FormatCase> format_cases()
{
	const std::string plain = fmt_body(1, 2, 44100, 4, 16);
	const std::string ext = fmt_body(0xfffe, 6, 48000, 18, 24, 20, 1);
	const std::string data = chunk("data", "", 4000);
	std::vector<FormatCase> cases;
	cases.push_back({"plain PCM, data of 4000 bytes", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", plain) + data, 44,
	                 true, {16, 1, 2, 44100, 4, 16, 0, 0, false}, true, 4000});
	cases.push_back({"18-byte fmt with cbSize 0", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", plain + le(0, 2)) + data,
	                 46, true, {18, 1, 2, 44100, 4, 16, 0, 0, false}, true, 4000});
	cases.push_back({"extensible, 24-bit container, 20 valid bits",
	                 "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", ext) + data, 68, true,
	                 {40, 0xfffe, 6, 48000, 18, 24, 20, 1, true}, true, 4000});
	cases.push_back({"extensible with a foreign GUID",
	                 "RIFF" + le(0, 4) + "WAVE" +
	                     chunk("fmt ", fmt_body(0xfffe, 2, 8000, 4, 16, 16, 3, std::string(14, 'x'))) + data,
	                 68, true, {40, 0xfffe, 2, 8000, 4, 16, 16, 3, false}, true, 4000});
	// 50 bytes: 40 read, 10 skipped; an odd 41 with its pad byte.
	cases.push_back({"fmt of 50 bytes", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", ext + "0123456789") + data, 78,
	                 true, {40, 0xfffe, 6, 48000, 18, 24, 20, 1, true}, true, 4000});
	cases.push_back({"fmt of 41 bytes and its pad byte", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", ext + "z") + data,
	                 70, true, {40, 0xfffe, 6, 48000, 18, 24, 20, 1, true}, true, 4000});
	cases.push_back({"fmt of 14 bytes", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", plain.substr(0, 14)) + data, 42,
	                 true, {14, 0, 0, 0, 0, 0, 0, 0, false}, true, 4000});
	cases.push_back({"empty fmt", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", "") + data, 28, true, {}, true, 4000});
	cases.push_back({"a second fmt replaces the first",
	                 "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", ext) + chunk("fmt ", plain) + data, 92, true,
	                 {16, 1, 2, 44100, 4, 16, 0, 0, false}, true, 4000});
	cases.push_back({"data size 0, as streamed", "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", plain) + chunk("data", "", 0),
	                 44, true, {16, 1, 2, 44100, 4, 16, 0, 0, false}, false, 0});
	cases.push_back({"data size 0xFFFFFFFF without ds64",
	                 "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", plain) + "data" + le(0xffffffff, 4), 44, true,
	                 {16, 1, 2, 44100, 4, 16, 0, 0, false}, false, 0});
	cases.push_back({"RF64: the data size from ds64",
	                 "RF64" + le(0xffffffff, 4) + "WAVE" + ds64(0x123456789ull) + chunk("fmt ", plain) + "data" +
	                     le(0xffffffff, 4),
	                 80, true, {16, 1, 2, 44100, 4, 16, 0, 0, false}, true, 0x123456789ull});
	cases.push_back({"RF64: ds64 after fmt, data size 0 in it, as streamed",
	                 "RF64" + le(0xffffffff, 4) + "WAVE" + chunk("fmt ", plain) + ds64(0) + "data" +
	                     le(0xffffffff, 4),
	                 80, true, {16, 1, 2, 44100, 4, 16, 0, 0, false}, false, 0});
	cases.push_back({"RF64: a data size field other than 0xFFFFFFFF stands",
	                 "RF64" + le(0xffffffff, 4) + "WAVE" + ds64(99999) + chunk("fmt ", plain) + chunk("data", "", 777),
	                 80, true, {16, 1, 2, 44100, 4, 16, 0, 0, false}, true, 777});
	cases.push_back({"ds64 of 12 bytes: no data size",
	                 "RF64" + le(0xffffffff, 4) + "WAVE" + chunk("ds64", std::string(12, '\x01')) + chunk("fmt ", plain) +
	                     "data" + le(0xffffffff, 4),
	                 64, true, {16, 1, 2, 44100, 4, 16, 0, 0, false}, false, 0});
	// Without "fmt " the samples run to the end of the input, as before.
	cases.push_back({"no fmt: the data size is not used", "RIFF" + le(0, 4) + "WAVE" + data, 20, false, {}, false, 0});
	cases.push_back({"fmt after data is never read",
	                 "RIFF" + le(0, 4) + "WAVE" + data + chunk("fmt ", plain), 20, false, {}, false, 0});
	std::string cut = "RIFF" + le(0, 4) + "WAVE" + chunk("fmt ", plain);
	cases.push_back({"input ends inside fmt", cut.substr(0, 30), 30, false, {}, false, 0});
	return cases;
}

TEST(PcmpressHeaderWalk, ReadsTheFormatChunkAndTheEndOfTheData)
{
	for (const FormatCase &c : format_cases()) {
		SCOPED_TRACE(c.name);
		Walked walked = walk_bytes(c.input);
		const struct header_state &h = walked.header;
		EXPECT_EQ(h.phase, HEADER_DONE);
		EXPECT_EQ(walked.consumed, c.start);
		EXPECT_EQ(h.offset, c.start);
		ASSERT_EQ(h.format_seen, c.format_seen);
		if (c.format_seen) {
			EXPECT_EQ(h.format.read, c.format.read);
			EXPECT_EQ(h.format.tag, c.format.tag);
			EXPECT_EQ(h.format.channels, c.format.channels);
			EXPECT_EQ(h.format.rate, c.format.rate);
			EXPECT_EQ(h.format.block_align, c.format.block_align);
			EXPECT_EQ(h.format.bits, c.format.bits);
			EXPECT_EQ(h.format.valid_bits, c.format.valid_bits);
			EXPECT_EQ(h.format.subformat, c.format.subformat);
			EXPECT_EQ(h.format.subformat_guid_ok, c.format.subformat_guid_ok);
		}
		EXPECT_EQ(h.data_limited, c.limited);
		EXPECT_EQ(h.data_left, c.data_left);
	}
}

// The reads of samples stop at the end of the data chunk, whatever the
// read size, and a partial read in the middle is counted.
TEST(PcmpressHeaderWalk, SampleReadsStopAtTheEndOfTheData)
{
	struct header_state header = {};
	header.data_limited = true;
	header.data_left = 10000;
	EXPECT_EQ(samples_ask(&header, 4096), 4096u);
	samples_took(&header, 4096);
	samples_took(&header, 3000); // a short read
	EXPECT_EQ(samples_ask(&header, 4092), 2904u);
	samples_took(&header, 2904);
	EXPECT_EQ(samples_ask(&header, 4092), 0u);

	struct header_state unlimited = {};
	samples_took(&unlimited, 4096);
	EXPECT_EQ(samples_ask(&unlimited, 4092), 4092u);
}

// What the walk must find, by a plain reading of the whole file: chunks
// from offset 12, each id, size, body and pad byte, up to "data".
struct Expected {
	uint64_t start = 0;
	bool format_seen = false;
	std::string format_head; // the bytes of the last fmt body read
	bool limited = false;
	uint64_t data_left = 0;
};

Expected plain_reading(const std::string &file)
{
	Expected expected;
	auto field = [&](size_t at, int size) {
		uint64_t value = 0;
		for (int i = size - 1; i >= 0; i--)
			value = value << 8 | (unsigned char)file[at + i];
		return value;
	};
	uint64_t ds64_data = 0;
	size_t at = 12;
	for (;;) {
		if (file.size() < at + 8) {
			expected.start = file.size();
			return expected;
		}
		std::string id = file.substr(at, 4);
		uint64_t size = field(at + 4, 4);
		at += 8;
		if (id == "data") {
			uint64_t bytes = size == 0xffffffff && ds64_data != 0 ? ds64_data : size;
			expected.limited = expected.format_seen && bytes != 0 && bytes != 0xffffffff && bytes != UINT64_MAX;
			expected.data_left = expected.limited ? bytes : 0;
			expected.start = at;
			return expected;
		}
		if (id == "fmt ") {
			size_t head = (size_t)std::min<uint64_t>(size, 40);
			if (file.size() < at + head) {
				expected.start = file.size();
				return expected;
			}
			expected.format_seen = true;
			expected.format_head = file.substr(at, head);
		}
		if (id == "ds64" && size >= 16 && file.size() >= at + 16)
			ds64_data = field(at + 8, 8);
		at += size + (size & 1);
		if (at > file.size()) {
			expected.start = file.size();
			return expected;
		}
	}
}

// RIFF WAVE files of random chunks (fmt of every length up to 48 bytes,
// ds64 of 0 to 28, others, data with sizes 0, 0xFFFFFFFF and others),
// cut anywhere: the walk stops where the plain reading does, with its
// format fields and data size.
TEST(PcmpressHeaderWalk, EveryWaveFileIsWalkedAsItsPlainReading)
{
	std::mt19937 generator(16);
	long limited = 0, formats = 0, compared = 0;
	for (int i = 0; i < 100000; i++) {
		std::string file = (generator() % 2 ? "RIFF" : "RF64") + le(generator(), 4) + "WAVE";
		int chunks = (int)(generator() % 5);
		for (int k = 0; k < chunks; k++) {
			std::string body(generator() % 49, '\0');
			for (char &byte : body)
				byte = (char)(generator() % 4 == 0 ? 0xff : generator());
			switch (generator() % 4) {
			case 0:
				if (body.size() >= 40 && generator() % 2)
					body.replace(26, 14, kGuidTail);
				file += chunk("fmt ", body);
				break;
			case 1:
				body.resize(generator() % 29);
				if (body.size() >= 16 && generator() % 2)
					body.replace(8, 8, le(generator() % 3 == 0 ? 0 : generator(), 8));
				file += chunk("ds64", body);
				break;
			default:
				file += chunk(generator() % 2 ? "LIST" : "JUNK", body);
			}
		}
		static const uint32_t data_sizes[] = {0, 0xffffffff, 1, 4096, 0x6164};
		uint32_t size = generator() % 3 ? data_sizes[generator() % 5] : generator();
		file += "data" + le(size, 4) + std::string(generator() % 9, 's');
		if (generator() % 4 == 0)
			file.resize(generator() % (file.size() + 1));
		if (file.size() < 12)
			continue;

		SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(file.size()) + " bytes");
		Expected expected = plain_reading(file);
		Walked walked = walk_bytes(file);
		const struct header_state &h = walked.header;
		ASSERT_EQ(walked.consumed, expected.start);
		ASSERT_EQ(h.format_seen, expected.format_seen);
		if (h.format_seen) {
			const std::string &head = expected.format_head;
			ASSERT_EQ(h.format.read, head.size());
			auto field = [&](size_t at, int size) -> uint32_t {
				if (head.size() < 16 || (at >= 16 && head.size() < 40))
					return 0;
				uint32_t value = 0;
				for (int b = size - 1; b >= 0; b--)
					value = value << 8 | (unsigned char)head[at + b];
				return value;
			};
			ASSERT_EQ(h.format.tag, field(0, 2));
			ASSERT_EQ(h.format.channels, field(2, 2));
			ASSERT_EQ(h.format.rate, field(4, 4));
			ASSERT_EQ(h.format.block_align, field(12, 2));
			ASSERT_EQ(h.format.bits, field(14, 2));
			ASSERT_EQ(h.format.valid_bits, field(18, 2));
			ASSERT_EQ(h.format.subformat, field(24, 2));
			ASSERT_EQ(h.format.subformat_guid_ok, head.size() >= 40 && head.substr(26, 14) == kGuidTail);
			formats++;
		}
		ASSERT_EQ(h.data_limited, expected.limited);
		ASSERT_EQ(h.data_left, expected.data_left);
		limited += h.data_limited;
		compared++;
	}
	EXPECT_GT(compared, 90000);
	EXPECT_GT(formats, 20000) << "few files with a format chunk";
	EXPECT_GT(limited, 10000) << "few files whose data size holds";
}

} // namespace
