// SPDX-License-Identifier: ISC
// pcmpress on Sony Wave64: its files as ffmpeg and sox write them, to a
// file and to a pipe, each channel in its place; a chunk behind the data
// not encoded; data sizes that say nothing (smaller than the chunk's own
// 24-byte header, or all ones as a streamed file's), after which the
// samples run to the end of the input; files built here walked to their
// samples, whole or cut anywhere, and chunk sizes near 2^64 skipped by
// reading; and sox's piped Wave64 walked through the copy of its header to
// samples that end before its trailing copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio.h"
#include "container_files.h"
#include "pcmpress_walk.h"
#include "run.h"
#include "tones.h"
#include "wave64.h"
#include "wav.h"

namespace {

// ---------------------------------------------------------------------------
// Wave64 as ffmpeg and sox write it, to a file and to a pipe (container_files.h)

// ffmpeg's Wave64 muxer takes WAV's own codings; 3 channels go in as 3.0
// and 6 as 5.1, channel masks 0x7 and 0x3F.
const ContainerCase kWave64Files[] = {
    {"Wave64S16Stereo44k", ffmpeg, "w64", "pcm_s16le", 2, 44100, unknown},
    {"Wave64S24Three48k", ffmpeg, "w64", "pcm_s24le", 3, 48000, unknown},
    {"Wave64F32Mono22k", ffmpeg, "w64", "pcm_f32le", 1, 22050, unknown},
    {"Wave64U8Stereo8k", ffmpeg, "w64", "pcm_u8", 2, 8000, unknown},
    {"Wave64S16Six32k", ffmpeg, "w64", "pcm_s16le", 6, 32000, unknown},
    {"SoxWave64S24Six44k", sox, "w64", "-b 24 -e signed-integer", 6, 44100, no_pipe},
};

class PcmpressContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PcmpressContainers, EachChannelDecodesInItsPlace)
{
	expect_each_channel_in_place(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kWave64Files),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

// A junk chunk behind the data.
const TrailerCase kWave64Trailers[] = {
    {"Wave64JunkChunk", {"", ffmpeg, "w64", "pcm_s16le", 6, 32000, no_pipe}, "", Trailer::Appended},
};

class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	expect_bytes_behind_not_encoded(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kWave64Trailers),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sizes that say nothing, in files made here: a Wave64 data chunk smaller
// than its own 24-byte header runs to the end of the input, as one of all
// ones does.

// A Wave64 file of 16-bit PCM: "fmt ", then "data" with `data_size` in its
// size field (which counts the chunk's 24-byte header) and `samples`.
std::string wave64_pcm16(int channels, uint32_t rate, uint64_t data_size, const std::string &samples)
{
	return wave64_file(wave64_chunk("fmt ", wav_format_body(1, channels, rate, channels * 2, 16)) +
	                   wave64_chunk_stating("data", samples, data_size));
}

struct Wave64SizeCase {
	const char *name;
	uint64_t data_size;
};

// Sizes below 24, and all ones, the size of a Wave64 file that a writer
// streamed: each must encode the same samples, to the end.
const Wave64SizeCase kWave64SizeCases[] = {
    {"Zero", 0},
    {"One", 1},
    {"Sixteen", 16},
    {"TwentyThree", 23},
    {"AllOnes", UINT64_MAX},
};

void PrintTo(const Wave64SizeCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressWave64DataSize : public ::testing::TestWithParam<Wave64SizeCase> {};

TEST_P(PcmpressWave64DataSize, SaysNothingSoSamplesRunToTheEnd)
{
	const Wave64SizeCase &c = GetParam();
	const long rate = 44100;
	vt::Planar tones = vt::channel_tones(2, rate, rate / 5);
	const std::string samples = vt::s16_samples(tones, false);
	const std::string file = wave64_pcm16(2, rate, c.data_size, samples);
	SoundData data = sound_data(file);
	ASSERT_TRUE(data.found);
	EXPECT_EQ(data.container, "Wave64");
	EXPECT_EQ(data.field, c.data_size);
	EXPECT_EQ(data.start + samples.size(), file.size());

	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(file, feed, rate, tones))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressWave64DataSize, ::testing::ValuesIn(kWave64SizeCases),
                         [](const ::testing::TestParamInfo<Wave64SizeCase> &info) { return std::string(info.param.name); });

// The table's check sees a fault: a size of 24, the header alone, states no
// samples, and none are encoded.
TEST(PcmpressWave64DataSize, OfTheHeaderAloneHoldsNoSamples)
{
	const long rate = 44100;
	const std::string samples = vt::s16_samples(vt::channel_tones(2, rate, rate / 5), false);
	vt::RunResult run = vt::run_tool("pcmpress", wave64_pcm16(2, rate, 24, samples));
	EXPECT_EQ(run.err, "Done.\n");
	ASSERT_EQ(run.status, 0);
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	EXPECT_EQ(decoded.pcm_total, 0);
}

// ---------------------------------------------------------------------------
// Wave64 files built here byte by byte up to their samples, walked whole
// and cut anywhere; sizes near 2^64 skipped by reading; sox's piped file,
// its header copied where the samples begin and behind them
// (pcmpress_walk.h)

std::vector<HeaderWalkCase> wave64_walk_cases()
{
	const enum input_kind wave64 = INPUT_WAVE64;
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT;
	return {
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
	};
}

TEST(PcmpressHeaderWalk, Wave64ReadsUpToItsSamples)
{
	expect_each_walked_up_to_its_samples(wave64_walk_cases());
}

TEST(PcmpressHeaderWalk, Wave64CutAnywhereEndsWhereTheInputDoes)
{
	expect_each_cut_anywhere_to_end_where_the_input_does(wave64_walk_cases());
}

TEST(PcmpressHeaderWalk, Wave64SizesNearTwoToTheSixtyFourAreSkippedByReading)
{
	const uint64_t mib = 1 << 20;
	const std::string w64_fmt = wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16));
	expect_each_huge_size_skipped_by_reading({
	    {"Wave64 chunk stating 2^64 - 2 bytes", w64_fmt + "junk" + kWave64GuidTail + le_bytes(UINT64_MAX - 1, 8), mib, mib, {}},
	    {"Wave64 chunk stating 2^64 - 1 bytes", w64_fmt + "junk" + kWave64GuidTail + le_bytes(UINT64_MAX, 8), mib, mib, {}},
	});
}
// The header of a Wave64 file of 16-bit stereo up to its samples, as sox
// writes it: fmt, then data of 23 bytes, less than its own header (the
// size sox writes first).
std::string wave64_copied_header()
{
	return wave64_head() + wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) + "data" + kWave64GuidTail +
	       le_bytes(23, 8);
}


TEST(PcmpressHeaderWalk, Wave64CopiedHeaderIsWalkedAndItsTrailingCopyIsNotEncoded)
{
	const std::string w64 = wave64_copied_header();
	std::string not_header = w64;
	not_header[0] = 'R';
	expect_each_copied_header_walked_and_its_trailing_copy_not_encoded({
	    {"Wave64, sox's 104-byte header", INPUT_WAVE64, w64, 12800, w64, 12800},
	    {"Wave64, samples fewer than the header", INPUT_WAVE64, w64, 40, w64, 40},
	    {"Wave64, samples of a whole read", INPUT_WAVE64, w64, 4096, w64, 4096},
	    {"Wave64, no third copy", INPUT_WAVE64, w64, 10000, "", 10000},
	    {"Wave64, bytes behind that differ from the header in their first", INPUT_WAVE64, w64, 10000, not_header,
	     10000 + w64.size()},
	});
}

} // namespace
