// SPDX-License-Identifier: ISC
// pcmpress on CAF: its 64-bit float rate, rounded or limited, and the desc
// chunk's fields for every format it names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pcmpress/bytes.h"
#include "pcmpress/caf.h"
#include "caf.h"
#include "sound_fields.h"
#include "container_files.h"

namespace {

// The result points into the string's own buffer, so the string must outlive it and stay
// unmodified while it is read. The length is not carried along; callers pass size() beside it,
// since header bytes hold zeros and no terminator can mark the end.
const unsigned char *bytes_of(const std::string &bytes)
{
	return (const unsigned char *)bytes.data();
}

// One rate as CAF stores it, a double, beside the whole number of Hz expected from it.
struct DoubleRateCase {
	const char *name;
	double hz;
	uint32_t rate;
};

const double kInf = std::numeric_limits<double>::infinity();

// Halves go up, so 44099.5 gives 44100 while 44099.49 gives 44099. Zero, negative rates and NaN
// give 0. The top end is limited: 4294967295.5 would round to 2^32, one more than uint32_t holds,
// so 0xffffffff is expected, as for infinity. Converting a double outside the target's range is
// undefined in C++, so these rows need the limit applied before the conversion.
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
		// EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
		EXPECT_EQ(rate_of_hz(c.hz), c.rate);
	}
}

struct ParsedCase {
	const char *name;
	// A std::string because the desc bytes include zeros, which a C string would end at.
	std::string body;
	struct sound_fields sound;
};

// Two overloads of caf_desc meet here: the one taking field values builds the chunk's body, the
// one taking a pointer and size parses it.
TEST(PcmpressFormatFields, CafDescByFormat)
{
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, a = CODING_ALAW, mu = CODING_MULAW,
	                        x = CODING_COMPRESSED;
	// The arguments after the format name are flags, bytes a packet, frames a packet, channels and
	// bits. Flag bit 0 means float and bit 1 little-endian, so 3 is little-endian float, and 0xc
	// sets neither and reads as big-endian integer. A-law stating 16 bits still yields 8. Whatever
	// is not taken as plain samples yields CODING_COMPRESSED with every number 0, a body one byte
	// short of 32 included.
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

// The lambda makes the row's name the last part of the test's name, so names must be unique within
// the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kCafFiles),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

// A free chunk behind the data.
const TrailerCase kCafTrailers[] = {
    {"CafFreeChunk", {"", ffmpeg, "caf", "pcm_s24le", 3, 48000, no_pipe}, "", Trailer::Appended},
};

// A fixture of its own, because TestWithParam fixes one parameter type and these rows are
// TrailerCase.
class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	expect_bytes_behind_not_encoded(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kCafTrailers),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

} // namespace
