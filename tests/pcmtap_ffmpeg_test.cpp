// SPDX-License-Identifier: ISC
// Cross-check of pcmtap against an independent Vorbis decoder: ffmpeg's own
// (native) one, not its libvorbis wrapper. ffmpeg decodes the fixture to
// 32-bit floats; those are converted by pcmtap's rule (times 32767 in double
// precision, truncated, clamped) and compared with pcmtap's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio.h"
#include "fixtures.h"
#include "run.h"

using namespace vt;

namespace {

struct Case {
	const char *name;
	LinkPlan link;
};

// Mono and stereo only: for three or more channels ffmpeg reorders the
// channels into its own layout, which is not the order the stream carries.
std::vector<Case> cases()
{
	return {
		{"Mono8000Noise", link_plan(1, 8000, 16000, Signal::Noise)},
		{"Mono22050Chord", link_plan(1, 22050, 22050, Signal::Chord)},
		{"Stereo44100Chord", link_plan(2, 44100, 44100, Signal::Chord)},
		{"Stereo48000Noise", link_plan(2, 48000, 48000, Signal::Noise)},
		{"Stereo22050SquareClips", link_plan(2, 22050, 22050, Signal::Square)},
	};
}

class Ffmpeg : public ::testing::TestWithParam<Case> {};

TEST_P(Ffmpeg, AgreesWithinOneStep)
{
	if (!have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const LinkPlan &link = GetParam().link;
	std::string ogg = encode_link(link);
	FfmpegDecoded theirs = ffmpeg_decode(ogg, link.channels);
	ASSERT_EQ(theirs.status, 0) << "ffmpeg could not decode the fixture: " << theirs.errors;

	RunResult result = run_tool("pcmtap", ogg);
	ASSERT_EQ(result.status, 0);
	std::vector<int16_t> ours = pcm_samples(result.out);
	ASSERT_EQ(ours.size(), (size_t)(link.frames * link.channels));

	// ffmpeg's Ogg reader trims the end of a stream by its own reading of
	// the granule positions (measured: up to 128 frames short or 350 frames
	// long), while the start agrees; the common frames are compared. A
	// block lost or added at the start would shift everything and fail.
	const long channels = link.channels;
	const long their_frames = (long)theirs.audio[0].size();
	EXPECT_LE(std::labs(their_frames - link.frames), 512);
	long max_difference = 0;
	size_t differing = 0, compared = 0;
	for (long frame = 0; frame < std::min(link.frames, their_frames); frame++)
		for (long c = 0; c < channels; c++) {
			bool clipped = false;
			long their_sample = reference_sample(theirs.audio[c][frame], clipped);
			long difference = std::labs(ours[frame * channels + c] - their_sample);
			max_difference = std::max(max_difference, difference);
			differing += difference != 0;
			compared++;
		}
	double share = (double)differing / compared;
	RecordProperty("max_difference", (int)max_difference);
	RecordProperty("differing_per_million", (int)(share * 1e6));
	std::printf("%s: max difference %ld, %zu of %zu samples differ (%.4f%%)\n", GetParam().name,
	            max_difference, differing, compared, 100.0 * share);
	// The two decoders run the same inverse MDCT and windowing in single
	// precision but in a different order of operations, so a float may land
	// a few units in the last place away; after truncation that moves the
	// 16-bit value by one step when it crosses a whole number. Measured over
	// these fixtures: never more than 1 step, in 0.07% to 0.2% of the
	// samples (the most for the clipping square wave). The bound leaves five
	// times that share; a wrong channel order, a lost or extra block, or a
	// wrong rule (rounding instead of truncating: about half the samples)
	// would show as differences of many steps or in a far larger share.
	EXPECT_LE(max_difference, 1);
	EXPECT_LT(share, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Pcmtap, Ffmpeg, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
