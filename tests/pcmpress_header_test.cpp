// SPDX-License-Identifier: ISC
// pcmpress's header walk, recognise() and the walker of each container
// over a reader of a byte string: every input that is neither a container
// it walks nor a format it refuses has its samples start exactly where the
// earlier 60-byte search started them, with any bytes read ahead delivered
// as the samples' first; chunk sizes up to 2^64 are skipped by reading,
// never held; the fields of "fmt " and "ds64" and the end of "data" are
// read as a plain reading of the whole file finds them, and the sound that
// the walk states of them (or its refusal) follows the format tags' rules,
// written out here; RIFX, Wave64, AIFF,
// AIFF-C, CAF and AU (either byte order) files are walked to their
// samples, whole or cut anywhere, and sox's piped CAF and Wave64 through
// the copy of their header to samples that end before its trailing copy;
// MP3, FLAC, Ogg, Matroska, MP4 and the other formats refused by their
// signatures are told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "pcmpress/containers.h"
#include "pcmpress/encoder.h"
#include "pcmpress/id3.h"
#include "pcmpress/layout.h"
#include "pcmpress/pcm.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/wav.h"
#include "pcmpress_input.h"
#include "pcmpress_walk.h"
#include "sound_fields.h"
#include "aiff.h"
#include "au.h"
#include "caf.h"
#include "id3.h"
#include "wave64.h"
#include "wav.h"

namespace {

// An input of a random sweep, named in a failure only.
struct InputName {
	long number;
	size_t size;
};

std::ostream &operator<<(std::ostream &out, const InputName &name)
{
	return out << "input " << name.number << " of " << name.size << " bytes";
}

// The walk of `input` ended in bare samples that start where the search
// before the walk started them, and the reader delivers the input from
// there on, the bytes it read ahead first.
void expect_searched_as_before(const std::string &input, const Walked &walked, long number, long *before_out)
{
	long before = *before_out = search_before_the_walk(input);
	const InputName trace = {number, input.size()};
	ASSERT_EQ(walked.kind, INPUT_BARE) << trace;
	ASSERT_EQ(walked.outcome, ENCODABLE) << trace;
	ASSERT_EQ(walked.taken, (uint64_t)before) << trace;
	ASSERT_TRUE(walked.rest == input.substr((size_t)before)) << trace << ": the bytes delivered";
}

bool walked_or_refused(const std::string &input);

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
		Walked walked = walk(input);
		if (walked_or_refused(input)) {
			// WAVE walked, or a RIFF of another form, which names its form
			// and first chunk, refused: not searched.
			ASSERT_NE(walked.kind, INPUT_BARE) << InputName{i, input.size()};
			continue;
		}
		long before;
		expect_searched_as_before(input, walked, i, &before);
		if (HasFatalFailure())
			return;
		compared++;
		matched_late += before > 50 && before < 60;
	}
	EXPECT_GT(compared, 150000);
	EXPECT_GT(matched_late, 100) << "few matches near the end of the search";
}

// ---------------------------------------------------------------------------
// Inputs that begin like a container, compressed audio or another format
// without being one

// The length of the MPEG audio frame whose header is at `h`, worked out
// here apart from sniff.h: a frame of layer I is 384 samples in slots of 4
// bytes, of layer II 1,152, of layer III 1,152 (MPEG-1) or 576 samples; 0
// when the bytes are no header.
uint32_t mpeg_frame_bytes(const unsigned char *h)
{
	static const int kbps_mpeg1[3][16] = {
	    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
	    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
	    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
	};
	static const int kbps_mpeg2[3][16] = {
	    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
	    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
	    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
	};
	static const int hz_mpeg1[4] = {44100, 48000, 32000, 0};
	if (h[0] != 0xff || h[1] < 0xe0)
		return 0;
	int version = h[1] >> 3 & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
	int layer = 4 - (h[1] >> 1 & 3);
	int index = h[2] >> 4, padding = h[2] >> 1 & 1;
	if (version == 1 || layer == 4)
		return 0;
	int kbps = (version == 3 ? kbps_mpeg1 : kbps_mpeg2)[layer - 1][index];
	int hz = hz_mpeg1[h[2] >> 2 & 3] / (version == 3 ? 1 : version == 2 ? 2 : 4);
	if (kbps == 0 || hz == 0)
		return 0;
	if (layer == 1)
		return (uint32_t)((12 * kbps * 1000 / hz + padding) * 4);
	int samples = layer == 3 && version != 3 ? 576 : 1152;
	return (uint32_t)(samples / 8 * kbps * 1000 / hz + padding);
}

// Whether pcmpress walks `input` as a container or refuses it, by the first
// bytes that decide: as the walk reads them, a file shorter than the bytes
// that confirm what the first ones begin is bare samples. It knows the
// signatures that the inputs drawn below can begin with; the other refused
// formats and their look-alikes are rows of foreign_cases().
bool walked_or_refused(const std::string &input)
{
	const unsigned char *u = (const unsigned char *)input.data();
	size_t size = input.size();
	auto at = [&](size_t offset, const std::string &bytes) { return input.compare(offset, bytes.size(), bytes) == 0; };
	if (size < 8)
		return false;
	auto name = [&](size_t offset) {
		for (size_t k = offset; k < offset + 4; k++)
			if (!isalnum(u[k]) && (k == offset || u[k] != ' '))
				return false;
		return true;
	};
	auto le = [&](size_t offset, int count) {
		uint32_t value = 0;
		for (int k = count - 1; k >= 0; k--)
			value = value << 8 | u[offset + k];
		return value;
	};
	if (at(0, "RIFF") && size >= 12 && !at(8, "WAVE")) // refused where a form and a chunk are named
		return size >= 16 && le(4, 4) >= 8 && name(8) && name(12);
	if (at(0, "RIFF") || at(0, "RF64") || at(0, "RIFX"))
		return size >= 12 && at(8, "WAVE");
	if (at(0, "FORM"))
		return size >= 12 && (at(8, "AIFF") || at(8, "AIFC") || at(8, "8SVX"));
	if (at(0, kWave64Riff.substr(0, 8)))
		return size >= 40 && at(8, kWave64Riff.substr(8)) && at(24, "wave" + kWave64GuidTail);
	if (at(0, "ID3"))
		return size >= 10 && u[3] >= 2 && u[3] <= 4 && u[4] != 0xff && ((u[6] | u[7] | u[8] | u[9]) & 0x80) == 0;
	if (uint32_t length = mpeg_frame_bytes(u)) {
		return size >= std::max<size_t>(length + 4, 60) && mpeg_frame_bytes(u + length) != 0 &&
		       u[length + 1] == u[1] && (u[length + 2] & 0x0c) == (u[2] & 0x0c);
	}
	if (at(0, std::string("caff\0\1", 6)))
		return true;
	if (at(0, ".snd"))
		return (u[4] << 24 | u[5] << 16 | u[6] << 8 | u[7]) >= 24;
	// AAC in ADTS: sync, layer 00, a rate index below 13, a length that
	// holds the 7-byte header (9 with its CRC), the next header alike.
	auto adts = [&](size_t offset) -> uint32_t {
		const unsigned char *h = u + offset;
		if (h[0] != 0xff || (h[1] & 0xf0) != 0xf0 || (h[1] & 0x06) != 0 || ((h[2] >> 2) & 15) >= 13)
			return 0;
		uint32_t length = (h[3] & 3u) << 11 | (uint32_t)h[4] << 3 | h[5] >> 5;
		return length >= ((h[1] & 1) ? 7u : 9u) ? length : 0;
	};
	if (size >= 7 && adts(0)) {
		uint32_t length = adts(0);
		return size >= length + 7 && adts(length) && u[length + 1] == u[1] &&
		       (u[length + 2] & 0xfd) == (u[2] & 0xfd) && (u[length + 3] & 0xc0) == (u[3] & 0xc0);
	}
	return at(0, "OggS") || at(0, "fLaC") || at(0, "\x1a\x45\xdf\xa3") || at(4, "ftyp");
}

// Inputs that begin as one of the things the walk tells apart, or almost:
// "FORM" of another form, "caff" of another version, ".snd" with a data
// offset below 24, the Wave64 "riff" GUID cut short or with another form,
// "ID3" with an invalid tag header, an MPEG frame header with no second one
// where its length says (or one of another stream), "RIFF" without "WAVE",
// and some that are the real thing; then bytes among which "da" is common.
// Those that the walk takes for a container or refuses are counted and left
// out; every other must be searched as before, and any bytes that the walk
// read ahead delivered as the samples' first.
TEST(PcmpressHeaderWalk, EveryLookalikeInputIsSearchedAsBefore)
{
	const unsigned char alphabet[] = {'d', 'a', 'd', 'a', 'd', 'a', 0xff, 0xfb, 0xe3, 0x90, 0x00, 'x', 'I', 'D', '3'};
	const int kinds = 10;
	std::mt19937 generator(64);
	auto byte = [&] { return (char)alphabet[generator() % sizeof alphabet]; };
	auto any = [&] { return (char)(generator() & 0xff); };
	long compared[kinds] = {}, walked[kinds] = {}, held = 0, held_long = 0, late = 0;
	for (int i = 0; i < 200000; i++) {
		int kind = i % kinds;
		std::string input;
		bool whole = false; // no bytes to add
		switch (kind) {
		case 0: // FORM of another form, or (rarely) AIFF-C itself
			input = "FORM" + std::string(4, any()) + (generator() % 8 ? std::string("AIFx") : "AIFC");
			if (generator() % 2)
				input[8 + generator() % 4] = byte();
			break;
		case 1: { // caff of another version, or version 1
			static const char *const versions[] = {"\0\0", "\0\2", "\1\0", "\1\1", "\0\1"};
			input = "caff" + std::string(versions[generator() % 5], 2) + "da";
			break;
		}
		case 2: // .snd with a data offset below 24, or 24 and more
			input = ".snd" + be_bytes(generator() % 8 ? generator() % 24 : 24 + generator() % 40, 4);
			break;
		case 3: { // the Wave64 riff GUID, cut short, of another form or whole
			input = kWave64Riff.substr(0, 4 + generator() % 13) + std::string(8, byte()) + "wave" + kWave64GuidTail;
			if (input.size() > 16 && generator() % 2)
				input[16 + generator() % (input.size() - 16)] ^= 1 << (generator() % 8);
			break;
		}
		case 4: { // ID3 with an invalid header, or a valid one
			input = "ID3";
			static const unsigned char versions[] = {0, 1, 2, 3, 4, 5, 0xff};
			input += (char)versions[generator() % 7];
			input += generator() % 4 ? (char)0 : (char)0xff;
			input += any();
			for (int k = 0; k < 4; k++)
				input += generator() % 4 ? (char)(generator() % 0x80) : any();
			break;
		}
		case 5:
		case 6: { // an MPEG frame header, with "da" as its last two bytes at times
			input = std::string("\xff", 1) + (char)(0xe0 | (generator() & 0x1f)) + any() + any();
			if (kind == 6)
				input.replace(2, 2, "da");
			uint32_t length = mpeg_frame_bytes((const unsigned char *)input.data());
			if (length == 0)
				break;
			// Behind the frame, at times, a second header of the same
			// stream, of another, or a byte off. Only the bytes below
			// offset 60 are searched; those beyond count where read
			// ahead, and need only differ from their neighbours.
			std::string rest(length + 4 + generator() % 40, 'x');
			for (size_t k = 0; k < rest.size(); k++)
				rest[k] = k < 60 ? byte() : (char)(k * 7 + i);
			size_t second = length - 4 + (generator() % 8 == 0 ? 1 : 0);
			if (generator() % 3 == 0 && second + 4 <= rest.size()) {
				std::string header = input.substr(0, 4);
				if (generator() % 2)
					header[2] = (char)(header[2] ^ 0x04);
				rest.replace(second, 4, header);
			}
			input += rest;
			input.resize(generator() % 4 ? input.size() : generator() % (input.size() + 1));
			whole = true;
			break;
		}
		case 7: // RIFF, RF64 or RIFX of another form
			input = (generator() % 3 == 0 ? "RIFX" : generator() % 2 ? "RIFF" : "RF64") + std::string(4, byte()) +
			        (generator() % 8 ? "WAVx" : "WAVE");
			break;
		case 8: { // the four bytes of an Ogg, FLAC or Matroska file, or MP4's at offset 4
			static const char *const magics[] = {"OggS", "fLaC", "\x1a\x45\xdf\xa3", "xxxxftyp", "OggX", "fLaX"};
			input = magics[generator() % 6];
			break;
		}
		default:
			break;
		}
		if (!whole) {
			size_t length = generator() % 81;
			while (input.size() < length)
				input += byte();
			if (generator() % 4 == 0)
				input.resize(generator() % (input.size() + 1));
		}

		Walked walked_input = walk(input);
		bool walked_as_container = walked_input.kind != INPUT_BARE;
		ASSERT_EQ(walked_as_container, walked_or_refused(input)) << InputName{i, input.size()};
		if (walked_as_container) {
			walked[kind]++;
			continue;
		}
		long before;
		expect_searched_as_before(input, walked_input, i, &before);
		if (HasFatalFailure())
			return;
		compared[kind]++;
		held += walked_input.ahead > 0;
		held_long += walked_input.ahead > 100;
		late += before > 50 && before < 60;
	}
	for (int kind = 0; kind < kinds; kind++) {
		EXPECT_GT(compared[kind], 5000) << "kind " << kind;
		if (kind != kinds - 1) {
			EXPECT_GT(walked[kind], 100) << "kind " << kind << " never reached the real thing";
		}
	}
	EXPECT_GT(held, 10000) << "few inputs with bytes read ahead";
	EXPECT_GT(held_long, 1000) << "few inputs read ahead by a whole MPEG frame";
	EXPECT_GT(late, 100) << "few matches near the end of the search";
}

// ---------------------------------------------------------------------------
// The format chunk, "ds64" and the end of the samples

// The PCM source over `input_bytes` bytes of samples of `bits` bits in
// stereo, whose sound data is `data_bytes` long where `limited`: after each
// pcm_put that puts frames, the bytes taken off the input and the frames
// put so far; then pcm_put puts none, and `left` bytes of the sound data
// are still to come.
struct SampleReadCase {
	const char *name;
	uint32_t bits;
	size_t input_bytes;
	bool limited;
	uint64_t data_bytes;
	std::vector<std::pair<uint64_t, long>> puts; // taken, frames
	uint64_t left;
};

const SampleReadCase kSampleReadCases[] = {
    // 16-bit stereo is read 4,096 bytes at a time, 24-bit stereo 4,092.
    {"16-bit data of 10000 bytes in a longer input", 16, 20000, true, 10000, {{4096, 1024}, {8192, 2048}, {10000, 2500}}, 0},
    {"24-bit data of 10000 bytes in a longer input, its last 4 bytes no frame", 24, 20000, true, 10000,
     {{4092, 682}, {8184, 1364}, {10000, 1666}}, 0},
    // A read that the input ends within is counted.
    {"input ends inside the data", 16, 7000, true, 10000, {{4096, 1024}, {7000, 1750}}, 3000},
    {"no data size: to the end of the input", 16, 10000, false, 0, {{4096, 1024}, {8192, 2048}, {10000, 2500}}, 0},
};

void drop_page(void *, const ogg_page *)
{
}

// The tool's encoder set up for `layout`, its pages dropped, each run of
// frames shown to `frames` with `sink`; let go at the end of the scope.
struct FrameWatcher {
	struct encoder encoder = {};
	vorbis_comment comments;
	bool started;

	FrameWatcher(const struct sample_layout &layout, void (*frames)(void *, float *const *, int), void *sink)
	{
		encoder.page = drop_page;
		encoder.frames = frames;
		encoder.sink = sink;
		vorbis_comment_init(&comments);
		started = encoder_start(&encoder, &layout, &comments, 1);
	}
	~FrameWatcher()
	{
		if (started)
			encoder_clear(&encoder);
		vorbis_comment_clear(&comments);
	}
};

void count_frames(void *sink, float *const *, int count)
{
	*(long *)sink += count;
}

// The reads of samples stop at the end of the data chunk, whatever the
// read size, and a short read in the middle is counted.
TEST(PcmpressHeaderWalk, SampleReadsStopAtTheEndOfTheData)
{
	for (const SampleReadCase &c : kSampleReadCases) {
		SCOPED_TRACE(c.name);
		std::string samples(c.input_bytes, '\0');
		for (size_t i = 0; i < samples.size(); i++)
			samples[i] = (char)(i * 37);
		StringInput input{samples};
		struct reader in = string_reader(input);
		struct sound_format sound = sound_default;
		sound.bits = c.bits;
		sound.limited = c.limited;
		sound.data_bytes = c.data_bytes;
		struct sample_layout layout;
		ASSERT_EQ(layout_of(&sound, &layout), ENCODABLE);
		struct pcm_source pcm;
		pcm_open(&pcm, &in, &sound, &layout);

		long frames = 0;
		FrameWatcher watcher(pcm.layout, count_frames, &frames);
		ASSERT_TRUE(watcher.started);
		for (const auto &put : c.puts) {
			EXPECT_TRUE(pcm_put(&pcm, &watcher.encoder));
			EXPECT_EQ(in.taken, put.first);
			EXPECT_EQ(input.at, put.first) << "read beyond the sound data";
			EXPECT_EQ(frames, put.second);
		}
		EXPECT_FALSE(pcm_put(&pcm, &watcher.encoder));
		EXPECT_EQ(in.taken, c.puts.back().first);
		EXPECT_EQ(input.at, c.puts.back().first) << "read beyond the sound data";
		EXPECT_EQ(frames, c.puts.back().second);
		if (c.limited) {
			EXPECT_EQ(pcm.left, c.left);
		}
	}
}

// ---------------------------------------------------------------------------
// The other containers: RIFX, Wave64, AIFF, AIFF-C, CAF and AU, each file
// built here byte by byte from the layout of its format

struct ContainerCase {
	const char *name;
	std::string input; // the file up to its samples
	enum input_kind container;
	bool format_seen;
	struct wav_stated stated;  // WAV, RIFX and Wave64
	struct sound_fields sound; // the others
	bool limited;
	uint64_t data_left;
	std::string after; // what follows as samples, when not kSamples
};

ContainerCase wav_case(const char *name, const std::string &input, enum input_kind container,
                       bool format_seen, struct wav_stated stated, bool limited, uint64_t data_left,
                       const std::string &after = "")
{
	return {name, input, container, format_seen, stated, {}, limited, data_left, after};
}

ContainerCase sound_case(const char *name, const std::string &input, enum input_kind container,
                         bool format_seen, struct sound_fields sound, bool limited, uint64_t data_left,
                         const std::string &after = "")
{
	return {name, input, container, format_seen, {}, sound, limited, data_left, after};
}

std::vector<ContainerCase> container_cases()
{
	const enum input_kind rifx = INPUT_RIFX, wav = INPUT_WAV, wave64 = INPUT_WAVE64, aiff = INPUT_AIFF, aifc = INPUT_AIFC,
	                      caf = INPUT_CAF, au_file = INPUT_AU;
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, mu = CODING_MULAW, x = CODING_COMPRESSED;
	const std::string rifx_data = "data" + be_bytes(400, 4);
	std::vector<ContainerCase> cases = {
	    // RIFX: WAV with every number big-endian, the GUID's first fields too.
	    wav_case("RIFX 16-bit stereo", rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 1, 2, 44100, 4, 16)) + rifx_data,
	             rifx, true, {ENCODABLE, s, true, 2, 44100, 16, 4, 0}, true, 400),
	    wav_case("RIFX extensible 24-bit 5.1",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 0xfffe, 6, 48000, 18, 24, 0x3f)) + rifx_data, rifx, true,
	             {ENCODABLE, s, true, 6, 48000, 24, 18, 0x3f}, true, 400),
	    // sox writes the GUID as WAV stores it but for the code, big-endian.
	    wav_case("RIFX extensible GUID as sox writes it",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 0xfffe, 2, 44100, 4, 16, 0x3).substr(0, 24) + be_bytes(1, 2) +
	                                                 kWavPcmGuidTail) +
	                 rifx_data,
	             rifx, true, {ENCODABLE, s, true, 2, 44100, 16, 4, 0x3}, true, 400),
	    wav_case("RIFX Ambisonic GUID as sox writes it",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 0xfffe, 4, 48000, 16, 32, 0).substr(0, 24) + be_bytes(3, 2) +
	                                                 kWavAmbisonicGuidTail) +
	                 rifx_data,
	             rifx, true, {ENCODABLE, f, true, 4, 48000, 32, 16, 0}, true, 400),
	    wav_case("RIFX GUID stored wholly as in WAV: its code read big-endian",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 0xfffe, 2, 44100, 4, 16, 0x3).substr(0, 24) + le_bytes(1, 2) +
	                                                 kWavPcmGuidTail) +
	                 rifx_data,
	             rifx, true, {REFUSED_FORMAT, s, false, 0, 0, 0, 0, 0}, true, 400),
	    wav_case("RIFX GUID of another kind",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 0xfffe, 2, 44100, 4, 16, 0x3).substr(0, 24) + be_bytes(1, 2) +
	                                                 std::string(14, 'g')) +
	                 rifx_data,
	             rifx, true, {REFUSED_FORMAT, s, false, 0, 0, 0, 0, 0}, true, 400),
	    wav_case("RIFX Ambisonic B-format PCM",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 0xfffe, 4, 48000, 8, 16, 0, 1, true)) + rifx_data, rifx,
	             true, {ENCODABLE, s, true, 4, 48000, 16, 8, 0}, true, 400),
	    wav_case("RIFX data size 0xFFFFFFFF",
	             rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 1, 2, 44100, 4, 16)) + "data" + be_bytes(0xffffffff, 4), rifx,
	             true, {ENCODABLE, s, true, 2, 44100, 16, 4, 0}, false, 0),
	    wav_case("RIFX data size 0", rifx_head() + iff_chunk("fmt ", wav_fmt_of(true, 1, 2, 44100, 4, 16)) + "data" + be_bytes(0, 4),
	             rifx, true, {ENCODABLE, s, true, 2, 44100, 16, 4, 0}, false, 0),
	    wav_case("RIFX chunk of 3 bytes and its pad byte",
	             rifx_head() + iff_chunk("LIST", "abc") + iff_chunk("fmt ", wav_fmt_of(true, 3, 1, 8000, 4, 32)) + rifx_data,
	             rifx, true, {ENCODABLE, f, true, 1, 8000, 32, 4, 0}, true, 400),
	    wav_case("RIFX without fmt", rifx_head() + rifx_data, rifx, false, {}, false, 0),
	    wav_case("WAV extensible 5.1 with side speakers",
	             "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", wav_fmt_of(false, 0xfffe, 6, 44100, 12, 16, 0x60f)) +
	                 "data" + le_bytes(400, 4),
	             wav, true, {ENCODABLE, s, false, 6, 44100, 16, 12, 0x60f}, true, 400),
	    wav_case("WAV Ambisonic B-format of code 6",
	             "RIFF" + le_bytes(0, 4) + "WAVE" + wav_chunk("fmt ", wav_fmt_of(false, 0xfffe, 1, 8000, 1, 8, 0, 6, true)) +
	                 "data" + le_bytes(400, 4),
	             wav, true, {REFUSED_FORMAT, s, false, 0, 0, 0, 0, 0}, true, 400),

	    // Wave64: GUIDs, 64-bit sizes that count the chunk header, 8-byte padding.
	    wav_case("Wave64 16-bit stereo",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) +
	                 "data" + kWave64GuidTail + le_bytes(24 + 4000, 8),
	             wave64, true, {ENCODABLE, s, false, 2, 44100, 16, 4, 0}, true, 4000),
	    wav_case("Wave64 fmt of 18 bytes and 6 of padding",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16) + le_bytes(0, 2)) +
	                 "data" + kWave64GuidTail + le_bytes(24 + 4000, 8),
	             wave64, true, {ENCODABLE, s, false, 2, 44100, 16, 4, 0}, true, 4000),
	    wav_case("Wave64 extensible 7.1, 24 bits",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 0xfffe, 8, 48000, 24, 24, 0x63f)) +
	                 "data" + kWave64GuidTail + le_bytes(24 + 2400, 8),
	             wave64, true, {ENCODABLE, s, false, 8, 48000, 24, 24, 0x63f}, true, 2400),
	    wav_case("Wave64 junk of 5 bytes and 3 of padding",
	             wave64_head() + wave64_chunk("junk", "12345") + wave64_chunk("fmt ", wav_fmt_of(false, 3, 1, 96000, 8, 64)) +
	                 "data" + kWave64GuidTail + le_bytes(24 + 800, 8),
	             wave64, true, {ENCODABLE, f, false, 1, 96000, 64, 8, 0}, true, 800),
	    wav_case("Wave64 data size all ones, as streamed",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) +
	                 "data" + kWave64GuidTail + le_bytes(UINT64_MAX, 8),
	             wave64, true, {ENCODABLE, s, false, 2, 44100, 16, 4, 0}, false, 0),
	    wav_case("Wave64 data size 0x7FFFFFFFFFFFFFFF, as streamed",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) +
	                 "data" + kWave64GuidTail + le_bytes(INT64_MAX, 8),
	             wave64, true, {ENCODABLE, s, false, 2, 44100, 16, 4, 0}, false, 0),
	    wav_case("Wave64 empty data",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) + "data" + kWave64GuidTail +
	                 le_bytes(24, 8),
	             wave64, true, {ENCODABLE, s, false, 2, 44100, 16, 4, 0}, true, 0),
	    wav_case("Wave64 data of 5 GiB",
	             wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) + "data" + kWave64GuidTail +
	                 le_bytes(24 + (5ull << 30), 8),
	             wave64, true, {ENCODABLE, s, false, 2, 44100, 16, 4, 0}, true, 5ull << 30),
	    wav_case("Wave64 fmt after data is never read",
	             wave64_head() + "data" + kWave64GuidTail + le_bytes(24 + 4000, 8), wave64, false, {}, false, 0,
	             wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 8000, 4, 16))),

	    // AIFF: big-endian, odd chunks padded, SSND's offset field skipped.
	    sound_case("AIFF 16-bit stereo", aiff_head(false) + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + aiff_ssnd(8 + 400, 0),
	               aiff, true, {s, true, 2, 44100, 16, 0}, true, 400),
	    sound_case("AIFF 8-bit mono at 8000 Hz", aiff_head(false) + iff_chunk("COMM", aiff_comm(1, 8, 8000)) + aiff_ssnd(8 + 400, 0),
	               aiff, true, {s, true, 1, 8000, 8, 0}, true, 400),
	    sound_case("AIFF SSND offset of 8 skipped",
	               aiff_head(false) + iff_chunk("COMM", aiff_comm(2, 24, 96000)) + aiff_ssnd(8 + 8 + 400, 8), aiff, true,
	               {s, true, 2, 96000, 24, 0}, true, 400),
	    sound_case("AIFF SSND size 0, as streamed", aiff_head(false) + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + aiff_ssnd(0, 0),
	               aiff, true, {s, true, 2, 44100, 16, 0}, false, 0),
	    sound_case("AIFF SSND size too small for its offset",
	               aiff_head(false) + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + aiff_ssnd(8, 4), aiff, true,
	               {s, true, 2, 44100, 16, 0}, false, 0),
	    sound_case("AIFF chunk of 5 bytes and its pad byte",
	               aiff_head(false) + iff_chunk("NAME", "12345") + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + aiff_ssnd(408, 0),
	               aiff, true, {s, true, 2, 44100, 16, 0}, true, 400),
	    sound_case("AIFF COMM of 20 bytes", aiff_head(false) + iff_chunk("COMM", aiff_comm(2, 32, 48000) + "zz") + aiff_ssnd(408, 0),
	               aiff, true, {s, true, 2, 48000, 32, 0}, true, 400),
	    sound_case("AIFF COMM after SSND is never read",
	               aiff_head(false) + aiff_ssnd(408, 0), aiff, false, {}, false, 0, iff_chunk("COMM", aiff_comm(2, 16, 44100))),
	    sound_case("AIFF-C fl32 with FVER and a name",
	               aiff_head(true) + iff_chunk("FVER", be_bytes(0xa2805140, 4)) +
	                   iff_chunk("COMM", aiff_comm(2, 32, 48000) + "fl32" + aiff_pascal("32-bit float")) + aiff_ssnd(808, 0),
	               aifc, true, {f, true, 2, 48000, 32, 0}, true, 800),
	    sound_case("AIFF-C sowt", aiff_head(true) + iff_chunk("COMM", aiff_comm(2, 16, 44100) + "sowt" + aiff_pascal("")) +
	                                  aiff_ssnd(408, 0),
	               aifc, true, {s, false, 2, 44100, 16, 0}, true, 400),
	    sound_case("AIFF-C COMM of 23 bytes and its pad byte",
	               aiff_head(true) + iff_chunk("COMM", aiff_comm(1, 16, 44100) + "twos" + std::string(1, '\0')) + aiff_ssnd(408, 0),
	               aifc, true, {s, true, 1, 44100, 16, 0}, true, 400),
	    sound_case("AIFF-C ulaw of sample size 16",
	               aiff_head(true) + iff_chunk("COMM", aiff_comm(1, 16, 8000) + "ulaw" + aiff_pascal("\xb5Law 2:1")) + aiff_ssnd(408, 0),
	               aifc, true, {mu, true, 1, 8000, 8, 0}, true, 400),
	    sound_case("AIFF-C ima4", aiff_head(true) + iff_chunk("COMM", aiff_comm(2, 16, 44100) + "ima4" + aiff_pascal("IMA 4:1")) +
	                                  aiff_ssnd(408, 0),
	               aifc, true, {x, true, 2, 44100, 16, 0}, true, 400),
	    sound_case("AIFF-C COMM of 18 bytes", aiff_head(true) + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + aiff_ssnd(408, 0),
	               aifc, true, {x, false, 0, 0, 0, 0}, true, 400),

	    // CAF: 64-bit sizes, no padding, the edit count before the frames.
	    sound_case("CAF 16-bit big-endian stereo",
	               caf_head() + caf_chunk("desc", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16)) + caf_data(4 + 400), caf, true,
	               {s, true, 2, 44100, 16, 4}, true, 400),
	    sound_case("CAF float little-endian",
	               caf_head() + caf_chunk("desc", caf_desc(48000, "lpcm", 3, 8, 1, 2, 32)) + caf_data(4 + 800), caf, true,
	               {f, false, 2, 48000, 32, 8}, true, 800),
	    sound_case("CAF data size -1, as streamed",
	               caf_head() + caf_chunk("desc", caf_desc(44100, "lpcm", 2, 4, 1, 2, 16)) + caf_data(UINT64_MAX), caf, true,
	               {s, false, 2, 44100, 16, 4}, false, 0),
	    sound_case("CAF data of the edit count alone",
	               caf_head() + caf_chunk("desc", caf_desc(44100, "lpcm", 2, 4, 1, 2, 16)) + caf_data(4), caf, true,
	               {s, false, 2, 44100, 16, 4}, true, 0),
	    sound_case("CAF chunk of 5 bytes, unpadded",
	               caf_head() + caf_chunk("desc", caf_desc(8000, "ulaw", 0, 1, 1, 1, 8)) + caf_chunk("free", "12345") +
	                   caf_data(4 + 100),
	               caf, true, {mu, true, 1, 8000, 8, 1}, true, 100),
	    sound_case("CAF desc of 40 bytes",
	               caf_head() + caf_chunk("desc", caf_desc(22050, "lpcm", 0, 3, 1, 1, 24) + "12345678") + caf_data(4 + 300),
	               caf, true, {s, true, 1, 22050, 24, 3}, true, 300),
	    sound_case("CAF AAC", caf_head() + caf_chunk("desc", caf_desc(44100, "aac ", 0, 0, 1024, 2, 0)) + caf_data(4 + 300),
	               caf, true, {x, true, 2, 44100, 0, 0}, true, 300),
	    sound_case("CAF data before desc", caf_head() + caf_data(4 + 400), caf, false, {}, false, 0,
	               caf_chunk("desc", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16))),

	    // AU: one header, the samples at its data offset.
	    sound_case("AU 16-bit stereo", au_head(24, 400, 3, 44100, 2), au_file, true, {s, true, 2, 44100, 16, 0}, true,
	               400),
	    sound_case("AU with 8 bytes of annotation", au_head(32, 400, 5, 48000, 1), au_file, true,
	               {s, true, 1, 48000, 32, 0}, true, 400),
	    sound_case("AU data offset 27", au_head(27, 400, 2, 8000, 1), au_file, true, {s, true, 1, 8000, 8, 0}, true, 400),
	    sound_case("AU data size 0xFFFFFFFF, as streamed", au_head(24, 0xffffffff, 6, 44100, 2), au_file, true,
	               {f, true, 2, 44100, 32, 0}, false, 0),
	    sound_case("AU data size 0", au_head(24, 0, 7, 44100, 2), au_file, true, {f, true, 2, 44100, 64, 0}, false, 0),
	    sound_case("AU mu-law", au_head(24, 400, 1, 8000, 1), au_file, true, {mu, true, 1, 8000, 8, 0}, true, 400),
	    sound_case("AU ADPCM", au_head(24, 400, 23, 8000, 1), au_file, true, {x, false, 0, 0, 0, 0}, true, 400),
	    // Little-endian AU: the same fields, read little-endian, and the
	    // samples little-endian.
	    sound_case("AU little-endian, dns.", au_head_le("dns.", 24, 400, 3, 44100, 2), au_file, true,
	               {s, false, 2, 44100, 16, 0}, true, 400),
	    sound_case("AU little-endian, DEC's .sd and a zero byte", au_head_le(std::string(".sd\0", 4), 32, 0xffffffff, 6, 48000, 1),
	               au_file, true, {f, false, 1, 48000, 32, 0}, false, 0),
	    sound_case("AU little-endian, DEC's magic as sox writes it", au_head_le(std::string("\0ds.", 4), 40, 300, 27, 8000, 3),
	               au_file, true, {CODING_ALAW, false, 3, 8000, 8, 0}, true, 300),
	    sound_case("AU little-endian, data size 0", au_head_le("dns.", 24, 0, 7, 22050, 2), au_file, true,
	               {f, false, 2, 22050, 64, 0}, false, 0),
	};
	return cases;
}

// The samples that follow each file; the walk must not take them.
const std::string kSamples = "SAMPLES!";

// The walk of `file`, which is c.input and what follows it, stopped where
// the samples start and delivers the rest of the file from there. A WAV
// form tells in its format fields whether it had a "fmt " chunk; AIFF, CAF
// and AU are refused without a format chunk, and then fill no sound format,
// so that there is no end of their sound data to compare.
void expect_walked_as(const Walked &walked, const ContainerCase &c, const std::string &file)
{
	EXPECT_EQ(walked.kind, c.container);
	EXPECT_EQ(walked.taken, c.input.size());
	EXPECT_TRUE(walked.rest == file.substr(c.input.size())) << "the bytes delivered";
	bool wav_form = c.container == INPUT_WAV || c.container == INPUT_RIFX || c.container == INPUT_WAVE64;
	ASSERT_EQ(walked.outcome != REFUSED_NO_FORMAT, c.format_seen);
	if (c.format_seen && wav_form) {
		expect_wav_stated(walked.outcome, walked.sound, c.stated);
	} else if (c.format_seen) {
		expect_sound(walked.sound, c.sound);
	}
	if (wav_form || c.format_seen) {
		EXPECT_EQ(walked.sound.limited, c.limited);
		EXPECT_EQ(walked.sound.data_bytes, c.data_left);
	}
}

// Each file followed by samples: the walk stops where they start, with the
// container's format fields and where its sound data ends.
TEST(PcmpressHeaderWalk, ReadsEachContainerUpToItsSamples)
{
	for (const ContainerCase &c : container_cases()) {
		SCOPED_TRACE(c.name);
		std::string file = c.input + (c.after.empty() ? kSamples : c.after);
		expect_walked_as(walk(file), c, file);
	}
}

// Each file cut after every byte: the walk ends at the end of the input,
// never past it, and before its samples the same as on the whole file. Cut
// before the bytes that tell what it is, it is bare samples, which start
// where the search before the walk started them.
TEST(PcmpressHeaderWalk, EachContainerCutAnywhereEndsWhereTheInputDoes)
{
	for (const ContainerCase &c : container_cases()) {
		SCOPED_TRACE(c.name);
		std::string file = c.input + (c.after.empty() ? kSamples : c.after);
		for (size_t length = 0; length <= file.size(); length++) {
			SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
			const std::string cut = file.substr(0, length);
			Walked walked = walk(cut);
			if (walked.kind == c.container) {
				ASSERT_EQ(walked.taken, std::min(length, c.input.size()));
			} else {
				ASSERT_EQ(walked.kind, INPUT_BARE);
				ASSERT_LT(length, c.input.size());
				ASSERT_EQ(walked.taken, (uint64_t)search_before_the_walk(cut));
			}
			ASSERT_TRUE(walked.rest == cut.substr((size_t)walked.taken)) << "the bytes delivered";
			if (length >= c.input.size()) {
				expect_walked_as(walked, c, cut);
				if (HasFailure())
					return;
			}
		}
	}
}

// ---------------------------------------------------------------------------
// sox's CAF and Wave64 written to a pipe: the header, the same header again
// where the samples begin, the samples, and the header a third time. The
// walk goes through the copy to the samples, states their size unknown and
// the header's length as the trailer; the samples are put into the encoder
// to the end of the input, but for a trailing copy of the header.

// The header of a CAF file of 16-bit stereo up to its samples, as sox
// writes it: desc, a free chunk that pads it to `length` bytes (none when
// 0), and data stating no samples, its edit count.
std::string caf_copied_header(size_t length)
{
	std::string head = caf_head() + caf_chunk("desc", caf_desc(44100, "lpcm", 2, 4, 1, 2, 16));
	if (length != 0)
		head += caf_chunk("free", std::string(length - head.size() - 12 - 16, '\0'));
	return head + caf_data(4);
}

// The same for Wave64, its data chunk of 23 bytes, less than its own
// header (the size sox writes first).
std::string wave64_copied_header()
{
	return wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) + "data" + kWave64GuidTail +
	       le_bytes(23, 8);
}

// `count` bytes of samples, every 16-bit value its own, none of them
// beginning as a header does.
std::string numbered_samples(size_t count)
{
	std::string bytes;
	for (size_t i = 0; bytes.size() < count; i++)
		bytes += le_bytes((i * 7 + 1) & 0x7fff, 2);
	bytes.resize(count);
	return bytes;
}

struct CopiedHeaderCase {
	const char *name;
	enum input_kind kind;
	std::string header;
	size_t samples;     // bytes of samples between the copies
	std::string behind; // what follows them: the header's third copy, or other bytes
	size_t delivered;   // the bytes of samples put into the encoder
};

std::vector<CopiedHeaderCase> copied_header_cases()
{
	const std::string caf_sox = caf_copied_header(4096), caf_short = caf_copied_header(0), w64 = wave64_copied_header();
	std::string not_header = w64;
	not_header[0] = 'R';
	return {
	    {"CAF, sox's 4,096-byte header", INPUT_CAF, caf_sox, 12800, caf_sox, 12800},
	    {"CAF, a header of 68 bytes", INPUT_CAF, caf_short, 10000, caf_short, 10000},
	    {"CAF, samples fewer than the header", INPUT_CAF, caf_sox, 100, caf_sox, 100},
	    {"CAF, no samples", INPUT_CAF, caf_sox, 0, caf_sox, 0},
	    {"CAF, samples of two whole reads", INPUT_CAF, caf_short, 8192, caf_short, 8192},
	    {"CAF, no third copy", INPUT_CAF, caf_sox, 12800, "", 12800},
	    // As long as the header but not a copy of it: samples.
	    {"CAF, bytes behind of the header's length that are no copy", INPUT_CAF, caf_short, 10000,
	     numbered_samples(caf_short.size()), 10000 + caf_short.size()},
	    {"Wave64, sox's 104-byte header", INPUT_WAVE64, w64, 12800, w64, 12800},
	    {"Wave64, samples fewer than the header", INPUT_WAVE64, w64, 40, w64, 40},
	    {"Wave64, samples of a whole read", INPUT_WAVE64, w64, 4096, w64, 4096},
	    {"Wave64, no third copy", INPUT_WAVE64, w64, 10000, "", 10000},
	    {"Wave64, bytes behind that differ from the header in their first", INPUT_WAVE64, w64, 10000, not_header,
	     10000 + w64.size()},
	};
}

// Keeps the first channel of every frame put into the encoder.
void keep_left(void *sink, float *const *buffer, int count)
{
	std::vector<float> *left = (std::vector<float> *)sink;
	left->insert(left->end(), buffer[0], buffer[0] + count);
}

TEST(PcmpressHeaderWalk, CopiedHeaderIsWalkedAndItsTrailingCopyIsNotEncoded)
{
	for (const CopiedHeaderCase &c : copied_header_cases()) {
		SCOPED_TRACE(c.name);
		const std::string samples = numbered_samples(c.samples);
		const std::string file = c.header + c.header + samples + c.behind;
		StringInput input{file};
		struct reader in = string_reader(input);
		Walked walked = {};
		walk_reader(in, walked);
		ASSERT_EQ(walked.kind, c.kind);
		ASSERT_EQ(walked.outcome, ENCODABLE);
		EXPECT_EQ(walked.taken, 2 * c.header.size()) << "not at the first sample";
		EXPECT_FALSE(walked.sound.limited);
		EXPECT_EQ(walked.sound.data_bytes, 0u);
		EXPECT_EQ(walked.sound.trailer, c.header.size());
		EXPECT_EQ(std::string((const char *)walked.sound.trailer_head, 16), file.substr(0, 16));

		struct sample_layout layout;
		ASSERT_EQ(layout_of(&walked.sound, &layout), ENCODABLE);
		struct pcm_source pcm;
		pcm_open(&pcm, &in, &walked.sound, &layout);
		std::vector<float> left;
		{
			FrameWatcher watcher(pcm.layout, keep_left, &left);
			ASSERT_TRUE(watcher.started);
			while (pcm_put(&pcm, &watcher.encoder)) {
			}
		}

		// The left samples of the bytes delivered, in order.
		const std::string delivered = (samples + c.behind).substr(0, c.delivered);
		std::vector<float> expected;
		for (size_t at = 0; at + 4 <= delivered.size(); at += 4)
			expected.push_back((float)(int16_t)le_at(delivered, at, 2) / 32768);
		EXPECT_EQ(left.size(), expected.size());
		EXPECT_TRUE(left == expected) << "not the samples, in order";
		EXPECT_EQ(input.at, file.size());
	}
}

// ---------------------------------------------------------------------------
// Inputs refused, and sizes near 2^64

// An MPEG audio frame: its 4-byte header and `length` - 4 bytes of payload.
std::string mpeg_frame(const char *header, size_t length)
{
	return std::string(header, 4) + std::string(length - 4, 'p');
}

// An ADTS frame of AAC-LC, 44,100 Hz stereo, no CRC: its 7-byte header
// with `length` in its frame length field, and the rest.
std::string adts_frame(size_t length)
{
	std::string header = "\xff\xf1\x50" + std::string(1, (char)(0x80 | (length >> 11 & 3))) +
	                     (char)(length >> 3 & 0xff) + (char)((length & 7) << 5 | 0x1f) + '\xfc';
	return header + std::string(length - 7, 'a');
}

// An AC-3 or E-AC-3 frame: its first 6 bytes, then `length` - 6 more.
std::string ac3_frame(const std::string &head, size_t length)
{
	return head + std::string(length - 6, 'c');
}

// A DTS core frame: sync, then a frame size field of `length` - 1.
std::string dts_frame(size_t length)
{
	uint32_t size = (uint32_t)length - 1;
	return std::string("\x7f\xfe\x80\x01\xfc", 5) + (char)(size >> 12 & 3) + (char)(size >> 4 & 0xff) +
	       (char)((size & 15) << 4) + std::string(length - 8, 'd');
}

// What recognise() tells of `input`, and where the reader then stands:
// behind an ID3v2 tag (at "fLaC" for FLAC), else at the start, the bytes
// it looked at to tell not taken. (The walk before the reader counted here
// the bytes it read to tell.)
struct ForeignCase {
	const char *name;
	std::string input;
	enum input_kind kind;
	uint64_t taken;
};

std::vector<ForeignCase> foreign_cases()
{
	const std::string tail(100, 'z');
	return {
	    {"ID3v2.4 tag, then an MPEG frame", id3_header(4, 0, 20) + std::string(20, 't') + mpeg_frame("\xff\xfb\x90\x00", 417) + tail,
	     INPUT_MP3, 10 + 20},
	    {"ID3v2.3 tag that the input ends in", id3_header(3, 0, 20) + std::string(20, 't'), INPUT_MP3, 10 + 20},
	    {"ID3v2.2 tag, then FLAC", id3_header(2, 0, 20) + std::string(20, 't') + "fLaC" + tail, INPUT_FLAC, 10 + 20},
	    {"ID3v2.4 tag with a footer, then FLAC", id3_header(4, 0x10, 5) + "12345" + "3DI" + std::string(7, 'f') + "fLaC" + tail,
	     INPUT_FLAC, 10 + 5 + 10},
	    {"ID3v2.3 tag of 100,000 bytes, then FLAC", id3_header(3, 0, 100000) + std::string(100000, 't') + "fLaC" + tail,
	     INPUT_FLAC, 10 + 100000},
	    {"two MPEG-1 layer III frames", mpeg_frame("\xff\xfb\x90\x00", 417) + mpeg_frame("\xff\xfb\x90\x00", 417),
	     INPUT_MP3, 0},
	    {"padded MPEG-1 layer III frame, then one unpadded",
	     mpeg_frame("\xff\xfb\x92\x00", 418) + mpeg_frame("\xff\xfb\x90\x00", 417), INPUT_MP3, 0},
	    {"MPEG-1 layer I frames of 32 bytes, shorter than the search",
	     mpeg_frame("\xff\xff\x10\x00", 32) + mpeg_frame("\xff\xff\x10\x00", 32) + tail, INPUT_MP3, 0},
	    {"MPEG-2.5 layer III frames of 72 bytes", mpeg_frame("\xff\xe3\x18\x00", 72) + mpeg_frame("\xff\xe3\x18\x00", 72),
	     INPUT_MP3, 0},
	    {"MPEG-2.5 layer II frames of 2,881 bytes, the longest",
	     mpeg_frame("\xff\xe5\xea\x00", 2881) + mpeg_frame("\xff\xe5\xe8\x00", 2880), INPUT_MP3, 0},
	    {"Ogg", "OggS" + std::string(1, '\0') + '\2' + tail, INPUT_OGG, 0},
	    {"FLAC", "fLaC" + std::string(1, '\0') + tail, INPUT_FLAC, 0},
	    {"Matroska", "\x1a\x45\xdf\xa3" + tail, INPUT_MATROSKA, 0},
	    {"MP4", be_bytes(32, 4) + "ftypM4A " + tail, INPUT_MP4, 0},
	    {"two ADTS frames of 32 bytes", adts_frame(32) + adts_frame(32), INPUT_AAC, 0},
	    {"ASF", std::string("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16) + tail,
	     INPUT_ASF, 0},
	    {"WavPack block of version 0x402", "wvpk" + le_bytes(100, 4) + le_bytes(0x402, 2) + tail, INPUT_WAVPACK, 0},
	    {"WavPack block of version 0x410", "wvpk" + le_bytes(100, 4) + le_bytes(0x410, 2) + tail, INPUT_WAVPACK, 0},
	    {"TTA1 of format 1", "TTA1" + le_bytes(1, 2) + le_bytes(2, 2) + le_bytes(16, 2) + le_bytes(44100, 4) + tail,
	     INPUT_TTA, 0},
	    {"TTA1 of format 2, encrypted",
	     "TTA1" + le_bytes(2, 2) + le_bytes(1, 2) + le_bytes(24, 2) + le_bytes(96000, 4) + tail, INPUT_TTA, 0},
	    {"Monkey's Audio", "MAC " + le_bytes(3990, 2) + tail, INPUT_MONKEYS, 0},
	    {"Musepack SV8", "MPCKSH" + tail, INPUT_MUSEPACK, 0},
	    {"Musepack SV7", "MP+" + std::string(1, '\x17') + tail, INPUT_MUSEPACK, 0},
	    {"two AC-3 frames of 128 bytes", ac3_frame(std::string("\x0b\x77\x12\x34\x00\x40", 6), 128) +
	                                          ac3_frame(std::string("\x0b\x77\x56\x78\x00\x40", 6), 128),
	     INPUT_AC3, 0},
	    // E-AC-3, bsid 16: a frame of (0x3f + 1) 16-bit words.
	    {"two E-AC-3 frames of 128 bytes", ac3_frame(std::string("\x0b\x77\x00\x3f\x74\x80", 6), 128) +
	                                            ac3_frame(std::string("\x0b\x77\x00\x3f\x74\x80", 6), 128),
	     INPUT_AC3, 0},
	    {"two DTS core frames of 96 bytes", dts_frame(96) + dts_frame(96), INPUT_DTS, 0},
	    {"AMR", "#!AMR\n" + tail, INPUT_AMR, 0},
	    {"AMR-WB", "#!AMR-WB\n" + tail, INPUT_AMR, 0},
	    {"MIDI", "MThd" + be_bytes(6, 4) + be_bytes(1, 2) + be_bytes(1, 2) + be_bytes(96, 2) + tail, INPUT_MIDI, 0},
	    {"RIFF of form AVI", "RIFF" + le_bytes(4 + 8 + tail.size(), 4) + "AVI LIST" + tail, INPUT_RIFF_OTHER, 0},
	    {"RIFF of form WEBP", "RIFF" + le_bytes(4 + 8 + tail.size(), 4) + "WEBPVP8 " + tail, INPUT_RIFF_OTHER, 0},
	    // Recognised, then walked by its own walker, which this walk leaves out.
	    {"8SVX", "FORM" + be_bytes(4 + tail.size(), 4) + "8SVX" + tail, INPUT_8SVX, 0},
	};
}

TEST(PcmpressHeaderWalk, CompressedAudioAndOtherFormatsAreRefused)
{
	for (const ForeignCase &c : foreign_cases()) {
		SCOPED_TRACE(c.name);
		Walked walked = walk(c.input);
		EXPECT_EQ(walked.kind, c.kind);
		EXPECT_EQ(walked.taken, c.taken);
		EXPECT_TRUE(walked.rest == c.input.substr((size_t)c.taken)) << "the bytes delivered";
	}
}

// A file whose chunk or offset states a size near 2^64 (or 4 GiB past the
// input's end) in `pieces`, over a sparse input of `length` bytes: the walk
// skips by reading, 4,096 bytes at most a time, and ends at `end`.
struct HugeCase {
	const char *name;
	std::string head;
	uint64_t length;
	uint64_t end;
	std::map<uint64_t, std::string> more; // pieces further on
};

std::vector<HugeCase> huge_cases()
{
	const uint64_t mib = 1 << 20;
	const std::string caf_head_desc = caf_head() + caf_chunk("desc", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16));
	const std::string w64_fmt = wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16));
	const std::string aiff_head_comm = aiff_head(false) + iff_chunk("COMM", aiff_comm(2, 16, 44100));
	const uint64_t ssnd_at = aiff_head_comm.size() + 8 + 0xffffffffull + 1;
	return {
	    {"CAF chunk of 2^64 - 16 bytes", caf_head_desc + "free" + be_bytes(0xfffffffffffffff0ull, 8), mib, mib, {}},
	    {"CAF chunk of 2^63 bytes", caf_head_desc + "free" + be_bytes(1ull << 63, 8), mib, mib, {}},
	    {"CAF chunk of 2^64 - 1 bytes", caf_head_desc + "free" + be_bytes(UINT64_MAX, 8), mib, mib, {}},
	    {"Wave64 chunk stating 2^64 - 2 bytes", w64_fmt + "junk" + kWave64GuidTail + le_bytes(UINT64_MAX - 1, 8), mib, mib, {}},
	    {"Wave64 chunk stating 2^64 - 1 bytes", w64_fmt + "junk" + kWave64GuidTail + le_bytes(UINT64_MAX, 8), mib, mib, {}},
	    {"AU data offset 0xFFFFFFFF", ".snd" + be_bytes(0xffffffff, 4) + be_bytes(0, 4) + be_bytes(3, 4) + be_bytes(44100, 4) + be_bytes(2, 4), mib,
	     mib, {}},
	    {"ID3v2 tag of 256 MiB", id3_header(4, 0, 0x0fffffff), mib, mib, {}},
	    {"AIFF chunk of 0xFFFFFFFF bytes and its pad byte, then SSND",
	     aiff_head_comm + "APPL" + be_bytes(0xffffffff, 4),
	     ssnd_at + 16 + 100, ssnd_at + 16, {{ssnd_at, aiff_ssnd(0, 0)}}},
	};
}

TEST(PcmpressHeaderWalk, SizesNearTwoToTheSixtyFourAreSkippedByReading)
{
	for (const HugeCase &c : huge_cases()) {
		SCOPED_TRACE(c.name);
		SparseInput input;
		input.length = c.length;
		input.pieces = c.more;
		input.pieces[0] = c.head;
		input.most_reads = c.length / 4096 + 20;
		Walked walked = walk_sparse(input);
		EXPECT_EQ(walked.taken, c.end);
		EXPECT_LE(input.largest, reader_room);
		EXPECT_LE(input.reads, c.length / 4096 + 20);
	}
}

} // namespace
