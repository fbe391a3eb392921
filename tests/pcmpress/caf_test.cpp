// SPDX-License-Identifier: ISC
// pcmpress on CAF: its 64-bit float rate, rounded or limited; the desc
// chunk's fields for every format it names; files built here walked to
// their samples, whole or cut anywhere, and chunk sizes near 2^64 skipped
// by reading; and sox's piped CAF walked through the copy of its header to
// samples that end before its trailing copy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pcmpress/bytes.h"
#include "pcmpress/caf.h"
#include "caf.h"
#include "pcmpress_walk.h"
#include "sound_fields.h"
#include "container_files.h"

namespace {

const unsigned char *bytes_of(const std::string &bytes)
{
	return (const unsigned char *)bytes.data();
}

struct DoubleRateCase {
	const char *name;
	double hz;
	uint32_t rate;
};

const double kInf = std::numeric_limits<double>::infinity();

const DoubleRateCase kDoubleRateCases[] = {
    {"44100", 44100.0, 44100},
    {"8000", 8000.0, 8000},
    {"44099.5 rounds up", 44099.5, 44100},
    {"44099.49 rounds down", 44099.49, 44099},
    {"0.5 rounds up to 1", 0.5, 1},
    {"0.49 is 0", 0.49, 0},
    {"0", 0.0, 0},
    {"-0", -0.0, 0},
    {"-44100", -44100.0, 0},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    {"-inf", -kInf, 0},
    {"inf", kInf, 0xffffffffu},
    {"1e300", 1e300, 0xffffffffu},
    {"2^32 - 1", 4294967295.0, 0xffffffffu},
    {"2^32 - 1.5 rounds up", 4294967293.5, 4294967294u},
    {"2^32 - 0.5, beyond", 4294967295.5, 0xffffffffu},
    {"denormal", 4.9e-324, 0},
};

TEST(PcmpressFormatFields, RatesOfCafRoundedOrLimited)
{
	for (const DoubleRateCase &c : kDoubleRateCases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(rate_of_hz(c.hz), c.rate);
	}
}

struct ParsedCase {
	const char *name;
	std::string body;
	struct sound_fields sound;
};

TEST(PcmpressFormatFields, CafDescByFormat)
{
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, a = CODING_ALAW, mu = CODING_MULAW,
	                        x = CODING_COMPRESSED;
	const ParsedCase cases[] = {
	    {"lpcm integer big-endian", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 44100, 16, 4}},
	    {"lpcm integer little-endian", caf_desc(48000, "lpcm", 2, 6, 1, 2, 24), {s, false, 2, 48000, 24, 6}},
	    {"lpcm float big-endian", caf_desc(96000, "lpcm", 1, 8, 1, 2, 32), {f, true, 2, 96000, 32, 8}},
	    {"lpcm float little-endian", caf_desc(22050, "lpcm", 3, 8, 1, 1, 64), {f, false, 1, 22050, 64, 8}},
	    {"lpcm packed, aligned-high flags ignored", caf_desc(44100, "lpcm", 0xc, 4, 1, 2, 16),
	     {s, true, 2, 44100, 16, 4}},
	    {"lpcm at 44099.5 Hz", caf_desc(44099.5, "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 44100, 16, 4}},
	    {"lpcm at 0 Hz", caf_desc(0, "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 0, 16, 4}},
	    {"lpcm at NaN Hz", caf_desc(std::nan(""), "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 0, 16, 4}},
	    {"alaw states 16 bits", caf_desc(8000, "alaw", 0, 1, 1, 1, 16), {a, true, 1, 8000, 8, 1}},
	    {"ulaw", caf_desc(8000, "ulaw", 0, 2, 1, 2, 8), {mu, true, 2, 8000, 8, 2}},
	    {"lpcm of 2 frames a packet", caf_desc(44100, "lpcm", 0, 8, 2, 2, 16), {x, true, 0, 0, 0, 0}},
	    {"lpcm of 0 frames a packet", caf_desc(44100, "lpcm", 0, 4, 0, 2, 16), {x, true, 0, 0, 0, 0}},
	    {"ima4", caf_desc(44100, "ima4", 0, 34, 64, 1, 0), {x, true, 0, 0, 0, 0}},
	    {"aac", caf_desc(44100, "aac ", 0, 0, 1024, 2, 0), {x, true, 0, 0, 0, 0}},
	    {"alac", caf_desc(44100, "alac", 0, 0, 4096, 2, 0), {x, true, 0, 0, 0, 0}},
	    {"mp3 of one frame a packet", caf_desc(44100, ".mp3", 0, 0, 1, 2, 0), {x, true, 0, 0, 0, 0}},
	    {"LPCM in other case", caf_desc(44100, "LPCM", 0, 4, 1, 2, 16), {x, true, 0, 0, 0, 0}},
	    {"desc of 31 bytes", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16).substr(0, 31), {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : cases) {
		SCOPED_TRACE(c.name);
		expect_sound(caf_desc(bytes_of(c.body), c.body.size()), c.sound);
	}
}

// ---------------------------------------------------------------------------
// CAF files built here byte by byte up to their samples, walked whole and
// cut anywhere; sizes near 2^64 skipped by reading; sox's piped file, its
// header copied where the samples begin and behind them (pcmpress_walk.h)

std::vector<HeaderWalkCase> caf_walk_cases()
{
	const enum input_kind caf = INPUT_CAF;
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, mu = CODING_MULAW, x = CODING_COMPRESSED;
	return {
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
	};
}

TEST(PcmpressHeaderWalk, CafReadsUpToItsSamples)
{
	expect_each_walked_up_to_its_samples(caf_walk_cases());
}

TEST(PcmpressHeaderWalk, CafCutAnywhereEndsWhereTheInputDoes)
{
	expect_each_cut_anywhere_to_end_where_the_input_does(caf_walk_cases());
}

TEST(PcmpressHeaderWalk, CafSizesNearTwoToTheSixtyFourAreSkippedByReading)
{
	const uint64_t mib = 1 << 20;
	const std::string caf_head_desc = caf_head() + caf_chunk("desc", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16));
	expect_each_huge_size_skipped_by_reading({
	    {"CAF chunk of 2^64 - 16 bytes", caf_head_desc + "free" + be_bytes(0xfffffffffffffff0ull, 8), mib, mib, {}},
	    {"CAF chunk of 2^63 bytes", caf_head_desc + "free" + be_bytes(1ull << 63, 8), mib, mib, {}},
	    {"CAF chunk of 2^64 - 1 bytes", caf_head_desc + "free" + be_bytes(UINT64_MAX, 8), mib, mib, {}},
	});
}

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


TEST(PcmpressHeaderWalk, CafCopiedHeaderIsWalkedAndItsTrailingCopyIsNotEncoded)
{
	const std::string caf_sox = caf_copied_header(4096), caf_short = caf_copied_header(0);
	expect_each_copied_header_walked_and_its_trailing_copy_not_encoded({
	    {"CAF, sox's 4,096-byte header", INPUT_CAF, caf_sox, 12800, caf_sox, 12800},
	    {"CAF, a header of 68 bytes", INPUT_CAF, caf_short, 10000, caf_short, 10000},
	    {"CAF, samples fewer than the header", INPUT_CAF, caf_sox, 100, caf_sox, 100},
	    {"CAF, no samples", INPUT_CAF, caf_sox, 0, caf_sox, 0},
	    {"CAF, samples of two whole reads", INPUT_CAF, caf_short, 8192, caf_short, 8192},
	    {"CAF, no third copy", INPUT_CAF, caf_sox, 12800, "", 12800},
	    // As long as the header but not a copy of it: samples.
	    {"CAF, bytes behind of the header's length that are no copy", INPUT_CAF, caf_short, 10000,
	     numbered_samples(caf_short.size()), 10000 + caf_short.size()},
	});
}


// ---------------------------------------------------------------------------
// CAF as ffmpeg and sox write it, to a file and to a pipe (container_files.h)

// ffmpeg's CAF muxer names G.711 "alaw" and "ulaw", the rest "lpcm". CAF
// names no speakers that pcmpress reads, so it takes WAV's default order
// for the count.
const ContainerCase kCafFiles[] = {
    {"CafS16BeStereo48k", ffmpeg, "caf", "pcm_s16be", 2, 48000, unknown},
    {"CafS16LeSix22k", ffmpeg, "caf", "pcm_s16le", 6, 22050, unknown},
    {"CafS24LeThree44k", ffmpeg, "caf", "pcm_s24le", 3, 44100, unknown},
    {"CafF32LeMono16k", ffmpeg, "caf", "pcm_f32le", 1, 16000, unknown},
    {"CafF64BeStereo96k", ffmpeg, "caf", "pcm_f64be", 2, 96000, unknown},
    {"CafAlawStereo8k", ffmpeg, "caf", "pcm_alaw", 2, 8000, unknown},
    {"CafMulawMono11k", ffmpeg, "caf", "pcm_mulaw", 1, 11025, unknown},
    {"SoxCafS16Stereo32k", sox, "caf", "-b 16 -e signed-integer", 2, 32000, no_pipe},
    {"SoxCafF32Five48k", sox, "caf", "-b 32 -e floating-point", 5, 48000, no_pipe},
};

class PcmpressContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PcmpressContainers, EachChannelDecodesInItsPlace)
{
	expect_each_channel_in_place(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kCafFiles),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

// A free chunk behind the data.
const TrailerCase kCafTrailers[] = {
    {"CafFreeChunk", {"", ffmpeg, "caf", "pcm_s24le", 3, 48000, no_pipe}, "", Trailer::Appended},
};

class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	expect_bytes_behind_not_encoded(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kCafTrailers),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

} // namespace
