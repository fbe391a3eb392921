// SPDX-License-Identifier: ISC
// pcmpress's header walk over a reader of a byte string, across the
// containers: every input that is neither a container it walks nor a
// format it refuses has its samples start exactly where the earlier 60-byte
// search started them, with any bytes read ahead delivered as the samples'
// first; the reads of samples stop at the end of the sound data; an ID3v2
// tag's size is skipped by reading, never held; MP3, FLAC, Ogg, Matroska,
// MP4 and the other formats refused by their signatures are told apart.
// Each container's files walked whole and cut anywhere, its sizes near
// 2^64 and sox's piped header copies stand in its own test file in
// tests/pcmpress/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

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
// The end of the samples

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

// An ID3v2 tag in front that states 256 MiB, over an input of 1 MiB: the
// walk skips it by reading to the input's end, 4,096 bytes at most a time.
// Each container's own sizes near 2^64 stand in its test file.
TEST(PcmpressHeaderWalk, Id3SizesNearTwoToTheSixtyFourAreSkippedByReading)
{
	const uint64_t mib = 1 << 20;
	expect_each_huge_size_skipped_by_reading({
	    {"ID3v2 tag of 256 MiB", id3_header(4, 0, 0x0fffffff), mib, mib, {}},
	});
}

} // namespace
