// SPDX-License-Identifier: ISC
// pcmpress on AIFF and AIFF-C: the 80-bit extended rate read by integer
// arithmetic, and COMM's fields for every compression type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcmpress/aiff.h"
#include "pcmpress/bytes.h"
#include "aiff.h"
#include "sound_fields.h"
#include "container_files.h"
#include "run.h"
#include "tones.h"

namespace {

const unsigned char *bytes_of(const std::string &bytes)
{
	return (const unsigned char *)bytes.data();
}

// AIFF's 80-bit extended rate

struct RateCase {
	const char *name;
	std::string bytes;
	uint32_t hz;
};

std::vector<RateCase> rate_cases()
{
	const std::string zero_mantissa(8, '\0');
	return {
	    {"8000", aiff_extended(8000), 8000},
	    {"11025", aiff_extended(11025), 11025},
	    {"22050", aiff_extended(22050), 22050},
	    {"44100", aiff_extended(44100), 44100},
	    {"44100 as the format notes write it", std::string("\x40\x0e\xac\x44\x00\x00\x00\x00\x00\x00", 10), 44100},
	    {"48000", aiff_extended(48000), 48000},
	    {"96000", aiff_extended(96000), 96000},
	    {"192000", aiff_extended(192000), 192000},
	    {"1", aiff_extended(1), 1},
	    {"2^32 - 1", aiff_extended(0xffffffffu), 0xffffffffu},
	    {"22050.5 rounds up", aiff_extended(44101, 1), 22051},
	    {"22050.25 rounds down", aiff_extended(88201, 2), 22050},
	    {"44099.75 rounds up", aiff_extended(176399, 2), 44100},
	    {"a half rounds up to 1", aiff_extended(1, 1), 1},
	    {"a quarter is 0", aiff_extended(1, 2), 0},
	    {"a mantissa without its integer bit", be_bytes(16383 + 16, 2) + be_bytes((uint64_t)44100 << (63 - 16), 8), 44100},
	    {"0", std::string(10, '\0'), 0},
	    {"0 with an exponent", be_bytes(16383 + 15, 2) + zero_mantissa, 0},
	    {"-44100", be_bytes(0x8000 | (16383 + 15), 2) + be_bytes((uint64_t)44100 << 48, 8), 0},
	    {"-0", be_bytes(0x8000, 2) + zero_mantissa, 0},
	    {"infinity", be_bytes(0x7fff, 2) + be_bytes(1ull << 63, 8), 0},
	    {"NaN", be_bytes(0x7fff, 2) + be_bytes(3ull << 62, 8), 0},
	    {"denormal", be_bytes(0, 2) + be_bytes(1ull << 62, 8), 0},
	    {"tiny", aiff_extended(1, 16000), 0},
	    {"2^32 - 1/2 rounds to 2^32, beyond", aiff_extended(0x1ffffffffull, 1), 0xffffffffu},
	    {"2^32", aiff_extended(1ull << 32), 0xffffffffu},
	    {"2^40", aiff_extended(1ull << 40), 0xffffffffu},
	    {"2^16000", be_bytes(16383 + 16000, 2) + be_bytes(1ull << 63, 8), 0xffffffffu},
	};
}

TEST(PcmpressFormatFields, ExtendedRates)
{
	for (const RateCase &c : rate_cases()) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(c.bytes.size(), 10u);
		EXPECT_EQ(rate_of_extended(bytes_of(c.bytes)), c.hz);
	}
}

// Every whole rate up to 400 kHz, and each with a fraction of 1/8 to 7/8,
// which rounds half up.
TEST(PcmpressFormatFields, EveryRateUpTo400kHz)
{
	for (uint32_t hz = 1; hz <= 400000; hz++) {
		ASSERT_EQ(rate_of_extended(bytes_of(aiff_extended(hz))), hz);
		uint32_t eighths = hz % 7 + 1;
		ASSERT_EQ(rate_of_extended(bytes_of(aiff_extended((uint64_t)hz * 8 + eighths, 3))),
		          eighths >= 4 ? hz + 1 : hz)
		    << hz << " and " << eighths << " eighths";
	}
}

struct ParsedCase {
	const char *name;
	std::string body;
	struct sound_fields sound;
};

TEST(PcmpressFormatFields, AiffCommByCompressionType)
{
	const enum sound_coding s = CODING_SIGNED, u = CODING_UNSIGNED, f = CODING_FLOAT, a = CODING_ALAW,
	                        mu = CODING_MULAW, x = CODING_COMPRESSED;
	const ParsedCase aifc[] = {
	    {"NONE", aiff_comm(2, 16, 44100, "NONE"), {s, true, 2, 44100, 16, 0}},
	    {"twos", aiff_comm(1, 24, 48000, "twos"), {s, true, 1, 48000, 24, 0}},
	    {"sowt", aiff_comm(2, 16, 44100, "sowt"), {s, false, 2, 44100, 16, 0}},
	    {"sowt of 24 bits", aiff_comm(2, 24, 44100, "sowt"), {s, false, 2, 44100, 24, 0}},
	    {"in24 of sample size 16", aiff_comm(2, 16, 96000, "in24"), {s, true, 2, 96000, 24, 0}},
	    {"in32", aiff_comm(2, 32, 96000, "in32"), {s, true, 2, 96000, 32, 0}},
	    {"fl32", aiff_comm(2, 32, 44100, "fl32"), {f, true, 2, 44100, 32, 0}},
	    {"FL32", aiff_comm(2, 0, 44100, "FL32"), {f, true, 2, 44100, 32, 0}},
	    {"fl64", aiff_comm(1, 64, 22050, "fl64"), {f, true, 1, 22050, 64, 0}},
	    {"FL64", aiff_comm(1, 32, 22050, "FL64"), {f, true, 1, 22050, 64, 0}},
	    {"alaw of sample size 16", aiff_comm(1, 16, 8000, "alaw"), {a, true, 1, 8000, 8, 0}},
	    {"ALAW", aiff_comm(1, 16, 8000, "ALAW"), {a, true, 1, 8000, 8, 0}},
	    {"ulaw of sample size 16", aiff_comm(1, 16, 8000, "ulaw"), {mu, true, 1, 8000, 8, 0}},
	    {"ULAW", aiff_comm(2, 8, 8000, "ULAW"), {mu, true, 2, 8000, 8, 0}},
	    {"raw", aiff_comm(1, 8, 11025, "raw "), {u, true, 1, 11025, 8, 0}},
	    {"ima4", aiff_comm(2, 16, 44100, "ima4"), {x, true, 0, 0, 0, 0}},
	    {"MAC3", aiff_comm(2, 8, 22050, "MAC3"), {x, true, 0, 0, 0, 0}},
	    {"GSM", aiff_comm(1, 16, 8000, "GSM "), {x, true, 0, 0, 0, 0}},
	    {"QDM2", aiff_comm(2, 16, 44100, "QDM2"), {x, true, 0, 0, 0, 0}},
	    {"sowt in other case", aiff_comm(2, 16, 44100, "SOWT"), {x, true, 0, 0, 0, 0}},
	    {"raw without its space", aiff_comm(2, 16, 44100, std::string("raw\0", 4)), {x, true, 0, 0, 0, 0}},
	    {"COMM of 21 bytes", aiff_comm(2, 16, 44100, "NONE").substr(0, 21), {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : aifc) {
		SCOPED_TRACE(c.name);
		expect_sound(aiff_comm(bytes_of(c.body), c.body.size() > 24 ? 24 : c.body.size(), true), c.sound);
	}
	const ParsedCase aiff[] = {
	    {"AIFF 16-bit stereo", aiff_comm(2, 16, 44100), {s, true, 2, 44100, 16, 0}},
	    {"AIFF 8-bit", aiff_comm(1, 8, 8000), {s, true, 1, 8000, 8, 0}},
	    {"AIFF 24-bit 5.1", aiff_comm(6, 24, 48000), {s, true, 6, 48000, 24, 0}},
	    {"AIFF of 65535 channels", aiff_comm(65535, 16, 44100), {s, true, 65535, 44100, 16, 0}},
	    {"AIFF ignores a type", aiff_comm(2, 16, 44100, "fl32").substr(0, 22), {s, true, 2, 44100, 16, 0}},
	    {"AIFF COMM of 17 bytes", aiff_comm(2, 16, 44100).substr(0, 17), {x, true, 0, 0, 0, 0}},
	    {"AIFF COMM empty", "", {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : aiff) {
		SCOPED_TRACE(c.name);
		expect_sound(aiff_comm(bytes_of(c.body), c.body.size(), false), c.sound);
	}
}


// ---------------------------------------------------------------------------
// AIFF and AIFF-C as ffmpeg and sox write them, to a file and to a pipe (container_files.h)

// ffmpeg's AIFF muxer writes AIFF-C for the codings that plain AIFF has not
// (sowt for little-endian, fl32, fl64, alaw, ulaw, and 'raw ' for unsigned
// bytes). AIFF names no speakers that pcmpress reads, so it takes WAV's
// default order for the count.
const ContainerCase kAiffFiles[] = {
    {"AiffS16Stereo44k", ffmpeg, "aiff", "pcm_s16be", 2, 44100, unknown},
    {"AiffS24Mono96k", ffmpeg, "aiff", "pcm_s24be", 1, 96000, unknown},
    {"AiffS32Six48k", ffmpeg, "aiff", "pcm_s32be", 6, 48000, unknown},
    {"AiffS8Mono8k", ffmpeg, "aiff", "pcm_s8", 1, 8000, unknown},
    {"AifcSowtThree32k", ffmpeg, "aiff", "pcm_s16le", 3, 32000, unknown},
    {"AifcF32Stereo22k", ffmpeg, "aiff", "pcm_f32be", 2, 22050, unknown},
    {"AifcF64Six44k", ffmpeg, "aiff", "pcm_f64be", 6, 44100, unknown},
    {"AifcAlawMono8k", ffmpeg, "aiff", "pcm_alaw", 1, 8000, unknown},
    {"AifcMulawStereo11k", ffmpeg, "aiff", "pcm_mulaw", 2, 11025, unknown},
    {"AifcRawU8Stereo16k", ffmpeg, "aiff", "pcm_u8", 2, 16000, unknown},
    {"SoxAiffS16Stereo48k", sox, "aiff", "-b 16 -e signed-integer", 2, 48000, beyond},
    {"SoxAifcS24Mono22k", sox, "aifc", "-b 24 -e signed-integer", 1, 22050, beyond},
};

class PcmpressContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PcmpressContainers, EachChannelDecodesInItsPlace)
{
	expect_each_channel_in_place(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kAiffFiles),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

// ffmpeg writes an AIFF file's ID3 tag as an "ID3 " chunk after SSND, once
// it knows the size of the samples (to a file, not to a pipe).
const TrailerCase kAiffTrailers[] = {
    {"AiffId3Chunk", {"", ffmpeg, "aiff", "pcm_s16be", 2, 44100, no_pipe}, "-write_id3v2 1 -metadata title=tones",
     Trailer::Written},
    {"AifcId3Chunk", {"", ffmpeg, "aiff", "pcm_f32be", 6, 22050, no_pipe}, "-write_id3v2 1 -metadata title=tones",
     Trailer::Written},
};

class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	expect_bytes_behind_not_encoded(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kAiffTrailers),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });
// ---------------------------------------------------------------------------
// An SSND chunk that holds its offset and block size alone (what ffmpeg
// writes for an empty input, its "ID3 " chunk behind) holds no samples, and
// the chunk behind is not read as samples.

// An AIFF or AIFF-C file as ffmpeg writes one for an empty input: NAME,
// COMM of 0 frames, SSND of its 8 bytes of fields alone (offset and block
// size 0), then an "ID3 " chunk, here of 4,096 bytes: the tag's header and
// noise, which taken as samples would be 1,024 frames.
std::string aiff_without_frames(bool aifc, uint32_t ssnd_size)
{
	std::string comm = aiff_comm(2, 16, 44100, aifc ? "NONE" : "");
	comm.replace(2, 4, be_bytes(0, 4)); // numSampleFrames
	std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x1f\x76", 10) + noise_bytes(4096 - 10);
	std::string chunks = std::string("NAME") + be_bytes(2, 4) + "x" + std::string(1, '\0') + "COMM" +
	                     be_bytes(comm.size(), 4) + comm + "SSND" + be_bytes(ssnd_size, 4) + std::string(8, '\0') +
	                     "ID3 " + be_bytes(id3.size(), 4) + id3;
	if (aifc)
		chunks = "FVER" + be_bytes(4, 4) + be_bytes(0xa2805140, 4) + chunks;
	return "FORM" + be_bytes(4 + chunks.size(), 4) + (aifc ? "AIFC" : "AIFF") + chunks;
}

TEST(PcmpressAiffWithoutFrames, NothingIsEncodedAndTheChunkBehindIsNotRead)
{
	for (bool aifc : {false, true}) {
		const std::string file = aiff_without_frames(aifc, 8);
		SoundData data = sound_data(file);
		ASSERT_TRUE(data.found);
		EXPECT_EQ(data.container, aifc ? "AIFF-C" : "AIFF");
		EXPECT_EQ(data.stated, 0u);
		EXPECT_EQ(file.substr(data.start, 4), "ID3 ");
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string(aifc ? "AIFF-C" : "AIFF") + " from a " + vt::feed_name(feed));
			vt::RunResult run = vt::run_tool("pcmpress", file, vt::library_leaks_allowed(feed));
			EXPECT_EQ(run.err, "Done.\n");
			ASSERT_EQ(run.status, 0);
			vt::Decoded decoded = vt::vorbisfile_decode(run.out);
			ASSERT_EQ(decoded.open_result, 0);
			EXPECT_EQ(decoded.channels, 2);
			EXPECT_EQ(decoded.pcm_total, 0);
		}
		// The check sees a fault: with its size unknown (0) the chunk
		// behind is read as samples.
		vt::RunResult unsized = vt::run_tool("pcmpress", aiff_without_frames(aifc, 0));
		ASSERT_EQ(unsized.status, 0) << unsized.err;
		// The chunk's header and body, 4 bytes a frame.
		EXPECT_EQ(vt::vorbisfile_decode(unsized.out).pcm_total, (int64_t)(8 + 4096) / 4);
	}
}


} // namespace
