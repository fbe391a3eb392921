// SPDX-License-Identifier: ISC
// pcmpress on WAV in its forms that share the "fmt " chunk (RIFF WAVE,
// RF64, RIFX; Wave64's walk has its own file): the walk over a reader of a
// byte string reads "fmt " and "ds64" and the end of "data" as a plain
// reading of the whole file finds them, and states the sound that the
// format tags' rules (written out here) give, or its refusal; chunks of
// 4 GiB are skipped by reading; the "fmt " fields as wav_format_fields()
// reads them; and which formats, sub-formats and channel masks encode, in
// which layout, and where each masked channel lands in Vorbis's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <cmath>
#include <string>
#include <vector>

#include "pcmpress/containers.h"
#include "pcmpress/convert.h"
#include "pcmpress/layout.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/walk.h"
#include "pcmpress/wav.h"
#include "pcmpress_input.h"
#include "pcmpress_walk.h"
#include "sound_fields.h"
#include "wav.h"
#include "container_files.h"
#include "fixtures.h"
#include "pcmpress_runs.h"
#include "run.h"
#include "tones.h"
#include "audio.h"

namespace {

// ---------------------------------------------------------------------------
// The "fmt " chunk, "ds64" and the end of the samples, walked

// A "fmt " body: the 16 common bytes, then for EXTENSIBLE the extension
// (valid bits, the 5.1 mask, the GUID of `subformat` whose other 14 bytes
// are `tail`).
std::string fmt_body(unsigned tag, unsigned channels, uint32_t rate, unsigned align, unsigned bits,
                     unsigned valid_bits = 0, unsigned subformat = 0, const std::string &tail = kWavPcmGuidTail)
{
	return wav_fmt(false, tag, channels, rate, align, bits, valid_bits, 0x3f, le_bytes(subformat, 2) + tail);
}

struct FormatCase {
	const char *name;
	std::string input;
	uint64_t start;    // where the samples start
	struct wav_stated stated;
	bool limited;
	uint64_t data_left;
};

std::vector<FormatCase> format_cases()
{
	const std::string plain = fmt_body(1, 2, 44100, 4, 16);
	const std::string ext = fmt_body(0xfffe, 6, 48000, 18, 24, 20, 1);
	const std::string data = wav_chunk("data", "", 4000);
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT;
	// 16-bit stereo PCM as "fmt " states it, and as RIFF WAVE takes it
	// without one (no block alignment stated).
	const struct wav_stated pcm = {ENCODABLE, s, false, 2, 44100, 16, 4, 0};
	const struct wav_stated fallback = {ENCODABLE, s, false, 2, 44100, 16, 0, 0};
	const struct wav_stated extensible = {ENCODABLE, s, false, 6, 48000, 24, 18, 0x3f};
	const struct wav_stated unknown = {REFUSED_FORMAT, s, false, 0, 0, 0, 0, 0};
	std::vector<FormatCase> cases;
	cases.push_back({"plain PCM, data of 4000 bytes", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", plain) + data, 44,
	                 pcm, true, 4000});
	cases.push_back({"18-byte fmt with cbSize 0", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", plain + le_bytes(0, 2)) + data,
	                 46, pcm, true, 4000});
	cases.push_back({"extensible, 24-bit container, 20 valid bits",
	                 "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", ext) + data, 68, extensible, true, 4000});
	cases.push_back({"extensible with a foreign GUID",
	                 "RIFF" + le_bytes(0, 4) + "WAVE" +
	                     wav_chunk("fmt ", fmt_body(0xfffe, 2, 8000, 4, 16, 16, 3, std::string(14, 'x'))) + data,
	                 68, unknown, true, 4000});
	// 50 bytes: 40 read, 10 skipped; an odd 41 with its pad byte.
	cases.push_back({"extensible Ambisonic B-format float",
	                 "RIFF" + le_bytes(0, 4) + "WAVE" +
	                     wav_chunk("fmt ", fmt_body(0xfffe, 4, 48000, 16, 32, 32, 3, kWavAmbisonicGuidTail)) + data,
	                 68, {ENCODABLE, f, false, 4, 48000, 32, 16, 0x3f}, true, 4000});
	cases.push_back({"fmt of 50 bytes", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", ext + "0123456789") + data, 78,
	                 extensible, true, 4000});
	cases.push_back({"fmt of 41 bytes and its pad byte", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", ext + "z") + data,
	                 70, extensible, true, 4000});
	cases.push_back({"fmt of 14 bytes", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", plain.substr(0, 14)) + data, 42,
	                 unknown, true, 4000});
	cases.push_back({"empty fmt", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", "") + data, 28, unknown, true, 4000});
	cases.push_back({"a second fmt replaces the first",
	                 "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", ext) + wav_chunk("fmt ", plain) + data, 92, pcm, true,
	                 4000});
	cases.push_back({"data size 0, as streamed", "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", plain) + wav_chunk("data", "", 0),
	                 44, pcm, false, 0});
	cases.push_back({"data size 0xFFFFFFFF without ds64",
	                 "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", plain) + "data" + le_bytes(0xffffffff, 4), 44, pcm,
	                 false, 0});
	cases.push_back({"RF64: the data size from ds64",
	                 "RF64" + le_bytes(0xffffffff, 4) + "WAVE" + wav_ds64(0x123456789ull) + wav_chunk("fmt ", plain) + "data" +
	                     le_bytes(0xffffffff, 4),
	                 80, pcm, true, 0x123456789ull});
	cases.push_back({"RF64: ds64 after fmt, data size 0 in it, as streamed",
	                 "RF64" + le_bytes(0xffffffff, 4) + "WAVE" + wav_chunk("fmt ", plain) + wav_ds64(0) + "data" +
	                     le_bytes(0xffffffff, 4),
	                 80, pcm, false, 0});
	cases.push_back({"RF64: a data size field other than 0xFFFFFFFF stands",
	                 "RF64" + le_bytes(0xffffffff, 4) + "WAVE" + wav_ds64(99999) + wav_chunk("fmt ", plain) + wav_chunk("data", "", 777),
	                 80, pcm, true, 777});
	cases.push_back({"ds64 of 12 bytes: no data size",
	                 "RF64" + le_bytes(0xffffffff, 4) + "WAVE" + wav_chunk("ds64", std::string(12, '\x01')) + wav_chunk("fmt ", plain) +
	                     "data" + le_bytes(0xffffffff, 4),
	                 64, pcm, false, 0});
	// Without "fmt " the samples run to the end of the input, as before.
	cases.push_back({"no fmt: the data size is not used", "RIFF" + le_bytes(0, 4) + "WAVE" + data, 20, fallback, false, 0});
	cases.push_back({"fmt after data is never read",
	                 "RIFF" + le_bytes(0, 4) + "WAVE" + data + wav_chunk("fmt ", plain), 20, fallback, false, 0});
	std::string cut = "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", plain);
	cases.push_back({"input ends inside fmt", cut.substr(0, 30), 30, fallback, false, 0});
	return cases;
}

TEST(PcmpressHeaderWalk, ReadsTheFormatChunkAndTheEndOfTheData)
{
	for (const FormatCase &c : format_cases()) {
		SCOPED_TRACE(c.name);
		Walked walked = walk(c.input);
		EXPECT_EQ(walked.kind, INPUT_WAV);
		EXPECT_EQ(walked.taken, c.start);
		EXPECT_TRUE(walked.rest == c.input.substr((size_t)c.start));
		expect_wav_stated(walked.outcome, walked.sound, c.stated);
		EXPECT_EQ(walked.sound.limited, c.limited);
		EXPECT_EQ(walked.sound.data_bytes, c.data_left);
	}
}

// The "fmt " bodies of the walks above and of the other WAV forms below as
// wav_format_fields() reads them, `count` bytes of each (as the walk reads
// at most 40): every field, and how many bytes it had.
struct FmtFieldsCase {
	const char *name;
	std::string body;
	bool big_endian;
	struct wav_format format;
};

std::vector<FmtFieldsCase> fmt_fields_cases();

TEST(PcmpressFormatFields, WavFmtBodies)
{
	for (const FmtFieldsCase &c : fmt_fields_cases()) {
		SCOPED_TRACE(c.name);
		size_t count = c.body.size() < wav_format_read ? c.body.size() : wav_format_read;
		expect_wav_format(wav_format_fields((const unsigned char *)c.body.data(), count, c.big_endian), c.format);
	}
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
	auto field = [&](size_t at, int size) { return le_at(file, at, size); };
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
	long limited = 0, formats = 0, stated = 0, compared = 0;
	for (int i = 0; i < 100000; i++) {
		std::string file = (generator() % 2 ? "RIFF" : "RF64") + le_bytes(generator(), 4) + "WAVE";
		int chunks = (int)(generator() % 5);
		for (int k = 0; k < chunks; k++) {
			std::string body(generator() % 49, '\0');
			for (char &byte : body)
				byte = (char)(generator() % 4 == 0 ? 0xff : generator());
			switch (generator() % 4) {
			case 0: {
				// A tag the walk takes, at times; a sub-format code it takes.
				static const unsigned tags[] = {1, 3, 6, 7, 0xfffe};
				if (body.size() >= 2 && generator() % 2)
					body.replace(0, 2, le_bytes(tags[generator() % 5], 2));
				if (body.size() >= 26 && generator() % 2)
					body.replace(24, 2, le_bytes(tags[generator() % 4], 2));
				if (body.size() >= 40 && generator() % 2)
					body.replace(26, 14, generator() % 3 ? kWavPcmGuidTail : kWavAmbisonicGuidTail);
				file += wav_chunk("fmt ", body);
				break;
			}
			case 1:
				body.resize(generator() % 29);
				if (body.size() >= 16 && generator() % 2)
					body.replace(8, 8, le_bytes(generator() % 3 == 0 ? 0 : generator(), 8));
				file += wav_chunk("ds64", body);
				break;
			default:
				file += wav_chunk(generator() % 2 ? "LIST" : "JUNK", body);
			}
		}
		static const uint32_t data_sizes[] = {0, 0xffffffff, 1, 4096, 0x6164};
		uint32_t size = generator() % 3 ? data_sizes[generator() % 5] : generator();
		file += "data" + le_bytes(size, 4) + std::string(generator() % 9, 's');
		if (generator() % 4 == 0)
			file.resize(generator() % (file.size() + 1));
		if (file.size() < 12)
			continue;

		SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(file.size()) + " bytes");
		Expected expected = plain_reading(file);
		Walked walked = walk(file);
		ASSERT_EQ(walked.kind, INPUT_WAV);
		ASSERT_EQ(walked.taken, expected.start);
		ASSERT_TRUE(walked.rest == file.substr((size_t)expected.start));
		const struct sound_format &sound = walked.sound;
		if (!expected.format_seen) {
			// RIFF WAVE without "fmt ": 16-bit stereo at 44,100 Hz.
			ASSERT_EQ(walked.outcome, ENCODABLE);
			ASSERT_EQ(sound.coding, CODING_SIGNED);
			ASSERT_FALSE(sound.big_endian);
			ASSERT_EQ(sound.channels, 2u);
			ASSERT_EQ(sound.rate, 44100u);
			ASSERT_EQ(sound.bits, 16u);
			ASSERT_EQ(sound.frame_bytes, 0u);
			ASSERT_EQ(sound.channel_mask, 0u);
		} else {
			const std::string &head = expected.format_head;
			auto field = [&](size_t at, int size) -> uint32_t {
				if (head.size() < 16 || (at >= 16 && head.size() < 40))
					return 0;
				return (uint32_t)le_at(head, at, size);
			};
			bool guid_ok = head.size() >= 40 && head.substr(26, 14) == kWavPcmGuidTail;
			bool ambisonic = head.size() >= 40 && head.substr(26, 14) == kWavAmbisonicGuidTail;
			// The body as the field reader reads it, every field.
			struct wav_format format = wav_format_fields((const unsigned char *)head.data(), head.size(), false);
			ASSERT_TRUE(format.present);
			ASSERT_EQ(format.read, head.size());
			ASSERT_EQ(format.tag, field(0, 2));
			ASSERT_EQ(format.channels, field(2, 2));
			ASSERT_EQ(format.rate, field(4, 4));
			ASSERT_EQ(format.block_align, field(12, 2));
			ASSERT_EQ(format.bits, field(14, 2));
			ASSERT_EQ(format.valid_bits, field(18, 2));
			ASSERT_EQ(format.subformat, field(24, 2));
			ASSERT_EQ(format.channel_mask, field(20, 4));
			ASSERT_EQ(format.subformat_guid_ok, guid_ok);
			ASSERT_EQ(format.subformat_ambisonic, ambisonic);

			// What the walk states of those fields: the rules of the format
			// tags, written out here from the plain reading.
			uint32_t tag = field(0, 2), bits = field(14, 2), code = tag;
			enum outcome outcome = ENCODABLE;
			if (head.size() < 16) {
				outcome = REFUSED_FORMAT;
			} else if (tag == 0xfffe) {
				code = field(24, 2);
				if (head.size() < 40 || !(guid_ok || ambisonic) || (ambisonic && code != 1 && code != 3))
					outcome = REFUSED_FORMAT;
				else if (bits % 8 != 0 || field(18, 2) > bits)
					outcome = REFUSED_SIZE;
			}
			const enum sound_coding codings[8] = {CODING_COMPRESSED, bits <= 8 ? CODING_UNSIGNED : CODING_SIGNED,
			                                      CODING_COMPRESSED,  CODING_FLOAT,
			                                      CODING_COMPRESSED,  CODING_COMPRESSED,
			                                      CODING_ALAW,        CODING_MULAW};
			if (outcome == ENCODABLE && (code >= 8 || codings[code] == CODING_COMPRESSED))
				outcome = REFUSED_FORMAT;
			ASSERT_EQ(walked.outcome, outcome);
			if (outcome == ENCODABLE) {
				ASSERT_EQ(sound.coding, codings[code]);
				ASSERT_FALSE(sound.big_endian);
				ASSERT_EQ(sound.channels, field(2, 2));
				ASSERT_EQ(sound.rate, field(4, 4));
				ASSERT_EQ(sound.bits, bits);
				ASSERT_EQ(sound.frame_bytes, field(12, 2));
				ASSERT_EQ(sound.channel_mask, tag == 0xfffe ? field(20, 4) : 0u);
				stated++;
			}
			formats++;
		}
		ASSERT_EQ(walked.sound.limited, expected.limited);
		ASSERT_EQ(walked.sound.data_bytes, expected.data_left);
		limited += walked.sound.limited;
		compared++;
	}
	EXPECT_GT(compared, 90000);
	EXPECT_GT(formats, 20000) << "few files with a format chunk";
	EXPECT_GT(stated, 1000) << "few format chunks that the walk takes";
	EXPECT_GT(limited, 10000) << "few files whose data size holds";
}

std::string chunk_header(const char *id, uint32_t size)
{
	std::string bytes = id;
	for (int shift = 0; shift < 32; shift += 8)
		bytes.push_back((char)(size >> shift & 0xff));
	return bytes;
}

// A chunk of 0xFFFFFFFF bytes and its pad byte, 4 GiB skipped by reads no
// longer than the reader's room, then an empty chunk and the samples behind "data". The size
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

	Walked walked = walk_sparse(input);
	EXPECT_EQ(walked.kind, INPUT_WAV);
	EXPECT_EQ(walked.taken, data + 8);
	EXPECT_LE(input.largest, reader_room);
	EXPECT_GT(input.reads, 0xffffffffull / input.largest);

	// The same file cut in the middle of the first chunk: no samples, and
	// the walk ends at the end of the input.
	SparseInput cut;
	cut.length = body + 123456789;
	cut.pieces = input.pieces;
	walked = walk_sparse(cut);
	EXPECT_EQ(walked.taken, cut.length);
}

std::vector<FmtFieldsCase> fmt_fields_cases()
{
	const std::string plain = fmt_body(1, 2, 44100, 4, 16);
	const std::string ext = fmt_body(0xfffe, 6, 48000, 18, 24, 20, 1);
	const struct wav_format pcm = {true, 16, 1, 2, 44100, 4, 16, 0, 0, false, false, 0};
	const struct wav_format extensible = {true, 40, 0xfffe, 6, 48000, 18, 24, 20, 1, true, false, 0x3f};
	const std::string sox_guid = wav_fmt_of(true, 0xfffe, 2, 44100, 4, 16, 0x3).substr(0, 24);
	return {
	    {"plain PCM", plain, false, pcm},
	    {"18-byte fmt with cbSize 0", plain + le_bytes(0, 2), false, {true, 18, 1, 2, 44100, 4, 16, 0, 0, false, false, 0}},
	    {"extensible, 24-bit container, 20 valid bits", ext, false, extensible},
	    {"extensible with a foreign GUID", fmt_body(0xfffe, 2, 8000, 4, 16, 16, 3, std::string(14, 'x')), false,
	     {true, 40, 0xfffe, 2, 8000, 4, 16, 16, 3, false, false, 0x3f}},
	    {"extensible Ambisonic B-format float", fmt_body(0xfffe, 4, 48000, 16, 32, 32, 3, kWavAmbisonicGuidTail), false,
	     {true, 40, 0xfffe, 4, 48000, 16, 32, 32, 3, false, true, 0x3f}},
	    {"fmt of 50 bytes", ext + "0123456789", false, extensible},
	    {"fmt of 41 bytes", ext + "z", false, extensible},
	    {"fmt of 14 bytes", plain.substr(0, 14), false, {true, 14, 0, 0, 0, 0, 0, 0, 0, false, false, 0}},
	    {"empty fmt", "", false, {true, 0, 0, 0, 0, 0, 0, 0, 0, false, false, 0}},
	    {"RIFX 16-bit stereo", wav_fmt_of(true, 1, 2, 44100, 4, 16), true, pcm},
	    {"RIFX extensible 24-bit 5.1", wav_fmt_of(true, 0xfffe, 6, 48000, 18, 24, 0x3f), true,
	     {true, 40, 0xfffe, 6, 48000, 18, 24, 24, 1, true, false, 0x3f}},
	    {"RIFX extensible GUID as sox writes it", sox_guid + be_bytes(1, 2) + kWavPcmGuidTail, true,
	     {true, 40, 0xfffe, 2, 44100, 4, 16, 16, 1, true, false, 0x3}},
	    {"RIFX Ambisonic GUID as sox writes it",
	     wav_fmt_of(true, 0xfffe, 4, 48000, 16, 32, 0).substr(0, 24) + be_bytes(3, 2) + kWavAmbisonicGuidTail, true,
	     {true, 40, 0xfffe, 4, 48000, 16, 32, 32, 3, false, true, 0}},
	    {"RIFX GUID stored wholly as in WAV: its code read big-endian", sox_guid + le_bytes(1, 2) + kWavPcmGuidTail, true,
	     {true, 40, 0xfffe, 2, 44100, 4, 16, 16, 0x100, true, false, 0x3}},
	    {"RIFX GUID of another kind", sox_guid + be_bytes(1, 2) + std::string(14, 'g'), true,
	     {true, 40, 0xfffe, 2, 44100, 4, 16, 16, 1, false, false, 0x3}},
	    {"RIFX Ambisonic B-format PCM", wav_fmt_of(true, 0xfffe, 4, 48000, 8, 16, 0, 1, true), true,
	     {true, 40, 0xfffe, 4, 48000, 8, 16, 16, 1, false, true, 0}},
	    {"RIFX float", wav_fmt_of(true, 3, 1, 8000, 4, 32), true, {true, 16, 3, 1, 8000, 4, 32, 0, 0, false, false, 0}},
	    {"WAV extensible 5.1 with side speakers", wav_fmt_of(false, 0xfffe, 6, 44100, 12, 16, 0x60f), false,
	     {true, 40, 0xfffe, 6, 44100, 12, 16, 16, 1, true, false, 0x60f}},
	    {"WAV Ambisonic B-format of code 6", wav_fmt_of(false, 0xfffe, 1, 8000, 1, 8, 0, 6, true), false,
	     {true, 40, 0xfffe, 1, 8000, 1, 8, 8, 6, false, true, 0}},
	    {"Wave64 16-bit stereo", wav_fmt_of(false, 1, 2, 44100, 4, 16), false, pcm},
	    {"Wave64 fmt of 18 bytes", wav_fmt_of(false, 1, 2, 44100, 4, 16) + le_bytes(0, 2), false,
	     {true, 18, 1, 2, 44100, 4, 16, 0, 0, false, false, 0}},
	    {"Wave64 extensible 7.1, 24 bits", wav_fmt_of(false, 0xfffe, 8, 48000, 24, 24, 0x63f), false,
	     {true, 40, 0xfffe, 8, 48000, 24, 24, 24, 1, true, false, 0x63f}},
	    {"Wave64 64-bit float", wav_fmt_of(false, 3, 1, 96000, 8, 64), false,
	     {true, 16, 3, 1, 96000, 8, 64, 0, 0, false, false, 0}},
	};
}

// ---------------------------------------------------------------------------
// The samples that a "fmt " chunk states, encoded or refused

struct LayoutCase {
	const char *name;
	struct wav_format format;
	enum outcome refusal; // ENCODABLE: encoded with the layout below
	enum sample_type type;
	size_t frame_bytes;
};

// A format chunk read whole: 16 bytes, or 40 for EXTENSIBLE.
struct wav_format fmt(unsigned tag, unsigned channels, uint32_t rate, unsigned align, unsigned bits,
                      unsigned valid = 0, unsigned subformat = 0, bool guid_ok = true)
{
	struct wav_format format = {};
	format.present = true;
	format.read = tag == 0xfffe ? 40 : 16;
	format.tag = (uint16_t)tag;
	format.channels = (uint16_t)channels;
	format.rate = rate;
	format.block_align = (uint16_t)align;
	format.bits = (uint16_t)bits;
	format.valid_bits = (uint16_t)valid;
	format.subformat = (uint16_t)subformat;
	format.subformat_guid_ok = tag == 0xfffe && guid_ok;
	return format;
}

struct wav_format cut(struct wav_format format, uint32_t read)
{
	format.read = read;
	return format;
}

// The layout of the samples that the "fmt " fields of a file of `kind` (a
// WAV form) state, as the WAV walk makes it: wav_sound, big-endian for RIFX
// alone, then layout_of.
enum outcome wav_layout(enum input_kind kind, const struct wav_format *format, struct sample_layout *layout)
{
	*layout = layout_default;
	struct sound_format sound = {};
	enum outcome refusal = wav_sound(format, kind == INPUT_RIFX, &sound);
	if (refusal != ENCODABLE)
		return refusal;
	return layout_of(&sound, layout);
}

const LayoutCase kLayoutCases[] = {
    {"16-bit stereo PCM", fmt(1, 2, 44100, 4, 16), ENCODABLE, SAMPLE_S16, 4},
    {"8-bit mono PCM", fmt(1, 1, 8000, 1, 8), ENCODABLE, SAMPLE_U8, 1},
    {"12-bit PCM in 2 bytes", fmt(1, 1, 8000, 2, 12), ENCODABLE, SAMPLE_S16, 2},
    {"24-bit 5.1 PCM", fmt(1, 6, 48000, 18, 24), ENCODABLE, SAMPLE_S24, 18},
    {"20-bit PCM in 3 bytes", fmt(1, 2, 96000, 6, 20), ENCODABLE, SAMPLE_S24, 6},
    {"32-bit PCM", fmt(1, 2, 44100, 8, 32), ENCODABLE, SAMPLE_S32, 8},
    {"32-bit float", fmt(3, 2, 44100, 8, 32), ENCODABLE, SAMPLE_F32, 8},
    {"64-bit float", fmt(3, 1, 22050, 8, 64), ENCODABLE, SAMPLE_F64, 8},
    {"A-law", fmt(6, 1, 8000, 1, 8), ENCODABLE, SAMPLE_ALAW, 1},
    {"mu-law", fmt(7, 2, 8000, 2, 8), ENCODABLE, SAMPLE_MULAW, 2},
    {"extensible 16-bit stereo", fmt(0xfffe, 2, 44100, 4, 16, 16, 1), ENCODABLE, SAMPLE_S16, 4},
    {"extensible 24 of 32 bits", fmt(0xfffe, 3, 48000, 12, 32, 24, 1), ENCODABLE, SAMPLE_S32, 12},
    {"extensible float", fmt(0xfffe, 8, 48000, 32, 32, 32, 3), ENCODABLE, SAMPLE_F32, 32},
    {"extensible mu-law", fmt(0xfffe, 1, 8000, 1, 8, 8, 7), ENCODABLE, SAMPLE_MULAW, 1},
    {"255 channels of 64-bit float", fmt(3, 255, 8000, 2040, 64), ENCODABLE, SAMPLE_F64, 2040},
    {"MS ADPCM", fmt(2, 2, 44100, 2048, 4), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"IMA ADPCM", fmt(0x11, 1, 8000, 256, 4), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"GSM 6.10", fmt(0x31, 1, 8000, 65, 0), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"MPEG layer 3", fmt(0x55, 2, 44100, 1, 0), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"tag 0", fmt(0, 2, 44100, 4, 16), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"extensible ADPCM", fmt(0xfffe, 2, 44100, 4, 16, 16, 2), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"extensible of a foreign GUID", fmt(0xfffe, 2, 44100, 4, 16, 16, 1, false), REFUSED_FORMAT,
     SAMPLE_S16, 0},
    {"extensible cut to 39 bytes", cut(fmt(0xfffe, 2, 44100, 4, 16, 16, 1), 39), REFUSED_FORMAT,
     SAMPLE_S16, 0},
    {"fmt of 15 bytes", cut(fmt(1, 2, 44100, 4, 16), 15), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"PCM of 0 bits", fmt(1, 2, 44100, 4, 0), REFUSED_SIZE, SAMPLE_S16, 0},
    {"PCM of 40 bits", fmt(1, 2, 44100, 10, 40), REFUSED_SIZE, SAMPLE_S16, 0},
    {"float of 16 bits", fmt(3, 2, 44100, 4, 16), REFUSED_SIZE, SAMPLE_S16, 0},
    {"A-law of 16 bits", fmt(6, 1, 8000, 2, 16), REFUSED_SIZE, SAMPLE_S16, 0},
    {"extensible container of 20 bits", fmt(0xfffe, 2, 44100, 6, 20, 20, 1), REFUSED_SIZE,
     SAMPLE_S16, 0},
    {"extensible valid bits beyond the container", fmt(0xfffe, 2, 44100, 4, 16, 24, 1),
     REFUSED_SIZE, SAMPLE_S16, 0},
    {"0 channels", fmt(1, 0, 44100, 0, 16), REFUSED_NO_CHANNELS, SAMPLE_S16, 0},
    {"rate 0", fmt(1, 2, 0, 4, 16), REFUSED_NO_CHANNELS, SAMPLE_S16, 0},
    {"256 channels", fmt(1, 256, 44100, 512, 16), REFUSED_CHANNELS, SAMPLE_S16, 0},
    {"65535 channels", fmt(3, 65535, 44100, 65532, 64), REFUSED_CHANNELS, SAMPLE_S16, 0},
    {"rate of 2^32 - 1, left to the encoder set-up", fmt(1, 2, 0xffffffffu, 4, 16), ENCODABLE, SAMPLE_S16,
     4},
    {"block align 2 short", fmt(1, 2, 44100, 2, 16), REFUSED_BLOCK_ALIGN, SAMPLE_S16, 0},
    {"block align padded to 8", fmt(1, 3, 44100, 8, 16), REFUSED_BLOCK_ALIGN, SAMPLE_S16, 0},
    // Some old tools wrote 0: the frame size is what the other fields make.
    {"block align 0", fmt(3, 1, 44100, 0, 32), ENCODABLE, SAMPLE_F32, 4},
    {"block align 0 of 24-bit 5.1", fmt(1, 6, 48000, 0, 24), ENCODABLE, SAMPLE_S24, 18},
    {"block align 8 for mono float", fmt(3, 1, 44100, 8, 32), REFUSED_BLOCK_ALIGN, SAMPLE_S16, 0},
};

TEST(PcmpressSamples, FormatsEncodedAndRefused)
{
	for (const LayoutCase &c : kLayoutCases) {
		SCOPED_TRACE(c.name);
		struct sample_layout layout;
		EXPECT_EQ(wav_layout(INPUT_WAV, &c.format, &layout), c.refusal);
		if (c.refusal != ENCODABLE)
			continue;
		EXPECT_EQ(layout.type, c.type);
		EXPECT_EQ(layout.channels, c.format.channels);
		EXPECT_EQ(layout.rate, c.format.rate);
		EXPECT_EQ(layout.frame_bytes, c.frame_bytes);
		EXPECT_EQ(layout.sample_bytes * layout.channels, c.frame_bytes);
	}
}

TEST(PcmpressSamples, WithoutAFormatChunkSixteenBitStereoAt44100)
{
	// A "fmt " chunk of tag 2 in the file, but after "data": not read.
	const std::string samples(8, '\x11');
	std::string rest = "WAVE" + riff_chunk("LIST", "INFO") + riff_chunk("data", samples) +
	                   riff_chunk("fmt ", wav_format_body(2, 1, 8000, 256, 4));
	StringInput input;
	input.bytes = "RIFF" + le_bytes(rest.size(), 4) + rest;
	struct reader in = string_reader(input);
	ASSERT_EQ(recognise(&in), INPUT_WAV);
	struct walk walk = {};
	ASSERT_EQ(wav_walk(&in, INPUT_WAV, &walk), ENCODABLE);
	// No format stated: no block alignment, no speakers, no end of the samples.
	const struct sound_format &sound = walk.sound;
	EXPECT_EQ(sound.coding, CODING_SIGNED);
	EXPECT_FALSE(sound.big_endian);
	EXPECT_EQ(sound.channels, 2u);
	EXPECT_EQ(sound.rate, 44100u);
	EXPECT_EQ(sound.bits, 16u);
	EXPECT_EQ(sound.frame_bytes, 0u);
	EXPECT_EQ(sound.channel_mask, 0u);
	EXPECT_FALSE(sound.limited);
	EXPECT_EQ(in.taken, input.bytes.find(samples));
	struct sample_layout layout;
	EXPECT_EQ(layout_of(&sound, &layout), ENCODABLE);
	EXPECT_EQ(layout.type, SAMPLE_S16);
	EXPECT_EQ(layout.channels, 2);
	EXPECT_EQ(layout.rate, 44100u);
	EXPECT_EQ(layout.frame_bytes, 4u);
}

// ---------------------------------------------------------------------------
// RIFX, Ambisonic sub-formats and channel masks

struct wav_format ambisonic(struct wav_format format)
{
	format.subformat_guid_ok = false;
	format.subformat_ambisonic = true;
	return format;
}

struct wav_format masked(struct wav_format format, uint32_t mask)
{
	format.channel_mask = mask;
	return format;
}

int speakers(uint32_t mask)
{
	int count = 0;
	for (; mask != 0; mask >>= 1)
		count += mask & 1;
	return count;
}

struct WavRuleCase {
	const char *name;
	enum input_kind kind;
	struct wav_format format;
	enum outcome refusal;
	enum sample_type type;
	size_t frame_bytes;
	uint32_t channel_mask; // the layout's
};

const WavRuleCase kWavRuleCases[] = {
    {"RIFX 8-bit, unsigned as in WAV", INPUT_RIFX, fmt(1, 1, 8000, 1, 8), ENCODABLE, SAMPLE_U8, 1, 0},
    {"RIFX 12-bit", INPUT_RIFX, fmt(1, 1, 8000, 2, 12), ENCODABLE, SAMPLE_S16BE, 2, 0},
    {"RIFX 16-bit stereo", INPUT_RIFX, fmt(1, 2, 44100, 4, 16), ENCODABLE, SAMPLE_S16BE, 4, 0},
    {"RIFX 24-bit", INPUT_RIFX, fmt(1, 2, 48000, 6, 24), ENCODABLE, SAMPLE_S24BE, 6, 0},
    {"RIFX 32-bit", INPUT_RIFX, fmt(1, 1, 48000, 4, 32), ENCODABLE, SAMPLE_S32BE, 4, 0},
    {"RIFX float", INPUT_RIFX, fmt(3, 2, 44100, 8, 32), ENCODABLE, SAMPLE_F32BE, 8, 0},
    {"RIFX double", INPUT_RIFX, fmt(3, 1, 44100, 8, 64), ENCODABLE, SAMPLE_F64BE, 8, 0},
    {"RIFX A-law", INPUT_RIFX, fmt(6, 1, 8000, 1, 8), ENCODABLE, SAMPLE_ALAW, 1, 0},
    {"RIFX mu-law", INPUT_RIFX, fmt(7, 1, 8000, 1, 8), ENCODABLE, SAMPLE_MULAW, 1, 0},
    {"RIFX extensible 24 of 32 bits", INPUT_RIFX, fmt(0xfffe, 2, 48000, 8, 32, 24, 1), ENCODABLE,
     SAMPLE_S32BE, 8, 0},
    {"RIFX ADPCM", INPUT_RIFX, fmt(2, 2, 44100, 2048, 4), REFUSED_FORMAT, SAMPLE_S16, 0, 0},
    {"Wave64 16-bit, little-endian", INPUT_WAVE64, fmt(1, 2, 44100, 4, 16), ENCODABLE, SAMPLE_S16, 4, 0},
    {"Wave64 float", INPUT_WAVE64, fmt(3, 2, 44100, 8, 32), ENCODABLE, SAMPLE_F32, 8, 0},
    {"Ambisonic PCM", INPUT_WAV, ambisonic(fmt(0xfffe, 4, 48000, 8, 16, 16, 1)), ENCODABLE, SAMPLE_S16,
     8, 0},
    {"Ambisonic float", INPUT_WAV, ambisonic(fmt(0xfffe, 4, 48000, 16, 32, 32, 3)), ENCODABLE,
     SAMPLE_F32, 16, 0},
    {"Ambisonic float in RIFX", INPUT_RIFX, ambisonic(fmt(0xfffe, 4, 48000, 16, 32, 32, 3)), ENCODABLE,
     SAMPLE_F32BE, 16, 0},
    {"Ambisonic A-law", INPUT_WAV, ambisonic(fmt(0xfffe, 1, 8000, 1, 8, 8, 6)), REFUSED_FORMAT,
     SAMPLE_S16, 0, 0},
    {"Ambisonic mu-law", INPUT_WAV, ambisonic(fmt(0xfffe, 1, 8000, 1, 8, 8, 7)), REFUSED_FORMAT,
     SAMPLE_S16, 0, 0},
    {"Ambisonic ADPCM", INPUT_WAV, ambisonic(fmt(0xfffe, 1, 8000, 1, 4, 4, 2)), REFUSED_FORMAT,
     SAMPLE_S16, 0, 0},
    {"Ambisonic of 20 bits", INPUT_WAV, ambisonic(fmt(0xfffe, 4, 48000, 12, 20, 20, 1)),
     REFUSED_SIZE, SAMPLE_S16, 0, 0},
    // Masks that name another count of speakers than channels, or none:
    // WAV's default order.
    {"mask 0", INPUT_WAV, masked(fmt(0xfffe, 6, 48000, 12, 16, 16, 1), 0), ENCODABLE, SAMPLE_S16, 12, 0},
    {"5.1 mask on 2 channels", INPUT_WAV, masked(fmt(0xfffe, 2, 48000, 4, 16, 16, 1), 0x3f), ENCODABLE,
     SAMPLE_S16, 4, 0},
    {"stereo mask on 6 channels", INPUT_WAV, masked(fmt(0xfffe, 6, 48000, 12, 16, 16, 1), 0x3),
     ENCODABLE, SAMPLE_S16, 12, 0},
    {"2.1 mask on 2 channels", INPUT_WAV, masked(fmt(0xfffe, 2, 48000, 4, 16, 16, 1), 0xb), ENCODABLE,
     SAMPLE_S16, 4, 0},
    {"4.0 mask on 3 channels", INPUT_WAV, masked(fmt(0xfffe, 3, 48000, 6, 16, 16, 1), 0x107),
     ENCODABLE, SAMPLE_S16, 6, 0},
    {"centre mask on mono", INPUT_WAV, masked(fmt(0xfffe, 1, 48000, 2, 16, 16, 1), 0x4), ENCODABLE,
     SAMPLE_S16, 2, 0},
    {"front left mask on mono", INPUT_WAV, masked(fmt(0xfffe, 1, 48000, 2, 16, 16, 1), 0x2), ENCODABLE,
     SAMPLE_S16, 2, 0},
    {"9 speakers on 9 channels", INPUT_WAV, masked(fmt(0xfffe, 9, 48000, 18, 16, 16, 1), 0x1ff),
     ENCODABLE, SAMPLE_S16, 18, 0},
    {"4.0 mask beside a plain PCM tag", INPUT_WAV, masked(fmt(1, 4, 48000, 8, 16), 0x107), ENCODABLE,
     SAMPLE_S16, 8, 0},
    {"RIFX 5.1 mask", INPUT_RIFX, masked(fmt(0xfffe, 6, 48000, 12, 16, 16, 1), 0x3f), ENCODABLE,
     SAMPLE_S16BE, 12, 0x3f},
    {"RIFX 2.1 mask", INPUT_RIFX, masked(fmt(0xfffe, 3, 48000, 6, 16, 16, 1), 0xb), REFUSED_CHANNEL_MASK,
     SAMPLE_S16, 0, 0},
    {"mask checked after the block alignment", INPUT_WAV, masked(fmt(0xfffe, 3, 48000, 8, 16, 16, 1), 0xb),
     REFUSED_BLOCK_ALIGN, SAMPLE_S16, 0, 0},
};

TEST(PcmpressSamples, RifxAmbisonicAndMaskRules)
{
	for (const WavRuleCase &c : kWavRuleCases) {
		SCOPED_TRACE(c.name);
		struct sample_layout layout;
		ASSERT_EQ(wav_layout(c.kind, &c.format, &layout), c.refusal);
		if (c.refusal != ENCODABLE)
			continue;
		EXPECT_EQ(layout.type, c.type);
		EXPECT_EQ(layout.channels, c.format.channels);
		EXPECT_EQ(layout.rate, c.format.rate);
		EXPECT_EQ(layout.frame_bytes, c.frame_bytes);
		EXPECT_EQ(layout.channel_mask, c.channel_mask);
	}
}

// The WAV speaker masks of one speaker a channel (2 to 8): those whose
// speakers each have a place in Vorbis's order for that count are taken as
// the frame's order, the others refused.
TEST(PcmpressSamples, SpeakerMasksTakenOrRefused)
{
	const uint32_t fitting[] = {0x3, 0x7, 0x33, 0x603, 0x37, 0x607, 0x3f, 0x60f, 0x70f, 0x13f, 0x63f};
	const uint32_t refused[] = {
	    0xb,   // 2.1: LFE and no centre
	    0x107, // 4.0: back centre
	    0x137, // 6.0: back centre, no LFE
	    0xf,   // 3.1
	    0x3b,  // 4.1
	    0x6,   // front right and centre
	    0x30,  // a back pair alone
	    0x600, // a side pair alone
	    0x637, // 7.0 of back and side pairs: two speakers for one place
	    0x633, // 6 channels without a centre
	    0xff,  // 7.1 of front left and right of centre
	    0x1007, 0x80000003,
	};
	for (uint32_t mask : fitting) {
		SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << mask);
		int channels = speakers(mask);
		struct wav_format format = masked(fmt(0xfffe, channels, 48000, 2 * channels, 16, 16, 1), mask);
		struct sample_layout layout;
		ASSERT_EQ(wav_layout(INPUT_WAV, &format, &layout), ENCODABLE);
		EXPECT_EQ(layout.channel_mask, mask);
		EXPECT_EQ(layout.channels, channels);
	}
	for (uint32_t mask : refused) {
		SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << mask);
		int channels = speakers(mask);
		struct wav_format format = masked(fmt(0xfffe, channels, 48000, 2 * channels, 16, 16, 1), mask);
		struct sample_layout layout;
		EXPECT_EQ(wav_layout(INPUT_WAVE64, &format, &layout), REFUSED_CHANNEL_MASK);
	}
}

// The names of WAV's speaker mask bits, lowest first.
const char *const kSpeakerNames[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR"};

struct MaskOrderCase {
	uint32_t mask;
	std::vector<std::string> vorbis; // the speakers in the Vorbis stream's order
};

// With a mask, the frame holds one channel a speaker in the order of their
// bits; each must land at its speaker's place in Vorbis's order, a back pair
// where the order has a side pair and the other way round.
TEST(PcmpressSamples, MaskedChannelsLandInTheirVorbisPlaces)
{
	const MaskOrderCase cases[] = {
	    {0x13f, {"FL", "FC", "FR", "BL", "BR", "BC", "LFE"}},
	    {0x70f, {"FL", "FC", "FR", "SL", "SR", "BC", "LFE"}},
	    {0x63f, {"FL", "FC", "FR", "SL", "SR", "BL", "BR", "LFE"}},
	    {0x60f, {"FL", "FC", "FR", "SL", "SR", "LFE"}},
	    {0x3f, {"FL", "FC", "FR", "BL", "BR", "LFE"}},
	    {0x607, {"FL", "FC", "FR", "SL", "SR"}},
	    {0x37, {"FL", "FC", "FR", "BL", "BR"}},
	    {0x603, {"FL", "FR", "SL", "SR"}},
	    {0x33, {"FL", "FR", "BL", "BR"}},
	    {0x7, {"FL", "FC", "FR"}},
	    {0x3, {"FL", "FR"}},
	};
	for (const MaskOrderCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
		std::vector<std::string> frame_names;
		for (int bit = 0; bit < 11; bit++)
			if (c.mask >> bit & 1)
				frame_names.push_back(kSpeakerNames[bit]);
		int channels = (int)frame_names.size();
		ASSERT_EQ(channels, (int)c.vorbis.size());

		struct wav_format format = masked(fmt(0xfffe, channels, 48000, 2 * channels, 16, 16, 1), c.mask);
		struct sample_layout layout;
		ASSERT_EQ(wav_layout(INPUT_WAV, &format, &layout), ENCODABLE);

		std::string frame;
		for (int wav = 0; wav < channels; wav++)
			frame += le_bytes((uint64_t)(wav + 1) * 1000, 2);
		std::vector<std::vector<float>> out(channels, std::vector<float>(1, -99));
		std::vector<float *> buffer;
		for (auto &channel : out)
			buffer.push_back(channel.data());
		samples_convert(&layout, (const unsigned char *)frame.data(), 1, buffer.data());
		for (int vorbis = 0; vorbis < channels; vorbis++) {
			int wav = (int)(std::find(frame_names.begin(), frame_names.end(), c.vorbis[vorbis]) - frame_names.begin());
			ASSERT_LT(wav, channels) << "no channel of the frame is " << c.vorbis[vorbis];
			EXPECT_EQ(out[vorbis][0], (float)((wav + 1) * 1000) / 32768.0f)
			    << "Vorbis channel " << vorbis << " should hold " << c.vorbis[vorbis];
		}
	}
}


// ---------------------------------------------------------------------------
// RIFX as sox writes it, to a file and to a pipe (container_files.h)

// RIFX as sox writes it: WAV with every number big-endian.
const ContainerCase kWavFiles[] = {
    {"SoxRifxS16Stereo44k", sox, "wav", "-B -b 16 -e signed-integer", 2, 44100, beyond},
    {"SoxRifxU8Stereo11k", sox, "wav", "-B -b 8 -e unsigned-integer", 2, 11025, beyond},
    {"SoxRifxF32Mono96k", sox, "wav", "-B -b 32 -e floating-point", 1, 96000, beyond},
    // 24 bits make sox write WAVE_FORMAT_EXTENSIBLE, its GUID's bytes as in
    // a little-endian file.
    {"SoxRifxS24Stereo96k", sox, "wav", "-B -b 24 -e signed-integer", 2, 96000, beyond},
};

class PcmpressContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PcmpressContainers, EachChannelDecodesInItsPlace)
{
	expect_each_channel_in_place(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kWavFiles),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

const TrailerCase kWavTrailers[] = {
    // 2,205 bytes of samples: a pad byte, then the chunk.
    {"RifxJunkChunk", {"", sox, "wav", "-B -b 8 -e unsigned-integer", 1, 11025, no_pipe}, "", Trailer::Appended},
};

class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	expect_bytes_behind_not_encoded(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kWavTrailers),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// pcmpress run as a process on RIFF WAVE files, from a regular file and from
// a pipe: its chunks are walked up to "data", encoding starts at its first
// sample and ends where its size says, and the formats it cannot encode
// end with their message.

const int kRate = kBareRate;
const double kPi = 3.14159265358979323846;
const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

using vt::pcm_bytes;
using vt::stereo_tones;

void put16(std::string &bytes, unsigned value)
{
	bytes += le_bytes(value, 2);
}

void put32(std::string &bytes, unsigned long value)
{
	bytes += le_bytes(value, 4);
}

// A RIFF file: `magic` ("RIFF" or "RF64"), the 32-bit size field, the form
// type "WAVE", then `chunks` as they are.
std::string riff_wave(const char *magic, unsigned long size, const std::string &chunks)
{
	std::string bytes = magic;
	put32(bytes, size);
	return bytes + "WAVE" + chunks;
}

// "fmt " for 16-bit stereo at 44,100 Hz, plain (16 bytes) or as
// WAVE_FORMAT_EXTENSIBLE (40 bytes: the extension names the PCM subformat).
std::string fmt_chunk(bool extensible)
{
	std::string format;
	put16(format, extensible ? 0xfffe : 1);
	put16(format, 2);
	put32(format, kRate);
	put32(format, kRate * 4);
	put16(format, 4);
	put16(format, 16);
	if (extensible) {
		put16(format, 22);  // extension size
		put16(format, 16);  // valid bits per sample
		put32(format, 3);   // channel mask: front left, front right
		put32(format, 1);   // subformat GUID 00000001-0000-0010-8000-00aa00389b71: PCM
		put16(format, 0);
		put16(format, 0x10);
		format += std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
	}
	return riff_chunk("fmt ", format);
}

// The header of the "data" chunk, with the size field given.
std::string data_header(unsigned long size)
{
	std::string bytes = "data";
	put32(bytes, size);
	return bytes;
}

// RF64's "ds64" chunk: 64-bit RIFF and data sizes and sample count, and an
// empty table of other chunk sizes.
std::string ds64_chunk(uint64_t riff_size, uint64_t data_size, uint64_t frames)
{
	std::string body;
	for (uint64_t value : {riff_size, data_size, frames}) {
		put32(body, (unsigned long)(value & 0xffffffff));
		put32(body, (unsigned long)(value >> 32));
	}
	put32(body, 0);
	return riff_chunk("ds64", body);
}

std::vector<SearchCase> wave_cases()
{
	const size_t frames = 22050;
	const std::string audio = pcm_bytes(stereo_tones(frames));
	const std::string fmt = fmt_chunk(false);
	std::vector<SearchCase> cases;

	// Both ways reach offset 44 on the common header: the walk as a WAVE
	// file, and the search on the same bytes as another RIFF form.
	cases.push_back({"common 44-byte header", input_header(audio.size()) + audio, 44});
	cases.push_back({"common 44-byte header as another RIFF form: the search",
	                 other_form(input_header(audio.size())) + audio, 44});

	// WAVE_FORMAT_EXTENSIBLE: "data" at 60, one past the search.
	std::string extensible = riff_wave("RIFF", 60 + audio.size(), fmt_chunk(true) + data_header(audio.size()));
	cases.push_back({"extensible format chunk, data at 60", extensible + audio, 68});

	// "fact" 4 bytes (36 to 47), "LIST" 27 bytes (48 to 82) and its pad byte
	// at 83, "data" at 84. A walk that missed the pad byte would take
	// "\0dat" for an identifier and a size past the end of the input.
	std::string fact;
	put32(fact, frames);
	std::string list = riff_chunk("LIST", "INFO" + riff_chunk("INAM", "fifteen letters"));
	std::string padded = riff_wave("RIFF", 84 + audio.size(),
	                               fmt + riff_chunk("fact", fact) + list + '\0' + data_header(audio.size()));
	cases.push_back({"fact and an odd-sized LIST with its pad byte, data at 84", padded + audio, 92});

	// RF64: the 32-bit sizes read 0xFFFFFFFF, the real ones stand in ds64.
	std::string rf64 = riff_wave("RF64", 0xffffffff,
	                             ds64_chunk(72 + audio.size(), audio.size(), frames) + fmt + data_header(0xffffffff));
	cases.push_back({"RF64 with ds64, data size 0xFFFFFFFF, data at 72", rf64 + audio, 80});

	// A RIFF size of 0x16164 (36 + 90,432 bytes of samples) reads "da" at
	// offset 4, where the search would start encoding at 12.
	const std::string da_audio = pcm_bytes(stereo_tones(22608));
	std::string da_size = riff_wave("RIFF", 0x16164, fmt + data_header(da_audio.size()));
	cases.push_back({"RIFF size field whose low bytes read da", da_size + da_audio, 44});
	// A chunk of 0x6164 bytes, its size at offset 40: skipped in several reads.
	std::string junk = riff_wave("RIFF", 0, fmt + riff_chunk("JUNK", std::string(0x6164, 'd')) + data_header(audio.size()));
	cases.push_back({"JUNK chunk of 0x6164 bytes, its size reading da at 40", junk + audio, 44 + 0x6164 + 8});
	cases.push_back({"empty chunk before data",
	                 riff_wave("RIFF", 0, fmt + riff_chunk("JUNK", "") + data_header(audio.size())) + audio, 52});
	// A WAV written to a pipe does not know its length: the size fields say 0.
	cases.push_back({"data size 0, as streamed", riff_wave("RIFF", 0, fmt + data_header(0)) + audio, 44});

	// No audio: the input ends before the samples, which an empty input
	// also does.
	std::string header = input_header(audio.size());
	cases.push_back({"RIFF header cut short after 10 bytes", header.substr(0, 10), 10});
	cases.push_back({"cut inside the fmt chunk header", header.substr(0, 18), 18});
	cases.push_back({"cut inside the fmt chunk body", header.substr(0, 30), 30});
	cases.push_back({"cut inside the data chunk header", header.substr(0, 40), 40});
	std::string no_data = riff_wave("RIFF", 0, fmt + list + '\0');
	cases.push_back({"no data chunk", no_data, no_data.size()});
	std::string past_end = riff_wave("RIFF", 0, fmt + riff_chunk("JUNK", "") + "JUNK\xff\xff\xff\xff" + audio);
	cases.push_back({"chunk size 0xFFFFFFFF past the end of the input", past_end, past_end.size()});

	// Bare PCM keeps the search, right from the first bytes.
	cases.push_back({"bare PCM, da as the first sample", tones_with_da(frames, 0, 0), 8});
	cases.push_back({"bare PCM, da as the second sample", tones_with_da(frames, 0, 1), 10});
	cases.push_back({"RIFF of another form, da at 4",
	                 other_form("RIFFda" + std::string("\0\0WAVE", 6)) + audio, 12});
	return cases;
}

// Encoding starts at the first sample of the "data" chunk: the stream is
// packet for packet the one written for the same samples behind 60 zero
// bytes, which the search skips whole, but for the comment header of a file
// whose INFO list names a title, which carries it. No audio encodes as
// empty input does.
TEST(PcmpressWaveChunks, EncodesFromTheFirstSampleOfTheDataChunk)
{
	const std::string title = "TITLE=fifteen letters";
	const std::set<std::string> titled_rows = {"fact and an odd-sized LIST with its pad byte, data at 84",
	                                           "no data chunk"};
	for (const SearchCase &c : wave_cases()) {
		vt::RunResult reference = vt::run_tool("pcmpress", std::string(60, '\0') + samples_of(c));
		bool titled = titled_rows.count(c.name) != 0;
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			std::string stream;
			encode_case(c, feed, stream);
			std::vector<std::string> got = packets_of(stream), expected = packets_of(reference.out);
			ASSERT_GE(got.size(), 3u);
			ASSERT_GE(expected.size(), 3u);
			EXPECT_EQ(got[1].find(title) != std::string::npos, titled) << "the INFO title in the comment header";
			if (titled)
				got[1] = expected[1];
			EXPECT_TRUE(got == expected) << "not the stream of the samples from offset " << c.start;
		}
	}
}

// Chunks after the samples (LIST, "id3 ") are not audio: the data chunk's
// size ends the samples, unless it is 0 or 0xFFFFFFFF as in a WAV written
// to a pipe (for RF64: unless ds64 says so). The stream must be packet for
// packet the one of the same file cut where the samples end.
struct WavTrailerCase {
	const char *name;
	std::string input;
	size_t samples_end; // where the encoded samples end
	long frames;
};

std::vector<WavTrailerCase> wav_trailer_cases()
{
	const size_t frames = 22050;
	const std::string audio = pcm_bytes(stereo_tones(frames));
	const std::string list = riff_chunk("LIST", "INFO" + riff_chunk("ISFT", std::string("Lavf59.27.100\0", 14)));
	const std::string id3 = riff_chunk("id3 ", "ID3" + std::string(400, '\x55'));
	std::vector<WavTrailerCase> cases;
	std::string wav = input_header(audio.size()) + audio;
	cases.push_back({"16-bit stereo, LIST after data", wav + list, wav.size(), (long)frames});
	cases.push_back({"16-bit stereo, LIST and id3 after data", wav + list + id3, wav.size(), (long)frames});
	// 24-bit mono at 48 kHz: 3-byte frames.
	std::string mono24;
	for (size_t i = 0; i < 30000; i++)
		mono24 += le_bytes((uint64_t)(int64_t)std::lround(3e6 * std::sin(2 * kPi * 440 * i / 48000.0)), 3);
	std::string wav24 = riff_wave("RIFF", 0, riff_chunk("fmt ", wav_format_body(1, 1, 48000, 3, 24)) +
	                                             data_header(mono24.size())) + mono24;
	cases.push_back({"24-bit mono, LIST after data", wav24 + list, wav24.size(), 30000});
	// A data size of 10 frames and 3 bytes: the partial frame is dropped.
	std::string odd = riff_wave("RIFF", 0, riff_chunk("fmt ", wav_format_body(1, 1, 48000, 3, 24)) + data_header(33)) +
	                  mono24.substr(0, 33);
	cases.push_back({"24-bit mono, data of 11 bytes and a pad byte, then LIST", odd + '\0' + list, odd.size(), 11});
	std::string rf64 = riff_wave("RF64", 0xffffffff,
	                             ds64_chunk(72 + audio.size(), audio.size(), frames) + fmt_chunk(false) +
	                                 data_header(0xffffffff)) + audio;
	cases.push_back({"RF64, the data size in ds64, LIST after data", rf64 + list, rf64.size(), (long)frames});
	// The input ends before the data chunk does.
	std::string longer = input_header(audio.size() * 2) + audio;
	cases.push_back({"data size beyond the end of the input", longer, longer.size(), (long)frames});
	// Streamed: no size known, so the trailer is taken for samples.
	std::string streamed = riff_wave("RIFF", 0, fmt_chunk(false) + data_header(0)) + audio + list;
	cases.push_back({"data size 0: the samples run to the end", streamed, streamed.size(),
	                 (long)(audio.size() + list.size()) / 4});
	std::string unknown = riff_wave("RIFF", 0, fmt_chunk(false) + data_header(0xffffffff)) + audio + list;
	cases.push_back({"data size 0xFFFFFFFF: the samples run to the end", unknown, unknown.size(),
	                 (long)(audio.size() + list.size()) / 4});
	// No "fmt " before "data": the input is taken as it always was.
	std::string no_format = riff_wave("RIFF", 0, data_header(audio.size())) + audio + list;
	cases.push_back({"no fmt: the samples run to the end", no_format, no_format.size(),
	                 (long)(audio.size() + list.size()) / 4});
	return cases;
}

TEST(PcmpressWaveChunks, ChunksAfterTheDataAreNotEncoded)
{
	for (const WavTrailerCase &c : wav_trailer_cases()) {
		vt::RunResult reference = vt::run_tool("pcmpress", c.input.substr(0, c.samples_end));
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
			expect_normal_run(run);
			vt::Decoded decoded = vt::vorbisfile_decode(run.out);
			ASSERT_EQ(decoded.open_result, 0);
			EXPECT_EQ(decoded.pcm_total, c.frames);
			EXPECT_TRUE(packets_of(run.out) == packets_of(reference.out))
			    << "not the stream of the samples up to offset " << c.samples_end;
		}
	}
}

// ---------------------------------------------------------------------------
// Formats pcmpress cannot encode: one line on standard error, status 1,
// nothing on standard output.

struct RefusalCase {
	const char *name;
	std::string format; // the fmt chunk's body
	const char *message;
};

std::vector<RefusalCase> refusal_cases()
{
	const char *format = "Unsupported WAV format: only PCM, float, A-law and mu-law samples.\n";
	const char *size = "Unsupported WAV sample size.\n";
	const char *empty = "WAV format has 0 channels or a sampling rate of 0.\n";
	const char *many = "WAV format has more channels than Vorbis can carry.\n";
	const char *align = "WAV block alignment does not match the channels and sample size.\n";
	const char *setup = "Vorbis encoder could not be set up for this channel count and sampling rate.\n";
	return {
	    {"MS ADPCM", wav_format_body(2, 2, 44100, 2048, 4) + le_bytes(32, 2) + std::string(32, '\0'), format},
	    {"IMA ADPCM", wav_format_body(0x11, 1, 22050, 512, 4) + le_bytes(2, 2) + le_bytes(1017, 2), format},
	    {"GSM 6.10", wav_format_body(0x31, 1, 8000, 65, 0) + le_bytes(2, 2) + le_bytes(320, 2), format},
	    {"MPEG layer 3", wav_format_body(0x55, 2, 44100, 1, 0) + le_bytes(12, 2) + std::string(12, '\1'), format},
	    {"extensible MS ADPCM", wav_format_body(0xfffe, 2, 44100, 4, 16, 2), format},
	    {"fmt of 14 bytes", wav_format_body(1, 2, 44100, 4, 16).substr(0, 14), format},
	    {"24-bit float", wav_format_body(3, 2, 44100, 6, 24), size},
	    {"16-bit mu-law", wav_format_body(7, 1, 8000, 2, 16), size},
	    {"0 channels", wav_format_body(1, 0, 44100, 0, 16), empty},
	    {"sampling rate 0", wav_format_body(1, 2, 0, 4, 16), empty},
	    {"256 channels", wav_format_body(1, 256, 44100, 512, 16), many},
	    {"block alignment 3 for 16-bit stereo", wav_format_body(1, 2, 44100, 3, 16), align},
	    {"block alignment 6 for 16-bit stereo", wav_format_body(1, 2, 44100, 6, 16), align},
	    {"384 kHz, which libvorbisenc refuses", wav_format_body(1, 2, 384000, 4, 16), setup},
	    {"4 GHz", wav_format_body(3, 1, 0xfffffff0ul, 4, 32), setup},
	};
}

TEST(PcmpressRefusal, FormatsItCannotEncodeEndWithTheirMessage)
{
	const std::string audio = pcm_bytes(stereo_tones(8000));
	for (const RefusalCase &c : refusal_cases()) {
		std::string input = riff_wave("RIFF", 0, riff_chunk("fmt ", c.format) + data_header(audio.size())) + audio;
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", input, options);
			EXPECT_EQ(run.err, c.message);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.signal, 0);
			EXPECT_EQ(run.out.size(), 0u);
		}
	}
}

// ---------------------------------------------------------------------------
// WAV files of every sample type as FFmpeg writes them by default: each
// channel in its place, from a file or a pipe

struct FfmpegWavCase {
	const char *name;  // the test's name
	const char *codec; // FFmpeg's encoder for the WAV samples
	int channels;
	long rate;
	vt::Feed feed;
};

// The three-channel rows go in as 3.0 (see vt::ffmpeg_input_channels), not
// as ffmpeg's 2.1, whose LFE pcmpress refuses: they test where a third
// channel lands.
const FfmpegWavCase kFfmpegWavCases[] = {
    {"U8Mono8k", "pcm_u8", 1, 8000, vt::Feed::File},
    {"U8Stereo11k", "pcm_u8", 2, 11025, vt::Feed::Pipe},
    {"AlawMono8k", "pcm_alaw", 1, 8000, vt::Feed::Pipe},
    {"MulawMono8k", "pcm_mulaw", 1, 8000, vt::Feed::File},
    {"MulawStereo16k", "pcm_mulaw", 2, 16000, vt::Feed::File},
    {"S16Mono44k", "pcm_s16le", 1, 44100, vt::Feed::Pipe},
    {"S16Stereo48k", "pcm_s16le", 2, 48000, vt::Feed::File},
    {"S16Stereo44k", "pcm_s16le", 2, 44100, vt::Feed::Pipe},
    {"S16Three32k", "pcm_s16le", 3, 32000, vt::Feed::File},
    {"S16Six48k", "pcm_s16le", 6, 48000, vt::Feed::Pipe},
    {"S24Stereo44k", "pcm_s24le", 2, 44100, vt::Feed::File},
    {"S24Three96k", "pcm_s24le", 3, 96000, vt::Feed::Pipe},
    {"S32Stereo44k", "pcm_s32le", 2, 44100, vt::Feed::Pipe},
    {"S32Six22k", "pcm_s32le", 6, 22050, vt::Feed::File},
    {"F32Stereo44k", "pcm_f32le", 2, 44100, vt::Feed::File},
    {"F32Six48k", "pcm_f32le", 6, 48000, vt::Feed::File},
    {"F64Stereo44k", "pcm_f64le", 2, 44100, vt::Feed::Pipe},
    {"F64Mono96k", "pcm_f64le", 1, 96000, vt::Feed::File},
};

void PrintTo(const FfmpegWavCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFormats : public ::testing::TestWithParam<FfmpegWavCase> {};

TEST_P(PcmpressFormats, EachChannelDecodesInItsPlace)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const FfmpegWavCase &c = GetParam();
	const long frames = c.rate * 3 / 4; // 0.75 s: a whole number of each tone's periods
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);

	// Three channels go in as 3.0: see vt::ffmpeg_input_channels.
	std::string dir = vt::make_temp_dir();
	vt::write_file(dir + "/in.raw", vt::raw_f64(tones));
	std::string command = vt::format("ffmpeg -nostdin -v error -f f64le -ar %ld %s -i '%s/in.raw' -c:a %s "
	                                 "'%s/out.wav'",
	                                 c.rate, vt::ffmpeg_input_channels(c.channels).c_str(), dir.c_str(), c.codec,
	                                 dir.c_str());
	int status = std::system(command.c_str());
	std::string wav = vt::read_file(dir + "/out.wav");
	vt::remove_tree(dir);
	ASSERT_EQ(status, 0) << command;
	ASSERT_EQ(wav.compare(0, 4, "RIFF"), 0);
	if (c.channels == 3) {
		// An EXTENSIBLE "fmt " first, naming front left, front right and centre.
		ASSERT_GE(wav.size(), 44u);
		EXPECT_EQ(wav.substr(12, 4), "fmt ");
		EXPECT_EQ(wav.substr(20, 2), le_bytes(0xfffe, 2));
		EXPECT_EQ(wav.substr(40, 4), le_bytes(0x7, 4)) << "ffmpeg wrote another channel mask than 3.0's";
	}

	// Measured: correlations of 0.993 and more with the channel's own tone;
	// levels within 1 %, but for the LFE of 5.1, which libvorbisenc codes
	// coarsely: 1.19 to 1.20.
	for (const std::string &problem : vt::encoding_problems(wav, c.feed, c.rate, tones))
		ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFormats, ::testing::ValuesIn(kFfmpegWavCases),
                         [](const ::testing::TestParamInfo<FfmpegWavCase> &info) { return std::string(info.param.name); });

} // namespace
