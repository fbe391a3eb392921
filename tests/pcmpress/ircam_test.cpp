// SPDX-License-Identifier: ISC
// pcmpress and IRCAM/BICSF (.sf): its recognition by the seven magic
// words, the walk of its 1,024-byte header field by field, and whole files
// as sox and ffmpeg write them (and as the other machines did, their magic
// put in) in every sample type and both byte orders, from a file and from
// a pipe, each channel decoded in its place at the file's own rate; the
// refusal of a sample type it does not take and of a header cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "ircam.h"
#include "pcmpress/containers.h"
#include "pcmpress/recognise.h"
#include "pcmpress_input.h"
#include "run.h"
#include "tones.h"
#include "wav.h"

namespace {

const IrcamMagic &magic_named(const std::string &name)
{
	for (const IrcamMagic &magic : kIrcamMagics)
		if (name == magic.name)
			return magic;
	ADD_FAILURE() << "no magic " << name;
	return kIrcamMagics[0];
}

// ---------------------------------------------------------------------------
// Recognition: each magic, and words that only come near one

TEST(IrcamRecognition, EachMagicIsIrcamAndNearMissesAreBare)
{
	for (const IrcamMagic &magic : kIrcamMagics) {
		StringInput input{ircam_header(magic, 8000, 1, kIrcamS16)};
		struct reader in = string_reader(input);
		EXPECT_EQ(recognise(&in), INPUT_IRCAM) << magic.name;
		EXPECT_EQ(reader_rest(in), input.bytes) << "recognition took bytes";
	}
	// Machine 5 was never one, nor 0; the words of 1 and 3 read the other
	// way round are not magics.
	for (const char *near : {"\x64\xa3\x05\x00", "\x64\xa3\x00\x00", "\x00\x05\xa3\x64", "\xa3\x64\x01\x00",
	                         "\x00\x01\x64\xa3"}) {
		StringInput input{std::string(near, 4) + std::string(1020, '\x11')};
		struct reader in = string_reader(input);
		EXPECT_EQ(recognise(&in), INPUT_BARE) << vt::format("%02x %02x %02x %02x", near[0] & 0xff, near[1] & 0xff,
		                                                     near[2] & 0xff, near[3] & 0xff);
	}
}

// ---------------------------------------------------------------------------
// The walk, field by field

struct IrcamFieldCase {
	std::string name;
	std::string input;
	enum outcome walked; // what ircam_walk says
	enum outcome laid;   // then what layout_of says of its sound
	enum sound_coding coding;
	bool big_endian;
	uint32_t channels, rate, bits;
	std::string samples; // what the reader hands out after the walk
};

void PrintTo(const IrcamFieldCase &c, std::ostream *os)
{
	*os << c.name;
}

const std::string kSamples = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";

std::vector<IrcamFieldCase> ircam_field_cases()
{
	std::vector<IrcamFieldCase> cases;
	// Each magic: its byte order for every field, and for the samples.
	for (const IrcamMagic &magic : kIrcamMagics)
		cases.push_back({std::string("Magic") + magic.name, ircam_file(magic, 44100, 2, kIrcamS16, kSamples),
		                 ENCODABLE, ENCODABLE, CODING_SIGNED, magic.big_endian, 2, 44100, 16, kSamples});
	// Each sample type, in either byte order.
	const struct {
		const char *name;
		uint32_t type;
		enum sound_coding coding;
		uint32_t bits;
	} types[] = {
	    {"S8", kIrcamS8, CODING_SIGNED, 8},     {"S16", kIrcamS16, CODING_SIGNED, 16},
	    {"S24", kIrcamS24, CODING_SIGNED, 24},  {"S32", kIrcamS32, CODING_SIGNED, 32},
	    {"F32", kIrcamF32, CODING_FLOAT, 32},   {"F64", kIrcamF64, CODING_FLOAT, 64},
	    {"Alaw", kIrcamAlaw, CODING_ALAW, 8},   {"Mulaw", kIrcamMulaw, CODING_MULAW, 8},
	};
	for (const auto &type : types)
		for (const char *machine : {"Vax", "Next"}) {
			const IrcamMagic &magic = magic_named(machine);
			cases.push_back({std::string(type.name) + machine, ircam_file(magic, 16000, 3, type.type, kSamples),
			                 ENCODABLE, ENCODABLE, type.coding, magic.big_endian, 3, 16000, type.bits, kSamples});
		}
	const IrcamMagic &sun = magic_named("Sun");
	// Types that are none of these: 32-bit float's word with another
	// flag, 64-bit integers, 0; refused by the layout, the walk done.
	for (uint32_t type : {0x40008u, 0x30001u, 0x00000u, 0x00005u})
		cases.push_back({vt::format("UnknownType%05x", type), ircam_file(sun, 22050, 1, type, kSamples), ENCODABLE,
		                 REFUSED_FORMAT, CODING_COMPRESSED, true, 1, 22050, 0, kSamples});
	// The rate, a float, to the nearest hertz; 0 and more channels than
	// Vorbis carries are refused.
	cases.push_back({"RateRounded", ircam_file(sun, 22050.4f, 1, kIrcamS16, kSamples), ENCODABLE, ENCODABLE,
	                 CODING_SIGNED, true, 1, 22050, 16, kSamples});
	cases.push_back({"RateUp", ircam_file(sun, 11024.6f, 1, kIrcamS16, kSamples), ENCODABLE, ENCODABLE,
	                 CODING_SIGNED, true, 1, 11025, 16, kSamples});
	cases.push_back({"RateZero", ircam_file(sun, 0, 1, kIrcamS16, kSamples), ENCODABLE, REFUSED_NO_CHANNELS,
	                 CODING_SIGNED, true, 1, 0, 16, kSamples});
	cases.push_back({"RateNegative", ircam_file(sun, -8000, 1, kIrcamS16, kSamples), ENCODABLE,
	                 REFUSED_NO_CHANNELS, CODING_SIGNED, true, 1, 0, 16, kSamples});
	cases.push_back({"NoChannels", ircam_file(sun, 8000, 0, kIrcamS16, kSamples), ENCODABLE, REFUSED_NO_CHANNELS,
	                 CODING_SIGNED, true, 0, 8000, 16, kSamples});
	cases.push_back({"TooManyChannels", ircam_file(sun, 8000, 256, kIrcamS16, kSamples), ENCODABLE,
	                 REFUSED_CHANNELS, CODING_SIGNED, true, 256, 8000, 16, kSamples});
	// Cut short: before the sample type the format is not there; after it,
	// in the padding, there are no samples.
	const std::string header = ircam_header(sun, 8000, 2, kIrcamS16);
	cases.push_back({"CutInTheChannels", header.substr(0, 10), REFUSED_NO_FORMAT, REFUSED_NO_FORMAT,
	                 CODING_COMPRESSED, false, 0, 0, 0, ""});
	cases.push_back({"CutInTheType", header.substr(0, 15), REFUSED_NO_FORMAT, REFUSED_NO_FORMAT, CODING_COMPRESSED,
	                 false, 0, 0, 0, ""});
	cases.push_back({"CutAfterTheType", header.substr(0, 16), ENCODABLE, ENCODABLE, CODING_SIGNED, true, 2, 8000,
	                 16, ""});
	cases.push_back({"CutInThePadding", header.substr(0, 1023), ENCODABLE, ENCODABLE, CODING_SIGNED, true, 2, 8000,
	                 16, ""});
	cases.push_back({"HeaderAlone", header, ENCODABLE, ENCODABLE, CODING_SIGNED, true, 2, 8000, 16, ""});
	return cases;
}

class IrcamFields : public ::testing::TestWithParam<IrcamFieldCase> {};

TEST_P(IrcamFields, WalkStatesTheSamplesAndStandsAtThem)
{
	const IrcamFieldCase &c = GetParam();
	StringInput input{c.input};
	struct reader in = string_reader(input);
	struct walk walk = {};
	ASSERT_EQ(ircam_walk(&in, INPUT_IRCAM, &walk), c.walked);
	if (c.walked == ENCODABLE) {
		const struct sound_format &sound = walk.sound;
		EXPECT_EQ(sound.coding, c.coding);
		EXPECT_EQ(sound.big_endian, c.big_endian);
		EXPECT_EQ(sound.channels, c.channels);
		EXPECT_EQ(sound.rate, c.rate);
		EXPECT_EQ(sound.bits, c.bits);
		EXPECT_EQ(sound.frame_bytes, 0u);
		EXPECT_EQ(sound.channel_mask, 0u);
		EXPECT_FALSE(sound.limited) << "the samples run to the end of the file";
		EXPECT_EQ(sound.compression, nullptr);
		EXPECT_EQ(sound.trailer, 0u);
		struct sample_layout layout;
		EXPECT_EQ(layout_of(&sound, &layout), c.laid);
	}
	EXPECT_EQ(reader_rest(in), c.samples);
	EXPECT_TRUE(walk.held.empty());
	EXPECT_TRUE(walk.tags.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, IrcamFields, ::testing::ValuesIn(ircam_field_cases()),
                         [](const ::testing::TestParamInfo<IrcamFieldCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Whole files, as sox and ffmpeg write them

enum class Maker { Sox, Ffmpeg };

struct IrcamFileCase {
	const char *name;
	Maker maker;
	const char *coding; // sox's options for the samples, with its byte order; or ffmpeg's encoder
	int channels;
	long rate;
	const char *magic;  // the machine whose magic is put in place of the writer's; NULL: the writer's
};

const Maker sox = Maker::Sox, ffmpeg = Maker::Ffmpeg;

// sox writes VAX's magic for little-endian samples (-L) and Sun's for
// big-endian ones (-B); ffmpeg VAX's alone. The other machines' files are
// sox's of their byte order with their magic in.
const IrcamFileCase kIrcamFileCases[] = {
    {"SoxS8LeMono8k", sox, "-e signed-integer -b 8 -L", 1, 8000, NULL},
    {"SoxS8BeStereo11k", sox, "-e signed-integer -b 8 -B", 2, 11025, NULL},
    {"SoxS16LeStereo16k", sox, "-e signed-integer -b 16 -L", 2, 16000, NULL},
    {"SoxS16BeThree44k", sox, "-e signed-integer -b 16 -B", 3, 44100, NULL},
    {"SoxS24LeSix48k", sox, "-e signed-integer -b 24 -L", 6, 48000, NULL},
    {"SoxS24BeMono96k", sox, "-e signed-integer -b 24 -B", 1, 96000, NULL},
    {"SoxS32LeFour22k", sox, "-e signed-integer -b 32 -L", 4, 22050, NULL},
    {"SoxS32BeStereo32k", sox, "-e signed-integer -b 32 -B", 2, 32000, NULL},
    {"SoxF32LeFive44k", sox, "-e floating-point -b 32 -L", 5, 44100, NULL},
    {"SoxF32BeStereo48k", sox, "-e floating-point -b 32 -B", 2, 48000, NULL},
    {"SoxF64LeMono16k", sox, "-e floating-point -b 64 -L", 1, 16000, NULL},
    {"SoxF64BeThree22k", sox, "-e floating-point -b 64 -B", 3, 22050, NULL},
    {"SoxAlawLeStereo8k", sox, "-e a-law -L", 2, 8000, NULL},
    {"SoxAlawBeMono8k", sox, "-e a-law -B", 1, 8000, NULL},
    {"SoxMulawLeMono8k", sox, "-e u-law -L", 1, 8000, NULL},
    {"SoxMulawBeStereo16k", sox, "-e u-law -B", 2, 16000, NULL},
    {"VaxSwappedS24Stereo44k", sox, "-e signed-integer -b 24 -B", 2, 44100, "VaxSwapped"},
    {"SunSwappedF32Mono22k", sox, "-e floating-point -b 32 -L", 1, 22050, "SunSwapped"},
    {"MipsS16Three16k", sox, "-e signed-integer -b 16 -L", 3, 16000, "Mips"},
    {"MipsSgiF64Stereo48k", sox, "-e floating-point -b 64 -B", 2, 48000, "MipsSgi"},
    {"NextS16Stereo44k", sox, "-e signed-integer -b 16 -B", 2, 44100, "Next"},
    {"NextMulawMono8k", sox, "-e u-law -B", 1, 8000, "Next"},
    {"FfmpegS8Stereo8k", ffmpeg, "pcm_s8", 2, 8000, NULL},
    {"FfmpegS16Six44k", ffmpeg, "pcm_s16le", 6, 44100, NULL},
    {"FfmpegS24Three48k", ffmpeg, "pcm_s24le", 3, 48000, NULL},
    {"FfmpegS32Mono96k", ffmpeg, "pcm_s32le", 1, 96000, NULL},
    {"FfmpegF32Stereo22k", ffmpeg, "pcm_f32le", 2, 22050, NULL},
    {"FfmpegF64Four32k", ffmpeg, "pcm_f64le", 4, 32000, NULL},
    {"FfmpegAlawMono8k", ffmpeg, "pcm_alaw", 1, 8000, NULL},
    {"FfmpegMulawStereo11k", ffmpeg, "pcm_mulaw", 2, 11025, NULL},
};

void PrintTo(const IrcamFileCase &c, std::ostream *os)
{
	*os << c.name;
}

class IrcamFiles : public ::testing::TestWithParam<IrcamFileCase> {};

TEST_P(IrcamFiles, EachChannelDecodesInItsPlace)
{
	const IrcamFileCase &c = GetParam();
	if (c.maker == Maker::Sox ? !vt::have_sox() : !vt::have_ffmpeg())
		GTEST_SKIP() << (c.maker == Maker::Sox ? "sox" : "ffmpeg") << " is not installed (scripts/setup.sh installs it)";
	const long frames = c.rate / 5; // 0.2 s: a whole number of each tone's periods
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);
	std::string command =
	    c.maker == Maker::Sox
	        ? "sox -V1 -D " + vt::sox_raw_input(c.rate, c.channels) + " " + c.coding + " -t ircam out.sf"
	        : vt::format("ffmpeg -nostdin -v error -f f64le -ar %ld %s -i in.raw -c:a %s -f ircam out.sf", c.rate,
	                     vt::ffmpeg_input_channels(c.channels).c_str(), c.coding);
	int status;
	std::string file = vt::run_in_dir(command, tones, {"out.sf"}, &status)[0];
	ASSERT_EQ(status, 0) << command;
	// The writer wrote what the row says: its magic, a header of 1,024
	// bytes, and the samples to the end.
	ASSERT_GT(file.size(), 1024u);
	const IrcamMagic &written = magic_named(c.maker == Maker::Ffmpeg || std::string(c.coding).find("-L") !=
	                                                                        std::string::npos
	                                            ? "Vax"
	                                            : "Sun");
	ASSERT_EQ(file.compare(0, 4, written.bytes, 4), 0) << "not the magic of " << written.name;
	auto word = [&](size_t at) { return written.big_endian ? be_at(file, at, 4) : le_at(file, at, 4); };
	EXPECT_EQ(word(8), (uint64_t)c.channels);
	uint32_t type = (uint32_t)word(12);
	size_t sample_bytes = type == kIrcamS32 ? 4 : (type & 0xf) == 1 ? 1 : type & 0xf;
	EXPECT_EQ(file.size() - 1024, (size_t)frames * c.channels * sample_bytes);
	if (c.magic != NULL)
		file.replace(0, 4, magic_named(c.magic).bytes, 4);

	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(file, feed, c.rate, tones))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, IrcamFiles, ::testing::ValuesIn(kIrcamFileCases),
                         [](const ::testing::TestParamInfo<IrcamFileCase> &info) { return std::string(info.param.name); });

// The check above sees a wrong byte order: sox's big-endian file with a
// little-endian magic decodes to noise.
TEST(IrcamFiles, TheOtherByteOrderIsNoise)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const long rate = 16000;
	vt::Planar tones = vt::channel_tones(2, rate, rate / 5);
	int status;
	std::string file = vt::run_in_dir("sox -V1 -D " + vt::sox_raw_input(rate, 2) +
	                                      " -e signed-integer -b 16 -B -t ircam out.sf",
	                                  tones, {"out.sf"}, &status)[0];
	ASSERT_EQ(status, 0);
	file.replace(0, 4, magic_named("Mips").bytes, 4);
	EXPECT_FALSE(vt::encoding_problems(file, vt::Feed::File, rate, tones).empty());
}

// Hand-built samples of the builder's, in the order that each magic says:
// the length is the input's, a whole frame at a time.
TEST(IrcamFiles, SamplesRunToTheEndOfTheInput)
{
	const long rate = 22050;
	vt::Planar tones = vt::channel_tones(2, rate, rate / 5);
	for (const IrcamMagic &magic : kIrcamMagics) {
		SCOPED_TRACE(magic.name);
		// Three bytes behind the last frame do not fill one.
		std::string file = ircam_file(magic, rate, 2, kIrcamS16, vt::s16_samples(tones, magic.big_endian) + "xyz");
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
			for (const std::string &problem : vt::encoding_problems(file, feed, rate, tones))
				ADD_FAILURE() << problem;
		}
	}
}

// ---------------------------------------------------------------------------
// Refusals: one line, status 1, nothing written

struct IrcamRefusalCase {
	const char *name;
	std::string input;
	const char *line;
};

TEST(IrcamRefusals, SayTheirLineAndWriteNothing)
{
	const IrcamMagic &vax = magic_named("Vax");
	const std::string noise(4096, '\x5a');
	const IrcamRefusalCase cases[] = {
	    {"an unknown sample type", ircam_file(vax, 44100, 2, 0x40008, noise),
	     "Unsupported IRCAM format: only PCM, float, A-law and mu-law samples.\n"},
	    {"a header cut before its sample type", ircam_header(vax, 44100, 2, kIrcamS16).substr(0, 12),
	     "IRCAM file has no format chunk before its samples.\n"},
	    {"a rate of 0", ircam_file(vax, 0, 2, kIrcamS16, noise),
	     "IRCAM format has 0 channels or a sampling rate of 0.\n"},
	};
	for (const IrcamRefusalCase &c : cases) {
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string(c.name) + " from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
			EXPECT_EQ(run.err, c.line);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.out, "");
		}
	}
}

// The refusals of other inputs name IRCAM, and NIST SPHERE, among what
// pcmpress takes.
TEST(IrcamRefusals, TheTailNamesIrcam)
{
	vt::RunResult run = vt::run_tool("pcmpress", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
	EXPECT_EQ(run.err, "Input is a MIDI file, which holds no audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64, AU, "
	                   "8SVX, IRCAM or NIST SPHERE files, FLAC, or bare 16-bit stereo samples.\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
}

} // namespace
