// SPDX-License-Identifier: ISC
// pcmpress on Sony Wave64: its files as ffmpeg and sox write them, to a
// file and to a pipe, each channel in its place; a chunk behind the data
// not encoded; and data sizes that say nothing (smaller than the chunk's
// own 24-byte header, or all ones as a streamed file's), after which the
// samples run to the end of the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio.h"
#include "container_files.h"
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

} // namespace
