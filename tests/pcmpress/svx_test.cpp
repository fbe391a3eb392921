// SPDX-License-Identifier: ISC
// pcmpress on Amiga 8SVX as sox writes it and as made here, with several
// octaves, a stereo body cut short, and the bodies refused; every input fed
// from a file and from a pipe.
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
#include "tones.h"
#include "wav.h"
#include "svx.h"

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

} // namespace
