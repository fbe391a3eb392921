// SPDX-License-Identifier: ISC
// pcmpress on the inputs that its walkers learnt last: Sun AU written
// little-endian (sox's -L, and the magic words "dns." and ".sd\0"), which
// must encode as the big-endian file of the same samples does; Amiga 8SVX
// as sox writes it and as made here, with several octaves, a stereo body
// cut short, and the bodies refused; and what sox writes to a pipe from a
// pipe, its CAF and Wave64 with their header copied where the samples begin
// and again behind them, each of which must come out whole. Every input is
// fed from a file and from a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "aiff.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wave64.h"
#include "tones.h"
#include "wav.h"

namespace {

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

// How many times `part` stands in `bytes`.
size_t occurrences(const std::string &bytes, const std::string &part)
{
	size_t count = 0;
	for (size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1))
		count++;
	return count;
}

// ---------------------------------------------------------------------------
// Little-endian AU

struct AuCase {
	const char *name;
	const char *coding; // sox's options for the samples
	uint32_t encoding;  // AU's encoding number
	int sample_bytes;
};

const AuCase kAuCases[] = {
    {"Mulaw", "-e mu-law", 1, 1},
    {"S8", "-b 8 -e signed-integer", 2, 1},
    {"S16", "-b 16 -e signed-integer", 3, 2},
    {"S24", "-b 24 -e signed-integer", 4, 3},
    {"S32", "-b 32 -e signed-integer", 5, 4},
    {"F32", "-b 32 -e floating-point", 6, 4},
    {"F64", "-b 64 -e floating-point", 7, 8},
    {"Alaw", "-e a-law", 27, 1},
};

void PrintTo(const AuCase &c, std::ostream *os)
{
	*os << c.name;
}

// A big-endian AU file turned little-endian by hand: `magic` for ".snd",
// the five header words and every sample of `sample_bytes` bytes reversed,
// the annotation as it is.
std::string au_little_endian(const std::string &big, const std::string &magic, int sample_bytes)
{
	std::string little = magic;
	for (size_t at = 4; at < 24; at += 4)
		little += le_bytes(be_at(big, at, 4), 4);
	size_t offset = (size_t)be_at(big, 4, 4);
	little += big.substr(24, offset - 24);
	for (size_t at = offset; at + sample_bytes <= big.size(); at += sample_bytes)
		little += le_bytes(be_at(big, at, sample_bytes), sample_bytes);
	return little;
}

class PcmpressLittleEndianAu : public ::testing::TestWithParam<AuCase> {};

// The little-endian file, as sox writes it and with either magic made
// here, decodes to exactly the audio of the big-endian file of the same
// samples, which itself carries each channel's tone in its place.
TEST_P(PcmpressLittleEndianAu, EncodesAsTheBigEndianFileOfTheSameSamples)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const AuCase &c = GetParam();
	const long rate = 16000, frames = rate / 5;
	vt::Planar tones = vt::channel_tones(2, rate, frames);
	std::string input = vt::sox_raw_input(rate, 2);
	std::string command = vt::format("sox -V1 -D %s %s -t au big.au && sox -V1 -D %s %s -L -t au little.au",
	                                 input.c_str(), c.coding, input.c_str(), c.coding);
	int status;
	std::vector<std::string> files = vt::run_in_dir(command, tones, {"big.au", "little.au"}, &status);
	ASSERT_EQ(status, 0) << command;
	const std::string &big = files[0], &sox_little = files[1];
	ASSERT_GE(big.size(), 24u);
	ASSERT_EQ(big.substr(0, 4), ".snd");
	ASSERT_EQ(be_at(big, 12, 4), c.encoding) << "sox wrote another encoding";
	ASSERT_EQ(sox_little.substr(0, 4), std::string("\0ds.", 4)) << "sox -L no longer writes DEC's magic swapped";
	// The hand-made file is sox's in all but the magic word: the swap is right.
	ASSERT_TRUE(au_little_endian(big, std::string("\0ds.", 4), c.sample_bytes) == sox_little);

	for (const std::string &problem : vt::encoding_problems(big, vt::Feed::File, rate, tones))
		ADD_FAILURE() << "big-endian: " << problem;
	vt::RunResult reference = vt::run_tool("pcmpress", big);
	ASSERT_EQ(reference.status, 0) << reference.err;
	vt::Decoded expected = vt::vorbisfile_decode(reference.out);
	ASSERT_EQ(expected.open_result, 0);
	ASSERT_EQ(expected.pcm_total, frames);

	struct Variant {
		const char *name;
		std::string bytes;
	} variants[] = {
	    {"sox -L, \\0ds.", sox_little},
	    {"dns.", au_little_endian(big, "dns.", c.sample_bytes)},
	    {".sd\\0", au_little_endian(big, std::string(".sd\0", 4), c.sample_bytes)},
	};
	for (const Variant &variant : variants) {
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(variant.name) + " from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", variant.bytes, options);
			EXPECT_EQ(run.err, "Done.\n");
			ASSERT_EQ(run.status, 0);
			vt::Decoded decoded = vt::vorbisfile_decode(run.out);
			ASSERT_EQ(decoded.open_result, 0);
			EXPECT_EQ(decoded.channels, 2);
			EXPECT_EQ(decoded.rate, rate);
			EXPECT_EQ(decoded.pcm_total, frames);
			EXPECT_TRUE(decoded.audio == expected.audio) << "not the big-endian file's audio";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressLittleEndianAu, ::testing::ValuesIn(kAuCases),
                         [](const ::testing::TestParamInfo<AuCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Amiga 8SVX

// The tones as signed 8-bit samples, each channel's after the other's
// (8SVX's stereo body: all of the left, then all of the right).
std::string s8_planar(const vt::Planar &tones)
{
	std::string bytes;
	for (const std::vector<float> &channel : tones) {
		for (float sample : channel) {
			double scaled = std::floor((double)sample * 128 + 0.5);
			bytes += (char)(int8_t)std::max(-128.0, std::min(127.0, scaled));
		}
	}
	return bytes;
}


// CHAN of a stereo sound: 6, left and right.
const std::string kChanStereo = "CHAN" + be_bytes(4, 4) + be_bytes(6, 4);

struct SvxSoxCase {
	const char *name;
	int channels;
	long rate;
};

// Mono and stereo as sox writes them: rate and channels kept, each
// channel's tone in its place, to the input's length.
TEST(PcmpressSvx, SoxFilesKeepRateChannelsAndLength)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const SvxSoxCase cases[] = {{"mono at 8,000 Hz", 1, 8000}, {"stereo at 16,000 Hz", 2, 16000}};
	for (const SvxSoxCase &c : cases) {
		SCOPED_TRACE(c.name);
		const long frames = c.rate / 5;
		vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);
		std::string command = "sox -V1 -D " + vt::sox_raw_input(c.rate, c.channels) + " -t 8svx out.8svx";
		int status;
		std::string file = vt::run_in_dir(command, tones, {"out.8svx"}, &status)[0];
		ASSERT_EQ(status, 0) << command;
		ASSERT_EQ(file.substr(8, 8), "8SVXVHDR");
		EXPECT_EQ(occurrences(file, kChanStereo), c.channels == 2 ? 1u : 0u) << "sox's CHAN chunk";
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
			for (const std::string &problem : vt::encoding_problems(file, feed, c.rate, tones))
				ADD_FAILURE() << problem;
		}
	}
}

// A body of two octaves: the first of N samples (oneShot + repeat), then
// the same sound an octave lower, 2N samples of another tone here. Only
// the first is encoded.
TEST(PcmpressSvx, OnlyTheFirstOfSeveralOctavesIsEncoded)
{
	const long rate = 16000, frames = rate / 5;
	vt::Planar first = vt::channel_tones(1, rate, frames);
	vt::Planar lower = {vt::channel_tones(2, rate, 2 * frames)[1]};
	const std::string file =
	    svx_file(svx_vhdr((uint32_t)frames - 1000, 1000, rate, 2, 0), 3 * frames, s8_planar(first) + s8_planar(lower));
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(file, feed, rate, first))
			ADD_FAILURE() << problem;
	}
}

// A stereo body that the input ends inside, in its right half: only the
// frames with both channels are encoded, the left and right tones each in
// its place.
TEST(PcmpressSvx, StereoBodyCutShortEncodesTheFramesWithBothChannels)
{
	const long rate = 16000, frames = rate / 5, kept = rate / 10;
	vt::Planar tones = vt::channel_tones(2, rate, frames);
	const std::string whole = svx_file(svx_vhdr((uint32_t)frames, 0, rate, 1, 0) + kChanStereo, 2 * frames, s8_planar(tones));
	const std::string cut = whole.substr(0, whole.size() - (frames - kept));
	vt::Planar kept_tones = vt::channel_tones(2, rate, kept);
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(whole, feed, rate, tones))
			ADD_FAILURE() << "whole: " << problem;
		for (const std::string &problem : vt::encoding_problems(cut, feed, rate, kept_tones))
			ADD_FAILURE() << "cut: " << problem;
	}
}

struct SvxRefusalCase {
	const char *name;
	std::string file;
	std::string message; // the whole of standard error
};

// Bodies that are not encoded: compressed, before any VHDR, and a stereo
// body stated larger than pcmpress holds (its header alone).
std::vector<SvxRefusalCase> svx_refusal_cases()
{
	const long rate = 8000;
	const std::string body = s8_planar(vt::channel_tones(1, rate, rate / 5));
	return {
	    {"Fibonacci-delta", svx_file(svx_vhdr(1600, 0, rate, 1, 1), body.size(), body),
	     "Unsupported 8SVX format: only PCM, float, A-law and mu-law samples.\n"},
	    {"compression 2", svx_file(svx_vhdr(1600, 0, rate, 1, 2), body.size(), body),
	     "Unsupported 8SVX format: only PCM, float, A-law and mu-law samples.\n"},
	    {"BODY before VHDR", svx_form("BODY" + be_bytes(body.size(), 4) + body + svx_vhdr(1600, 0, rate, 1, 0)),
	     "8SVX file has no format chunk before its samples.\n"},
	    {"no VHDR at all", svx_file(kChanStereo, body.size(), body),
	     "8SVX file has no format chunk before its samples.\n"},
	    {"stereo body of 16 MiB and 2 bytes", svx_file(svx_vhdr(0, 0, rate, 1, 0) + kChanStereo, (16 << 20) + 2, ""),
	     "8SVX stereo body is larger than the 16 MiB that pcmpress holds to interleave it.\n"},
	};
}

TEST(PcmpressSvx, BodiesItCannotEncodeEndWithTheirMessage)
{
	for (const SvxRefusalCase &c : svx_refusal_cases()) {
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + " from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", c.file, options);
			EXPECT_EQ(run.err, c.message);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.signal, 0);
			EXPECT_EQ(run.out.size(), 0u);
		}
	}
}

// ---------------------------------------------------------------------------
// sox writing to a pipe from a pipe

struct SoxPipeCase {
	const char *name;
	const char *type; // sox's file type
	size_t copies;    // how many times the header's first 16 bytes stand in the output
};

// Through pipes sox knows neither the length nor can it go back: CAF and
// Wave64 get their header, the same again where the samples begin, the
// samples, and the header a third time.
const SoxPipeCase kSoxPipeCases[] = {
    {"Wav", "wav", 1},   {"Aiff", "aiff", 1}, {"Au", "au", 1},
    {"Flac", "flac", 1}, {"Caf", "caf", 3},   {"Wave64", "w64", 3},
};

void PrintTo(const SoxPipeCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressSoxPipe : public ::testing::TestWithParam<SoxPipeCase> {};

// Every one comes out whole: the input's frame count (no header bytes
// encoded as noise at the start or the end), each channel its own tone.
TEST_P(PcmpressSoxPipe, ComesOutWhole)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const SoxPipeCase &c = GetParam();
	const long rate = 16000, frames = rate / 5;
	vt::Planar tones = vt::channel_tones(2, rate, frames);
	std::string command = "sox -V1 -D " + vt::sox_raw_input(rate, 2) +
	                      " -b 16 -e signed-integer -t wav in.wav && cat in.wav | sox -V1 -D -t wav - -t " + c.type +
	                      " - | cat >piped.out";
	int status;
	std::string piped = vt::run_in_dir(command, tones, {"piped.out"}, &status)[0];
	ASSERT_EQ(status, 0) << command;
	ASSERT_GE(piped.size(), 16u);
	EXPECT_EQ(occurrences(piped, piped.substr(0, 16)), c.copies) << "sox wrote another layout";
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(piped, feed, rate, tones))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressSoxPipe, ::testing::ValuesIn(kSoxPipeCases),
                         [](const ::testing::TestParamInfo<SoxPipeCase> &info) { return std::string(info.param.name); });

} // namespace
