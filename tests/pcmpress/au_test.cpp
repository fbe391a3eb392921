// SPDX-License-Identifier: ISC
// pcmpress on Sun/NeXT AU: the header's fields for every encoding it
// names, and AU written little-endian (sox's -L, and the magic words
// "dns." and ".sd\0"), which must encode as the big-endian file of the same
// samples does, from a file and from a pipe.
#include <gtest/gtest.h>

#include "pcmpress/au.h"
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
#include "au.h"
#include "sound_fields.h"
#include "container_files.h"

namespace {

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

// How many times `part` stands in `bytes`.
[[maybe_unused]] size_t occurrences(const std::string &bytes, const std::string &part)
{
	size_t count = 0;
	for (size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1))
		count++;
	return count;
}

const unsigned char *bytes_of(const std::string &bytes)
{
	return (const unsigned char *)bytes.data();
}

// ---------------------------------------------------------------------------
struct ParsedCase {
	const char *name;
	std::string body;
	struct sound_fields sound;
};

// data size, encoding, sampleRate, channels.
std::string au_fields(uint32_t encoding, uint32_t rate, uint32_t channels)
{
	return be_bytes(1000, 4) + be_bytes(encoding, 4) + be_bytes(rate, 4) + be_bytes(channels, 4);
}

TEST(PcmpressFormatFields, AuHeaderByEncoding)
{
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, a = CODING_ALAW, mu = CODING_MULAW,
	                        x = CODING_COMPRESSED;
	const ParsedCase cases[] = {
	    {"1: mu-law", au_fields(1, 8000, 1), {mu, true, 1, 8000, 8, 0}},
	    {"2: 8-bit signed", au_fields(2, 8000, 2), {s, true, 2, 8000, 8, 0}},
	    {"3: 16-bit", au_fields(3, 44100, 2), {s, true, 2, 44100, 16, 0}},
	    {"4: 24-bit", au_fields(4, 48000, 6), {s, true, 6, 48000, 24, 0}},
	    {"5: 32-bit", au_fields(5, 96000, 1), {s, true, 1, 96000, 32, 0}},
	    {"6: float", au_fields(6, 44100, 2), {f, true, 2, 44100, 32, 0}},
	    {"7: double", au_fields(7, 22050, 1), {f, true, 1, 22050, 64, 0}},
	    {"27: A-law", au_fields(27, 8000, 1), {a, true, 1, 8000, 8, 0}},
	    {"rate and channels as they stand", au_fields(3, 0xffffffffu, 70000), {s, true, 70000, 0xffffffffu, 16, 0}},
	    {"0", au_fields(0, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"8: fragmented", au_fields(8, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"23: ADPCM", au_fields(23, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"26: ADPCM", au_fields(26, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"0x01000003", au_fields(0x01000003, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"fields of 15 bytes", au_fields(3, 44100, 2).substr(0, 15), {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : cases) {
		SCOPED_TRACE(c.name);
		expect_sound(au_header(bytes_of(c.body), c.body.size(), true), c.sound);
	}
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
// AU as ffmpeg and sox write it, to a file and to a pipe (container_files.h)

// ffmpeg's AU muxer takes AU's own codings. AU names no speakers, so
// pcmpress takes WAV's default order for the count.
const ContainerCase kAuFiles[] = {
    {"AuS16Stereo44k", ffmpeg, "au", "pcm_s16be", 2, 44100, unknown},
    {"AuS24Mono48k", ffmpeg, "au", "pcm_s24be", 1, 48000, unknown},
    {"AuS32Three16k", ffmpeg, "au", "pcm_s32be", 3, 16000, unknown},
    {"AuS8Mono8k", ffmpeg, "au", "pcm_s8", 1, 8000, unknown},
    {"AuF32Six48k", ffmpeg, "au", "pcm_f32be", 6, 48000, unknown},
    {"AuF64Stereo22k", ffmpeg, "au", "pcm_f64be", 2, 22050, unknown},
    {"AuAlawMono8k", ffmpeg, "au", "pcm_alaw", 1, 8000, unknown},
    {"AuMulawFour11k", ffmpeg, "au", "pcm_mulaw", 4, 11025, unknown},
    {"SoxAuS24Three16k", sox, "au", "-b 24 -e signed-integer", 3, 16000, unknown},
    {"SoxAuMulawMono8k", sox, "au", "-e mu-law", 1, 8000, unknown},
};

class PcmpressContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PcmpressContainers, EachChannelDecodesInItsPlace)
{
	expect_each_channel_in_place(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kAuFiles),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

// Bytes behind the data, which AU has no chunks for.
const TrailerCase kAuTrailers[] = {
    {"AuBytes", {"", ffmpeg, "au", "pcm_s16be", 2, 16000, no_pipe}, "", Trailer::Appended},
};

class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	expect_bytes_behind_not_encoded(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kAuTrailers),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

} // namespace
