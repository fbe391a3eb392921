// SPDX-License-Identifier: ISC
// pcmpress's command line: the quality and the bit rate as the stream's
// identification header and its audio show them, comments added and put in
// place of the input's, -C, a cover from PNG and JPEG files read back field
// by field and by ffprobe, the serial number, loop points beyond the input,
// the input file operand, help and version, every usage error's lines,
// and a terminal on standard output or standard error. Each from a file
// and from a pipe where the input matters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <FLAC/format.h>
#include <taglib.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "audio.h"
#include "fixtures.h"
#include "flac.h"
#include "helpers.h"
#include "run.h"
#include "sound_headers.h"
#include "wav.h"

namespace {

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

const long kRate = 44100;
const long kFrames = kRate / 2;

// Half a second of stereo tones, 16-bit at 44.1 kHz, as a WAV file with
// `before` between "fmt " and "data" and `after` behind the samples.
std::string tones_wav(const std::string &before = "", const std::string &after = "")
{
	std::string samples = vt::pcm_bytes(vt::stereo_tones(kFrames));
	std::string file = wav_header((uint32_t)samples.size(), 2, kRate, before) + samples + after;
	file.replace(4, 4, le_bytes(file.size() - 8, 4));
	return file;
}

// A LIST chunk of type INFO holding `fields`, each NUL-ended and padded.
std::string info_list(const std::vector<std::pair<std::string, std::string>> &fields)
{
	std::string body = "INFO";
	for (const auto &field : fields) {
		std::string text = field.second + std::string(1, '\0');
		if (text.size() % 2)
			text += '\0';
		body += riff_chunk(field.first, text);
	}
	return riff_chunk("LIST", body);
}

// A WAV "smpl" chunk of one loop, its first and last frame.
std::string smpl_loop(uint32_t first, uint32_t last)
{
	std::string body;
	for (int i = 0; i < 7; i++)
		body += le_bytes(0, 4);
	body += le_bytes(1, 4) + le_bytes(0, 4);
	body += le_bytes(0, 4) + le_bytes(0, 4) + le_bytes(first, 4) + le_bytes(last, 4) + le_bytes(0, 8);
	return riff_chunk("smpl", body);
}

vt::RunResult pcmpress(const std::string &input, vt::Feed feed, std::vector<std::string> args)
{
	vt::RunOptions options;
	options.feed = feed;
	options.args = std::move(args);
	return vt::run_tool("pcmpress", input, options);
}

// A run that must give a stream: "Done." alone on standard error, status 0.
std::string encoded(const std::string &input, vt::Feed feed, std::vector<std::string> args)
{
	vt::RunResult run = pcmpress(input, feed, args);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err, "Done.\n");
	return run.out;
}

// The comments of a stream but the first, which must be ENCODER=pcmpress.
std::vector<std::string> comments_of(const std::string &stream)
{
	vt::Decoded decoded = vt::vorbisfile_decode(stream);
	EXPECT_EQ(decoded.open_result, 0);
	if (decoded.comments.empty() || decoded.comments[0] != "ENCODER=pcmpress") {
		ADD_FAILURE() << "the first comment is not ENCODER=pcmpress";
		return decoded.comments;
	}
	return std::vector<std::string>(decoded.comments.begin() + 1, decoded.comments.end());
}

std::string feed_name(const ::testing::TestParamInfo<vt::Feed> &info)
{
	return vt::feed_name(info.param);
}

// Runs `command` in a fresh folder and returns the files `names` it made
// (empty strings where one is missing) and its status.
std::vector<std::string> made_in_dir(const std::string &command, const std::vector<std::string> &names,
                                     int *status)
{
	std::string dir = vt::make_temp_dir();
	*status = std::system(("cd '" + dir + "' && " + command + " 2>/dev/null").c_str());
	std::vector<std::string> files;
	for (const std::string &name : names) {
		try {
			files.push_back(vt::read_file(dir + "/" + name));
		} catch (const std::exception &) {
			files.push_back("");
		}
	}
	vt::remove_tree(dir);
	return files;
}

// ---------------------------------------------------------------------------
// Help, version and usage errors

TEST(PcmpressOptions, HelpListsEveryOption)
{
	for (const char *help : {"-h", "--help"}) {
		vt::RunResult run = pcmpress("", vt::Feed::Directory, {help});
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.err, "");
		EXPECT_TRUE(vt::starts_with(run.out, "Usage: pcmpress [OPTION]... [FILE]\n")) << run.out;
		for (const char *option : {"-q, --quality=QUALITY", "-b, --bitrate=KBPS", "-c, --comment=NAME=VALUE",
		                           "-C, --no-tags", "--picture=FILE", "-s, --serial=SERIAL", "-h, --help",
		                           "--version"})
			EXPECT_NE(run.out.find(std::string("\n  ") + (option[1] == '-' ? "    " : "") + option),
			          std::string::npos)
			    << option;
	}
}

TEST(PcmpressOptions, VersionNamesTheLibraries)
{
	vt::RunResult run = pcmpress("", vt::Feed::Directory, {"--version"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(run.out, vt::format("pcmpress 1.0.0\nlibvorbis: %s\nlibFLAC: %s\nTagLib: %d.%d.%d\n",
	                              vorbis_version_string(), FLAC__VERSION_STRING, TAGLIB_MAJOR_VERSION,
	                              TAGLIB_MINOR_VERSION, TAGLIB_PATCH_VERSION));
}

struct UsageCase {
	const char *name;
	std::vector<std::string> args;
	const char *line;
};

class PcmpressUsage : public ::testing::TestWithParam<UsageCase> {};

// Standard input is a folder: had pcmpress read it, it would say so.
TEST_P(PcmpressUsage, OneLineThenTheHint)
{
	const UsageCase &c = GetParam();
	vt::RunResult run = pcmpress("", vt::Feed::Directory, c.args);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, std::string(c.line) + "\nTry 'pcmpress --help'.\n");
}

const UsageCase kUsageCases[] = {
    {"UnknownLong", {"--foo"}, "Unknown option '--foo'."},
    {"UnknownLongWithValue", {"--foo=3"}, "Unknown option '--foo'."},
    {"UnknownShort", {"-x"}, "Unknown option '-x'."},
    {"UnknownShortInAGroup", {"-Cx"}, "Unknown option '-x'."},
    {"NoTagsWithAValue", {"--no-tags=yes"}, "Option '--no-tags' takes no value."},
    {"HelpWithAValue", {"--help=1"}, "Option '--help' takes no value."},
    {"VersionWithAValue", {"--version=1"}, "Option '--version' takes no value."},
    {"QualityMissingShort", {"-q"}, "Option '-q' needs a value."},
    {"QualityMissingLong", {"--quality"}, "Option '--quality' needs a value."},
    {"BitrateMissing", {"-b"}, "Option '-b' needs a value."},
    {"CommentMissing", {"--comment"}, "Option '--comment' needs a value."},
    {"PictureMissing", {"--picture"}, "Option '--picture' needs a value."},
    {"SerialMissing", {"-s"}, "Option '-s' needs a value."},
    {"TwoFiles", {"a.wav", "b.wav"}, "Only one input file can be given."},
    {"TwoFilesAfterTheEnd", {"--", "a.wav", "-q"}, "Only one input file can be given."},
    {"QualityWord", {"-q", "abc"}, "Invalid quality 'abc': give a number from -1 to 10."},
    {"QualityAbove", {"-q", "10.5"}, "Invalid quality '10.5': give a number from -1 to 10."},
    {"QualityBelow", {"--quality=-1.01"}, "Invalid quality '-1.01': give a number from -1 to 10."},
    {"QualityExponent", {"-q", "1e0"}, "Invalid quality '1e0': give a number from -1 to 10."},
    {"QualityEmpty", {"--quality="}, "Invalid quality '': give a number from -1 to 10."},
    {"QualityPointAlone", {"-q", "."}, "Invalid quality '.': give a number from -1 to 10."},
    {"BitrateZero", {"-b", "0"}, "Invalid bit rate '0': give a whole number of kbit/s from 1 to 2000000."},
    {"BitrateDecimal", {"-b", "128.5"}, "Invalid bit rate '128.5': give a whole number of kbit/s from 1 to 2000000."},
    {"BitrateAbove", {"-b", "2000001"}, "Invalid bit rate '2000001': give a whole number of kbit/s from 1 to 2000000."},
    {"SerialWord", {"-s", "x"}, "Invalid serial number 'x': give a whole number from 0 to 4294967295."},
    {"SerialAbove", {"-s", "4294967296"}, "Invalid serial number '4294967296': give a whole number from 0 to 4294967295."},
    {"SerialNegative", {"--serial=-1"}, "Invalid serial number '-1': give a whole number from 0 to 4294967295."},
    {"CommentWithoutEquals", {"-c", "TITLE"}, "Invalid comment 'TITLE': give NAME=VALUE, NAME printable ASCII without '='."},
    {"CommentEmptyName", {"-c", "=x"}, "Invalid comment '=x': give NAME=VALUE, NAME printable ASCII without '='."},
    {"CommentNameBeyondAscii", {"-c", "T\x7eTLE=x"}, "Invalid comment 'T\x7eTLE=x': give NAME=VALUE, NAME printable ASCII without '='."},
    {"CommentNameControl", {"-c", "T\tTLE=x"}, "Invalid comment 'T\tTLE=x': give NAME=VALUE, NAME printable ASCII without '='."},
    {"CommentValueNotUtf8", {"-c", "TITLE=\xe9t\xe9"}, "Invalid comment 'TITLE=\xe9t\xe9': its value is not UTF-8."},
    {"Encoder", {"-c", "ENCODER=me"}, "ENCODER cannot be given: pcmpress writes ENCODER=pcmpress itself."},
    {"EncoderInLowerCase", {"--comment=encoder=me"}, "ENCODER cannot be given: pcmpress writes ENCODER=pcmpress itself."},
    {"LoopStartWord", {"-c", "LOOPSTART=x"}, "Invalid loop point 'LOOPSTART=x': give a whole number of sample frames."},
    {"LoopLengthNegative", {"-c", "looplength=-5"}, "Invalid loop point 'looplength=-5': give a whole number of sample frames."},
    {"LoopStartEmpty", {"-c", "LoopStart="}, "Invalid loop point 'LoopStart=': give a whole number of sample frames."},
    {"QualityAndBitrate", {"-q", "5", "-b", "128"}, "Options -q and -b cannot be given together."},
    {"BitrateAndQuality", {"--bitrate=128", "--quality=5"}, "Options -q and -b cannot be given together."},
};

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressUsage, ::testing::ValuesIn(kUsageCases),
                         [](const ::testing::TestParamInfo<UsageCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The input file operand

TEST(PcmpressOptions, FileOperandReadsAsARedirectedFile)
{
	// A title behind the samples: found only where the input is seekable.
	const std::string wav = tones_wav("", info_list({{"INAM", "Behind"}}));
	std::string dir = vt::make_temp_dir();
	vt::write_file(dir + "/in.wav", wav);
	const std::string redirected = encoded(wav, vt::Feed::File, {"-s", "1"});
	EXPECT_EQ(comments_of(redirected), std::vector<std::string>{"TITLE=Behind"});
	// Standard input a folder: read, it would fail.
	vt::RunOptions options;
	options.feed = vt::Feed::Directory;
	for (auto args : std::vector<std::vector<std::string>>{
	         {dir + "/in.wav", "-s", "1"}, {"-s", "1", dir + "/in.wav"}, {"-s", "1", "--", dir + "/in.wav"}}) {
		options.args = args;
		vt::RunResult run = vt::run_tool("pcmpress", "", options);
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(run.err, "Done.\n");
		EXPECT_TRUE(run.out == redirected) << "the file operand gave other bytes";
	}
	// "-" is standard input.
	EXPECT_TRUE(encoded(wav, vt::Feed::File, {"-s", "1", "-"}) == redirected);
	vt::remove_tree(dir);
}

TEST(PcmpressOptions, FileOperandThatCannotBeOpenedOrRead)
{
	vt::RunResult run = pcmpress(tones_wav(), vt::Feed::File, {"/nonexistent/in.wav"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "Cannot open '/nonexistent/in.wav': No such file or directory.\n");
	run = pcmpress(tones_wav(), vt::Feed::File, {"/"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "Error reading '/'.\n");
	// Standard input keeps its own line.
	run = pcmpress("", vt::Feed::Directory, {"-s", "1"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "Error reading standard input.\n");
}

// ---------------------------------------------------------------------------
// Quality and bit rate

// The serial number of a stream's first page.
uint32_t first_serial(const std::string &stream)
{
	std::vector<vt::Page> pages = vt::parse_pages(stream);
	return pages.empty() ? 0 : pages[0].serial;
}

// What libvorbisenc states as the nominal rate of VBR at `quality`, for
// two channels at kRate.
long nominal_at(float quality)
{
	vorbis_info info;
	vorbis_info_init(&info);
	long nominal = vorbis_encode_init_vbr(&info, 2, kRate, quality) == 0 ? info.bitrate_nominal : -2;
	vorbis_info_clear(&info);
	return nominal;
}

class PcmpressSetting : public ::testing::TestWithParam<vt::Feed> {};

TEST_P(PcmpressSetting, QualityOneIsTheRunWithoutOptions)
{
	const std::string wav = tones_wav();
	vt::RunResult bare = pcmpress(wav, GetParam(), {});
	ASSERT_EQ(bare.status, 0) << bare.err;
	// Given the serial number that the run without options drew, -s and
	// -q 1 give its bytes.
	std::string serial = std::to_string(first_serial(bare.out));
	EXPECT_TRUE(encoded(wav, GetParam(), {"-s", serial}) == bare.out);
	EXPECT_TRUE(encoded(wav, GetParam(), {"-q", "1", "-s", serial}) == bare.out);
	EXPECT_TRUE(encoded(wav, GetParam(), {"--quality=1.0", "--serial=" + serial}) == bare.out);
}

TEST_P(PcmpressSetting, QualityReachesTheEncoderAsATenth)
{
	const std::string wav = tones_wav();
	const std::string standard = encoded(wav, GetParam(), {"-s", "9"});
	vt::Decoded reference = vt::vorbisfile_decode(standard);
	ASSERT_EQ(reference.open_result, 0);
	long previous = 0;
	for (auto quality : std::vector<std::pair<const char *, float>>{{"-1", -0.1f}, {"2.5", 0.25f}, {"10", 1.0f}}) {
		SCOPED_TRACE(quality.first);
		std::string stream = encoded(wav, GetParam(), {"-q", quality.first, "-s", "9"});
		EXPECT_FALSE(stream == standard);
		vt::Decoded decoded = vt::vorbisfile_decode(stream);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.bitrate_nominal, nominal_at(quality.second));
		EXPECT_GT(decoded.bitrate_nominal, previous);
		previous = decoded.bitrate_nominal;
		EXPECT_EQ(decoded.pcm_total, kFrames);
		ASSERT_EQ(decoded.audio.size(), 2u);
		// The same tones, however coarse.
		for (int c = 0; c < 2; c++)
			EXPECT_GT(vt::correlation(decoded.audio[c], reference.audio[c], 0), 0.9) << "channel " << c;
	}
}

TEST_P(PcmpressSetting, BitrateIsTheNominalRateUnmanaged)
{
	const std::string wav = tones_wav();
	std::string streams[2];
	int i = 0;
	for (long kbps : {64L, 128L}) {
		SCOPED_TRACE(kbps);
		streams[i] = encoded(wav, GetParam(), {"-b", std::to_string(kbps), "-s", "3"});
		vt::Decoded decoded = vt::vorbisfile_decode(streams[i++]);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.bitrate_nominal, kbps * 1000);
		// Management off: no upper or lower bound stated.
		EXPECT_LE(decoded.bitrate_upper, 0);
		EXPECT_LE(decoded.bitrate_lower, 0);
		EXPECT_EQ(decoded.pcm_total, kFrames);
	}
	EXPECT_FALSE(streams[0] == streams[1]);
	EXPECT_LT(streams[0].size(), streams[1].size());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressSetting, ::testing::ValuesIn(kFeeds), feed_name);

TEST(PcmpressOptions, RefusedSettingNamesItTheRateAndTheChannels)
{
	std::string mono = vt::pcm_bytes(std::vector<int16_t>(8000, 100));
	std::string wav = wav_header((uint32_t)mono.size(), 1, 8000) + mono;
	vt::RunResult run = pcmpress(wav, vt::Feed::File, {"-b", "320"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "Vorbis encoder cannot encode 320 kbit/s at 8000 Hz and 1 channel.\n");
	// Beyond every rate that libvorbisenc takes: the setting is named where
	// one was given, the run without one keeps its line.
	std::string stereo = vt::pcm_bytes(std::vector<int16_t>(2000, 100));
	wav = wav_header((uint32_t)stereo.size(), 2, 400000) + stereo;
	run = pcmpress(wav, vt::Feed::Pipe, {"-q", "2.5"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "Vorbis encoder cannot encode quality 2.5 at 400000 Hz and 2 channels.\n");
	run = pcmpress(wav, vt::Feed::Pipe, {});
	EXPECT_EQ(run.err, "Vorbis encoder could not be set up for this channel count and sampling rate.\n");
}

// ---------------------------------------------------------------------------
// The serial number

TEST(PcmpressOptions, SerialGivesTheSameBytesEveryRun)
{
	const std::string wav = tones_wav(info_list({{"INAM", "Same"}}));
	for (const char *serial : {"0", "12345", "2147483648", "4294967295"}) {
		SCOPED_TRACE(serial);
		std::string first = encoded(wav, vt::Feed::File, {"-s", serial});
		std::string second = encoded(wav, vt::Feed::Pipe, {"--serial", serial});
		EXPECT_TRUE(first == second);
		std::vector<vt::Page> pages = vt::parse_pages(first);
		ASSERT_FALSE(pages.empty());
		for (const vt::Page &page : pages)
			EXPECT_EQ(page.serial, (uint32_t)std::stoul(serial));
	}
}

// ---------------------------------------------------------------------------
// Comments and -C

class PcmpressComments : public ::testing::TestWithParam<vt::Feed> {};

// The input's tags in front of the samples, which a pipe carries too: a
// title, an artist, a loop from frame 1000 to 2999.
std::string tagged_wav()
{
	return tones_wav(info_list({{"INAM", "Own title"}, {"IART", "Own artist"}}) + smpl_loop(1000, 2999));
}

TEST_P(PcmpressComments, AddedAfterTheInputs)
{
	EXPECT_EQ(comments_of(encoded(tagged_wav(), GetParam(), {"-c", "GENRE=Game", "-c", "DATE=2027"})),
	          (std::vector<std::string>{"TITLE=Own title", "ARTIST=Own artist", "LOOPSTART=1000", "LOOPLENGTH=2000",
	                                    "GENRE=Game", "DATE=2027"}));
	// An empty value is a value; '=' may stand in one; UTF-8 stays.
	EXPECT_EQ(comments_of(encoded(tones_wav(), GetParam(), {"-c", "COMMENT=", "-c", "X=a=b", "-c", "T=\xc3\xa9t\xc3\xa9"})),
	          (std::vector<std::string>{"COMMENT=", "X=a=b", "T=\xc3\xa9t\xc3\xa9"}));
}

TEST_P(PcmpressComments, ReplaceTheInputsOfTheirName)
{
	// Names compare without case; several of one name are kept in order.
	EXPECT_EQ(comments_of(encoded(tagged_wav(), GetParam(), {"-c", "title=First", "-c", "Title=Second"})),
	          (std::vector<std::string>{"ARTIST=Own artist", "LOOPSTART=1000", "LOOPLENGTH=2000", "title=First",
	                                    "Title=Second"}));
	// One loop point in place of the input's, the other kept.
	EXPECT_EQ(comments_of(encoded(tagged_wav(), GetParam(), {"-c", "LOOPSTART=0"})),
	          (std::vector<std::string>{"TITLE=Own title", "ARTIST=Own artist", "LOOPLENGTH=2000", "LOOPSTART=0"}));
}

TEST_P(PcmpressComments, NoTagsCarriesNothingOfTheInput)
{
	EXPECT_EQ(comments_of(encoded(tagged_wav(), GetParam(), {"-C"})), std::vector<std::string>{});
	EXPECT_EQ(comments_of(encoded(tagged_wav(), GetParam(), {"--no-tags", "-c", "ARTIST=Given"})),
	          std::vector<std::string>{"ARTIST=Given"});
	// The audio does not change with the tags.
	vt::Decoded with = vt::vorbisfile_decode(encoded(tagged_wav(), GetParam(), {"-s", "4"}));
	vt::Decoded without = vt::vorbisfile_decode(encoded(tagged_wav(), GetParam(), {"-s", "4", "-C"}));
	EXPECT_TRUE(with.audio == without.audio);
}

// The loop is checked against the frames that the WAV's data chunk
// states: kFrames.
TEST_P(PcmpressComments, LoopBeyondTheInputIsRefused)
{
	EXPECT_EQ(comments_of(encoded(tones_wav(), GetParam(),
	                              {"-c", "LOOPSTART=" + std::to_string(kFrames - 10), "-c", "LOOPLENGTH=10"})),
	          (std::vector<std::string>{"LOOPSTART=" + std::to_string(kFrames - 10), "LOOPLENGTH=10"}));
	struct {
		std::string input;
		std::vector<std::string> args;
		std::string line;
	} cases[] = {
	    {tones_wav(), {"-c", "LOOPSTART=" + std::to_string(kFrames - 10), "-c", "LOOPLENGTH=11"},
	     vt::format("Loop of 11 frames from frame %ld ends beyond the input's %ld sample frames.", kFrames - 10,
	                kFrames)},
	    {tones_wav(), {"-c", "LOOPSTART=" + std::to_string(kFrames + 1)},
	     vt::format("Loop of 0 frames from frame %ld ends beyond the input's %ld sample frames.", kFrames + 1,
	                kFrames)},
	    // The input's start with a length given: from frame 1000.
	    {tagged_wav(), {"-c", "LOOPLENGTH=" + std::to_string(kFrames)},
	     vt::format("Loop of %ld frames from frame 1000 ends beyond the input's %ld sample frames.", kFrames,
	                kFrames)},
	    // Under -C the input's start is not there: from frame 0, it fits.
	    {tagged_wav(), {"-C", "-c", "LOOPLENGTH=" + std::to_string(kFrames)}, ""},
	    // Numbers beyond 64 bits do not wrap.
	    {tones_wav(), {"-c", "LOOPSTART=18446744073709551615", "-c", "LOOPLENGTH=2"},
	     vt::format("Loop of 2 frames from frame 18446744073709551615 ends beyond the input's %ld sample frames.",
	                kFrames)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		vt::RunResult run = pcmpress(c.input, GetParam(), c.args);
		if (c.line.empty()) {
			EXPECT_EQ(run.status, 0);
			continue;
		}
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, c.line + "\n");
	}
	// Bare samples state no length: nothing to check against.
	std::string bare = vt::pcm_bytes(vt::stereo_tones(kFrames));
	EXPECT_EQ(pcmpress(bare, GetParam(), {"-c", "LOOPSTART=99999999"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressComments, ::testing::ValuesIn(kFeeds), feed_name);

// ---------------------------------------------------------------------------
// The cover

struct Pictures {
	bool made = false;
	std::string png, jpeg, indexed;
};

const Pictures &pictures()
{
	static Pictures made;
	static bool tried = false;
	if (tried || !vt::have_ffmpeg())
		return made;
	tried = true;
	int status;
	std::vector<std::string> files = made_in_dir(
	    "ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=16x8 -frames:v 1 x.png && "
	    "ffmpeg -nostdin -v error -f lavfi -i color=c=blue:s=20x12 -frames:v 1 x.jpg && "
	    "ffmpeg -nostdin -v error -f lavfi -i color=c=green:s=10x6 -frames:v 1 -pix_fmt pal8 p.png",
	    {"x.png", "x.jpg", "p.png"}, &status);
	made.made = status == 0 && !files[0].empty() && !files[1].empty() && !files[2].empty();
	made.png = files[0];
	made.jpeg = files[1];
	made.indexed = files[2];
	return made;
}

// The fields of every METADATA_BLOCK_PICTURE comment of `comments`.
std::vector<vt::PictureFields> pictures_in(const std::vector<std::string> &comments)
{
	std::vector<vt::PictureFields> found;
	for (const std::string &comment : comments)
		if (vt::starts_with(comment, "METADATA_BLOCK_PICTURE="))
			found.push_back(vt::picture_fields(vt::base64_decode(comment.substr(23))));
	return found;
}

// The PLTE entries of a PNG file.
uint32_t palette_entries(const std::string &png)
{
	size_t at = png.find("PLTE");
	return at == std::string::npos ? 0 : (uint32_t)be_at(png, at - 4, 4) / 3;
}

class PcmpressPicture : public ::testing::TestWithParam<vt::Feed> {};

TEST_P(PcmpressPicture, FrontCoverFromPngAndJpeg)
{
	const Pictures &p = pictures();
	if (!p.made)
		GTEST_SKIP() << "ffmpeg cannot be run or made no pictures";
	struct {
		const char *name;
		const std::string &data;
		const char *mime;
		uint32_t width, height, depth, colours;
		const char *codec;
	} cases[] = {
	    {"png", p.png, "image/png", 16, 8, 24, 0, "png"},
	    {"jpg", p.jpeg, "image/jpeg", 20, 12, 24, 0, "mjpeg"},
	    {"png", p.indexed, "image/png", 10, 6, 8, palette_entries(p.indexed), "png"},
	};
	ASSERT_GT(cases[2].colours, 0u) << "ffmpeg wrote no palette";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.mime);
		std::string dir = vt::make_temp_dir();
		std::string picture = dir + "/cover." + c.name;
		vt::write_file(picture, c.data);
		std::string stream = encoded(tones_wav(), GetParam(), {"--picture=" + picture, "-c", "TITLE=T"});
		std::vector<std::string> comments = comments_of(stream);
		ASSERT_EQ(comments.size(), 2u);
		EXPECT_EQ(comments[0], "TITLE=T");
		std::vector<vt::PictureFields> found = pictures_in(comments);
		ASSERT_EQ(found.size(), 1u);
		EXPECT_TRUE(found[0].whole);
		EXPECT_EQ(found[0].type, 3u);
		EXPECT_EQ(found[0].mime, c.mime);
		EXPECT_EQ(found[0].description, "");
		EXPECT_EQ(found[0].width, c.width);
		EXPECT_EQ(found[0].height, c.height);
		EXPECT_EQ(found[0].depth, c.depth);
		EXPECT_EQ(found[0].colours, c.colours);
		EXPECT_TRUE(found[0].data == c.data);

		// ffprobe shows it as the attached picture.
		vt::write_file(dir + "/out.ogg", stream);
		int status;
		std::string probe = made_in_dir("ffprobe -v error -show_entries stream=codec_name,width,height:"
		                                "stream_disposition=attached_pic -of compact '" +
		                                    dir + "/out.ogg' > probe.txt",
		                                {"probe.txt"}, &status)[0];
		EXPECT_EQ(status, 0);
		EXPECT_NE(probe.find(vt::format("codec_name=%s|width=%u|height=%u|disposition:attached_pic=1", c.codec,
		                                c.width, c.height)),
		          std::string::npos)
		    << probe;
		vt::remove_tree(dir);
	}
}

// An ID3v2.3 APIC frame: Latin-1, the MIME type, the picture type, an
// empty description, the bytes.
std::string apic(int type, const std::string &data)
{
	return id3_frame(3, "APIC", std::string("\0image/png\0", 11) + (char)type + std::string(1, '\0') + data);
}

TEST_P(PcmpressPicture, ReplacesTheInputsFrontCoversAlone)
{
	const Pictures &p = pictures();
	if (!p.made)
		GTEST_SKIP() << "ffmpeg cannot be run or made no pictures";
	// An "id3 " chunk in front of the samples: a front cover and a back one.
	std::string tag = id3_tag(3, apic(3, "old front") + apic(4, "back"));
	std::string wav = tones_wav(riff_chunk("id3 ", tag + (tag.size() % 2 ? std::string(1, '\0') : "")));
	std::vector<vt::PictureFields> carried = pictures_in(comments_of(encoded(wav, GetParam(), {})));
	ASSERT_EQ(carried.size(), 2u);
	EXPECT_EQ(carried[0].type, 3u);
	EXPECT_EQ(carried[1].type, 4u);

	std::string dir = vt::make_temp_dir();
	vt::write_file(dir + "/cover.jpg", p.jpeg);
	std::vector<vt::PictureFields> found =
	    pictures_in(comments_of(encoded(wav, GetParam(), {"--picture", dir + "/cover.jpg"})));
	ASSERT_EQ(found.size(), 2u);
	EXPECT_EQ(found[0].type, 4u);
	EXPECT_EQ(found[0].data, "back");
	EXPECT_EQ(found[1].type, 3u);
	EXPECT_TRUE(found[1].data == p.jpeg);
	// Under -C only the one given.
	found = pictures_in(comments_of(encoded(wav, GetParam(), {"-C", "--picture", dir + "/cover.jpg"})));
	ASSERT_EQ(found.size(), 1u);
	EXPECT_TRUE(found[0].data == p.jpeg);
	vt::remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressPicture, ::testing::ValuesIn(kFeeds), feed_name);

// A minimal PNG header: the signature and an IHDR of 4×2 RGB, CRC right.
std::string png_header()
{
	std::string ihdr = "IHDR" + be_bytes(4, 4) + be_bytes(2, 4) + std::string("\x08\x02\x00\x00\x00", 5);
	uint32_t value = 0xffffffff;
	for (unsigned char byte : ihdr) {
		value ^= byte;
		for (int bit = 0; bit < 8; bit++)
			value = value & 1 ? value >> 1 ^ 0xedb88320 : value >> 1;
	}
	return std::string("\x89PNG\r\n\x1a\n", 8) + be_bytes(13, 4) + ihdr + be_bytes(~value, 4);
}

TEST(PcmpressOptions, PictureRefusedBeforeAnyOutput)
{
	std::string dir = vt::make_temp_dir();
	std::string png = png_header() + riff_chunk("IEND", "");
	std::string bad_crc = png;
	bad_crc[29] ^= 1;
	std::string jpeg_cut = std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
	std::string jpeg_scan_first = std::string("\xff\xd8\xff\xda\x00\x02", 6);
	std::string indexed = std::string(png);
	indexed[25] = 3; // indexed, but no PLTE
	struct {
		const char *name;
		std::string bytes;
		const char *line;
	} cases[] = {
	    {"text.txt", "not a picture", "Picture '%s' is neither PNG nor JPEG."},
	    {"empty.png", "", "Picture '%s' is neither PNG nor JPEG."},
	    {"crc.png", bad_crc, "Picture '%s' has a damaged PNG header."},
	    {"short.png", png.substr(0, 20), "Picture '%s' has a damaged PNG header."},
	    {"cut.jpg", jpeg_cut, "Picture '%s' has a damaged JPEG header."},
	    {"scan.jpg", jpeg_scan_first, "Picture '%s' has a damaged JPEG header."},
	    {"large.png", png + std::string(16 << 20, '\0'), "Picture '%s' is larger than 16 MiB."},
	};
	for (const auto &c : cases) {
		std::string path = dir + "/" + c.name;
		SCOPED_TRACE(path);
		vt::write_file(path, c.bytes);
		vt::RunResult run = pcmpress(tones_wav(), vt::Feed::Pipe, {"--picture=" + path});
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, vt::format(c.line, path.c_str()) + "\n");
	}
	vt::RunResult run = pcmpress(tones_wav(), vt::Feed::Pipe, {"--picture=" + dir + "/none.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "Cannot open '" + dir + "/none.png': No such file or directory.\n");
	// The smallest whole PNG header is taken, 16 MiB exactly too.
	vt::write_file(dir + "/small.png", png);
	EXPECT_EQ(pcmpress(tones_wav(), vt::Feed::Pipe, {"--picture=" + dir + "/small.png"}).status, 0);
	vt::write_file(dir + "/exact.png", png + std::string((16 << 20) - png.size(), '\0'));
	vt::RunResult exact = pcmpress(tones_wav(), vt::Feed::Pipe, {"--picture=" + dir + "/exact.png"});
	EXPECT_EQ(exact.status, 0);
	std::vector<vt::PictureFields> found = pictures_in(comments_of(exact.out));
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0].data.size(), (size_t)16 << 20);
	vt::remove_tree(dir);
}

// ---------------------------------------------------------------------------
// Terminals

// A FLAC stream cut before its last frame says what it lost on a line of
// its own: the progress line is erased first, never written over.
TEST(PcmpressOptions, LossLinesEraseTheProgressLineFirst)
{
	std::vector<int16_t> tones = vt::stereo_tones(40 * kRate);
	std::vector<float> left, right;
	for (size_t i = 0; i + 1 < tones.size(); i += 2) {
		left.push_back(tones[i] / 32768.0f);
		right.push_back(tones[i + 1] / 32768.0f);
	}
	FlacPlan plan;
	plan.rate = kRate;
	FlacStream flac = flac_encode({left, right}, plan);
	ASSERT_FALSE(flac.frames.empty());
	std::string cut = flac.bytes.substr(0, flac.frames.back());
	vt::RunOptions options;
	options.stderr_terminal = true;
	options.feed = vt::Feed::Pipe;
	vt::RunResult run = vt::run_tool("pcmpress", cut, options);
	EXPECT_EQ(run.status, 1);
	size_t lost = run.err.find("FLAC stream holds ");
	ASSERT_NE(lost, std::string::npos) << run.err;
	ASSERT_GE(lost, 4u) << "no progress line was drawn before it: " << run.err;
	EXPECT_EQ(run.err.substr(lost - 4, 4), "\r\x1b[K") << run.err;
	EXPECT_EQ(run.err.find("Done."), std::string::npos);
}

TEST(PcmpressOptions, TerminalOnStandardOutputIsRefusedBeforeReading)
{
	vt::RunOptions options;
	options.feed = vt::Feed::Directory;
	options.stdout_terminal = true;
	for (auto args : std::vector<std::vector<std::string>>{{}, {"-q", "5"}, {"/nonexistent"}}) {
		options.args = args;
		vt::RunResult run = vt::run_tool("pcmpress", "", options);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, "Standard output is a terminal: redirect pcmpress's output to a file or a pipe.\n");
	}
	// Help and version are meant for it.
	options.args = {"--help"};
	vt::RunResult run = vt::run_tool("pcmpress", "", options);
	EXPECT_EQ(run.status, 0);
	EXPECT_TRUE(vt::starts_with(run.out, "Usage: pcmpress")) << run.out;
}

TEST(PcmpressOptions, ProgressOnATerminalStandardError)
{
	// 40 s of tones, long enough to take more than a quarter of a second.
	const long frames = 40 * kRate;
	std::string samples = vt::pcm_bytes(vt::stereo_tones(frames));
	std::string wav = wav_header((uint32_t)samples.size(), 2, kRate) + samples;
	vt::RunOptions options;
	options.stderr_terminal = true;
	options.args = {"-s", "1"};
	const std::regex stated("\r\x1b\\[K[0-9]+\\.[0-9] s of audio encoded, [0-9]+%, [0-9]+ s left");
	const std::regex unstated("\r\x1b\\[K[0-9]+\\.[0-9] s of audio encoded");
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(vt::feed_name(feed));
		options.feed = feed;
		vt::RunResult run = vt::run_tool("pcmpress", wav, options);
		EXPECT_EQ(run.status, 0);
		EXPECT_TRUE(vt::starts_with(run.err, "\r\x1b[K")) << run.err;
		const std::string done = "\r\x1b[KDone.\n";
		ASSERT_GT(run.err.size(), done.size());
		EXPECT_EQ(run.err.substr(run.err.size() - done.size()), done);
		std::string lines = run.err.substr(0, run.err.size() - done.size());
		size_t count = 0;
		for (auto it = std::sregex_iterator(lines.begin(), lines.end(), stated); it != std::sregex_iterator(); ++it)
			count++;
		EXPECT_GE(count, 1u);
		EXPECT_TRUE(std::regex_match(lines, std::regex("(\r\x1b\\[K[0-9]+\\.[0-9] s of audio encoded, [0-9]+%, "
		                                               "[0-9]+ s left)+")))
		    << lines;
		// At most four a second, and one more at the start.
		EXPECT_LE((double)count, run.seconds * 4 + 1);
		// The same stream as without the terminal.
		vt::RunOptions plain = options;
		plain.stderr_terminal = false;
		vt::RunResult quiet = vt::run_tool("pcmpress", wav, plain);
		EXPECT_EQ(quiet.err, "Done.\n");
		EXPECT_TRUE(quiet.out == run.out);
	}
	// Bare samples state no length: seconds alone.
	options.feed = vt::Feed::Pipe;
	vt::RunResult run = vt::run_tool("pcmpress", samples, options);
	EXPECT_EQ(run.status, 0);
	EXPECT_TRUE(std::regex_search(run.err, unstated)) << run.err;
	EXPECT_EQ(run.err.find('%'), std::string::npos);
	// A refusal erases nothing that was not drawn.
	run = vt::run_tool("pcmpress", "OggS and more", options);
	EXPECT_EQ(run.status, 1);
	EXPECT_TRUE(vt::starts_with(run.err, "Input is already an Ogg stream")) << run.err;
}

} // namespace
