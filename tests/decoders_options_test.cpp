// SPDX-License-Identifier: ISC
// The command line of the two decoders, pcmtap and easytap, each case run
// on both: help and version, usage errors, the FILE operand, the refusal to
// write to a terminal, and -w's WAV file (its header byte for byte, its
// samples against the bare run's, ffprobe's and ffmpeg's reading of it, a
// round trip through pcmpress with every channel in its place, and a chain
// whose formats differ).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <vorbis/codec.h>

#include "audio.h"
#include "fixtures.h"
#include "helpers.h"
#include "run.h"
#include "tones.h"
#include "wav.h"

using namespace vt;

namespace {

const std::vector<std::string> kTools = {"pcmtap", "easytap"};

std::string tool_name(const ::testing::TestParamInfo<std::string> &info)
{
	return info.param;
}

// The project's version as the top CMakeLists.txt sets it: the word after
// VERSION in its project() call.
std::string project_version()
{
	std::string text = read_file(std::string(VT_SOURCE_DIR) + "/CMakeLists.txt");
	size_t call = text.find("\nproject(");
	size_t at = text.find(" VERSION ", call);
	EXPECT_TRUE(call != std::string::npos && at != std::string::npos && at < text.find(')', call));
	if (call == std::string::npos || at == std::string::npos)
		return "";
	at += 9;
	return text.substr(at, text.find_first_of(" )", at) - at);
}

std::string usage_text(const std::string &tool)
{
	return "Usage: " + tool + " [OPTION]... [FILE]\n"
	       "  -w, --wav        write a WAV file instead of raw PCM\n"
	       "  -h, --help       show this help and exit\n"
	       "      --version    show the version and exit\n";
}

// Options for a run whose standard input is a directory: a tool that read
// it would fail, so a clean outcome shows that nothing was read.
RunOptions unread_input(std::vector<std::string> args)
{
	RunOptions options;
	options.feed = Feed::Directory;
	options.args = args;
	return options;
}

RunOptions with_args(Feed feed, std::vector<std::string> args)
{
	RunOptions options;
	options.feed = feed;
	options.args = args;
	return options;
}

// A stereo stream long enough for several pages.
const std::string &stereo_stream()
{
	static const std::string bytes = encode_link(noise_link(2, 44100, 44100, 0x5151));
	return bytes;
}

// A scratch folder holding `bytes` as song.ogg; removed with the object.
struct Scratch {
	std::string dir = make_temp_dir();
	std::string song = dir + "/song.ogg";
	explicit Scratch(const std::string &bytes) { write_file(song, bytes); }
	~Scratch() { remove_tree(dir); }
};

class Options : public ::testing::TestWithParam<std::string> {};

TEST_P(Options, HelpGoesToStandardOutput)
{
	for (const char *flag : {"-h", "--help"}) {
		SCOPED_TRACE(flag);
		RunResult run = run_tool(GetParam(), "", unread_input({flag}));
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.out, usage_text(GetParam()));
		EXPECT_EQ(run.err, "");
	}
}

TEST_P(Options, VersionNamesTheToolAndLibvorbis)
{
	RunResult run = run_tool(GetParam(), "", unread_input({"--version"}));
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, GetParam() + " " + project_version() + "\nlibvorbis: " + vorbis_version_string() + "\n");
	EXPECT_EQ(run.err, "");
}

struct UsageCase {
	std::vector<std::string> args;
	std::string line;
};

TEST_P(Options, UsageErrors)
{
	const std::vector<UsageCase> cases = {
	    {{"--foo"}, "Unknown option '--foo'."},
	    {{"--foo=1"}, "Unknown option '--foo'."},
	    {{"-x"}, "Unknown option '-x'."},
	    {{"-wx"}, "Unknown option '-x'."},
	    {{"-xw"}, "Unknown option '-x'."},
	    {{"-V"}, "Unknown option '-V'."},
	    {{"-w", "--bogus", "-h"}, "Unknown option '--bogus'."},
	    {{"--wav=1"}, "Option '--wav' takes no value."},
	    {{"--help=yes"}, "Option '--help' takes no value."},
	    {{"--version="}, "Option '--version' takes no value."},
	    {{"a.ogg", "b.ogg"}, "Only one input file can be given."},
	    {{"a.ogg", "-w", "-"}, "Only one input file can be given."},
	    {{"a.ogg", "--", "b.ogg"}, "Only one input file can be given."},
	    {{"--", "-w", "-h"}, "Only one input file can be given."},
	};
	for (const UsageCase &c : cases) {
		std::string args;
		for (const std::string &arg : c.args)
			args += " " + arg;
		SCOPED_TRACE(args);
		RunResult run = run_tool(GetParam(), "", unread_input(c.args));
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, c.line + "\nTry '" + GetParam() + " --help'.\n");
	}
}

// The bare run with the stream on standard input, as the reference.
RunResult bare_run(const std::string &tool, const std::string &bytes, Feed feed = Feed::File)
{
	return run_tool(tool, bytes, with_args(feed, {}));
}

void expect_same_run(const RunResult &run, const RunResult &bare)
{
	EXPECT_EQ(run.status, bare.status);
	EXPECT_EQ(run.err, bare.err);
	EXPECT_TRUE(run.out == bare.out) << run.out.size() << " bytes against " << bare.out.size();
}

TEST_P(Options, FileOperandReadsAsARedirectionDoes)
{
	Scratch scratch(stereo_stream());
	RunResult bare = bare_run(GetParam(), stereo_stream());
	ASSERT_EQ(bare.status, 0) << bare.err;
	ASSERT_FALSE(bare.out.empty());

	SCOPED_TRACE("FILE, standard input a directory");
	expect_same_run(run_tool(GetParam(), "", unread_input({scratch.song})), bare);
	for (Feed feed : {Feed::File, Feed::Pipe}) {
		SCOPED_TRACE(std::string("- on ") + feed_name(feed));
		RunResult dash = run_tool(GetParam(), stereo_stream(), with_args(feed, {"-"}));
		expect_same_run(dash, bare_run(GetParam(), stereo_stream(), feed));
	}

	// "--" ends the options: a file named "-w" is read, raw.
	write_file(scratch.dir + "/-w", stereo_stream());
	RunOptions options = unread_input({"--", "-w"});
	options.workdir = scratch.dir;
	SCOPED_TRACE("-- -w");
	expect_same_run(run_tool(GetParam(), "", options), bare);
}

TEST_P(Options, OptionsAndTheOperandInAnyOrder)
{
	Scratch scratch(stereo_stream());
	RunResult first = run_tool(GetParam(), "", unread_input({"-w", scratch.song}));
	ASSERT_EQ(first.status, 0) << first.err;
	ASSERT_TRUE(starts_with(first.out, "RIFF"));
	for (std::vector<std::string> args : {std::vector<std::string>{scratch.song, "-w"},
	                                      std::vector<std::string>{"--wav", scratch.song},
	                                      std::vector<std::string>{scratch.song, "--wav"},
	                                      std::vector<std::string>{"--wav", "--", scratch.song}}) {
		SCOPED_TRACE(args[0] + " " + args[1]);
		expect_same_run(run_tool(GetParam(), "", unread_input(args)), first);
		// glibc's getopt stops at the first operand under POSIXLY_CORRECT
		// unless told otherwise: the environment must change nothing.
		RunOptions posix = unread_input(args);
		posix.environment = {"POSIXLY_CORRECT=1"};
		SCOPED_TRACE("POSIXLY_CORRECT=1");
		expect_same_run(run_tool(GetParam(), "", posix), first);
	}
}

TEST_P(Options, FileThatCannotBeOpened)
{
	Scratch scratch("");
	std::string missing = scratch.dir + "/missing.ogg";
	for (bool wav : {false, true}) {
		SCOPED_TRACE(wav ? "-w" : "raw");
		RunOptions options = unread_input({missing});
		if (wav)
			options.args.insert(options.args.begin(), "-w");
		RunResult run = run_tool(GetParam(), "", options);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, "Cannot open '" + missing + "': No such file or directory.\n");
	}
}

TEST_P(Options, RefusesToWriteToATerminal)
{
	const std::string line =
	    "Standard output is a terminal: redirect " + GetParam() + "'s output to a file or a pipe.\n";
	for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"-w"}}) {
		SCOPED_TRACE(args.empty() ? "bare" : "-w");
		// Standard input a directory: the refusal comes before any read.
		RunOptions options = unread_input(args);
		options.stdout_terminal = true;
		RunResult run = run_tool(GetParam(), "", options);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, line);

		// Before the file is opened, too.
		options.args.push_back("/nonexistent/song.ogg");
		run = run_tool(GetParam(), "", options);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.err, line);
	}
	// Help is text, and goes to the terminal.
	RunOptions options = unread_input({"--help"});
	options.stdout_terminal = true;
	RunResult run = run_tool(GetParam(), "", options);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, usage_text(GetParam()));
}

// A failed write is never success: the help text, the raw samples and the
// WAV file into a full device.
TEST_P(Options, WriteFailureIsReported)
{
	for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
	                                      std::vector<std::string>{}, std::vector<std::string>{"-w"}}) {
		SCOPED_TRACE(args.empty() ? "bare" : args[0]);
		RunOptions options = with_args(Feed::File, args);
		options.stdout_to_dev_full = true;
		RunResult run = run_tool(GetParam(), stereo_stream(), options);
		EXPECT_EQ(run.status, 1);
		std::string line = "Error writing standard output.\n";
		ASSERT_GE(run.err.size(), line.size());
		EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line);
	}
}

INSTANTIATE_TEST_SUITE_P(Decoders, Options, ::testing::ValuesIn(kTools), tool_name);

// ---------------------------------------------------------------------------
// -w: the WAV file

// WAV's speaker mask for the channel count (Vorbis I's speakers) and, for
// each WAV channel, the Vorbis channel it carries: written out here from
// the two orders, not from the tools.
uint32_t expected_mask(int channels)
{
	switch (channels) {
	case 3: return 0x7;    // FL FR FC
	case 4: return 0x33;   // FL FR BL BR
	case 5: return 0x37;   // FL FR FC BL BR
	case 6: return 0x3f;   // FL FR FC LFE BL BR
	case 7: return 0x70f;  // FL FR FC LFE BC SL SR
	case 8: return 0x63f;  // FL FR FC LFE BL BR SL SR
	}
	return 0;
}

std::vector<int> vorbis_channel_of_wav(int channels)
{
	switch (channels) {
	case 3: return {0, 2, 1};                // L C R
	case 5: return {0, 2, 1, 3, 4};          // FL C FR RL RR
	case 6: return {0, 2, 1, 5, 3, 4};       // FL C FR RL RR LFE
	case 7: return {0, 2, 1, 6, 5, 3, 4};    // FL C FR SL SR RC LFE
	case 8: return {0, 2, 1, 7, 5, 6, 3, 4}; // FL C FR SL SR RL RR LFE
	}
	std::vector<int> same;
	for (int c = 0; c < channels; c++)
		same.push_back(c);
	return same;
}

// The header a WAV file of `data` bytes must begin with; sizes unknown
// (0xFFFFFFFF) when `sized` is false.
std::string expected_header(int channels, long rate, uint64_t data, bool sized)
{
	std::string format = le_bytes(channels > 2 ? 0xfffe : 1, 2) + le_bytes(channels, 2) + le_bytes(rate, 4) +
	                     le_bytes(rate * channels * 2, 4) + le_bytes(channels * 2, 2) + le_bytes(16, 2);
	if (channels > 2)
		format += le_bytes(22, 2) + le_bytes(16, 2) + le_bytes(expected_mask(channels), 4) +
		          std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
	std::string rest = "WAVE" + riff_chunk("fmt ", format) + "data" + le_bytes(sized ? data : 0xffffffff, 4);
	return "RIFF" + le_bytes(sized ? rest.size() + data : 0xffffffff, 4) + rest;
}

// Raw interleaved 16-bit frames in Vorbis's order put into WAV's.
std::string to_wav_order(const std::string &raw, int channels)
{
	std::vector<int> from = vorbis_channel_of_wav(channels);
	std::string out = raw;
	for (size_t frame = 0; frame + 2 * channels <= raw.size(); frame += 2 * channels)
		for (int c = 0; c < channels; c++)
			out.replace(frame + 2 * c, 2, raw, frame + 2 * from[c], 2);
	return out;
}

// Where the WAV file goes: a regular file the harness reads back, or the
// harness's pipe.
enum class Sink { File, Pipe };

RunResult wav_run(const std::string &tool, const std::string &bytes, Feed feed, Sink sink,
                  std::vector<std::string> args = {"-w"})
{
	RunOptions options = with_args(feed, args);
	if (sink == Sink::Pipe)
		return run_tool(tool, bytes, options);
	std::string dir = make_temp_dir();
	options.stdout_path = dir + "/out.wav";
	RunResult run = run_tool(tool, bytes, options);
	run.out = read_file(options.stdout_path);
	remove_tree(dir);
	return run;
}

struct WavCase {
	std::string tool;
	int channels;
};

void PrintTo(const WavCase &c, std::ostream *os)
{
	*os << c.tool << ", " << c.channels << " channels";
}

std::string wav_case_name(const ::testing::TestParamInfo<WavCase> &info)
{
	return info.param.tool + "_" + std::to_string(info.param.channels) + "ch";
}

std::vector<WavCase> wav_cases()
{
	std::vector<WavCase> cases;
	for (const std::string &tool : kTools)
		for (int channels = 1; channels <= 9; channels++)
			cases.push_back({tool, channels});
	return cases;
}

class WavHeader : public ::testing::TestWithParam<WavCase> {};

// Header byte for byte, the real sizes on a regular file and unknown ones on
// a pipe, and the samples those of the bare run in WAV's speaker order.
TEST_P(WavHeader, AndSamplesOfTheBareRun)
{
	const WavCase &c = GetParam();
	const long rate = c.channels % 2 ? 22050 : 48000;
	std::string ogg = encode_link(noise_link(c.channels, rate, rate / 2, 0x700 + c.channels));
	for (Feed feed : {Feed::File, Feed::Pipe}) {
		RunResult bare = bare_run(c.tool, ogg, feed);
		ASSERT_EQ(bare.status, 0) << bare.err;
		for (Sink sink : {Sink::File, Sink::Pipe}) {
			SCOPED_TRACE(std::string(feed_name(feed)) + (sink == Sink::File ? " into a file" : " into a pipe"));
			RunResult run = wav_run(c.tool, ogg, feed, sink);
			EXPECT_EQ(run.status, 0);
			EXPECT_EQ(run.err, bare.err);
			std::string header = expected_header(c.channels, rate, bare.out.size(), sink == Sink::File);
			ASSERT_GE(run.out.size(), header.size());
			EXPECT_EQ(run.out.substr(0, header.size()), header);
			EXPECT_TRUE(run.out.substr(header.size()) == to_wav_order(bare.out, c.channels));
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Decoders, WavHeader, ::testing::ValuesIn(wav_cases()), wav_case_name);

// What ffprobe says of a file: its key=value lines.
std::string ffprobe(const std::string &wav)
{
	std::string dir = make_temp_dir();
	write_file(dir + "/in.wav", wav);
	RunResult run = run_tool("/bin/sh", "",
	                         with_args(Feed::File, {"-c", "ffprobe -v error -show_entries "
	                                                      "stream=sample_rate,channels,channel_layout "
	                                                      "-of default=nw=1 '" + dir + "/in.wav'"}));
	remove_tree(dir);
	EXPECT_EQ(run.status, 0) << run.err;
	return run.out;
}

// ffmpeg's decoding of a WAV file to raw 16-bit samples, in its order.
std::string ffmpeg_samples(const std::string &wav)
{
	std::string dir = make_temp_dir();
	write_file(dir + "/in.wav", wav);
	RunResult run = run_tool("/bin/sh", "",
	                         with_args(Feed::File, {"-c", "ffmpeg -nostdin -v error -i '" + dir +
	                                                          "/in.wav' -f s16le -c:a pcm_s16le -"}));
	remove_tree(dir);
	EXPECT_EQ(run.status, 0) << run.err;
	return run.out;
}

struct ToneCase {
	std::string tool;
	int channels;
	long rate;
	std::string layout; // what ffprobe names the speakers, or empty
};

std::vector<ToneCase> tone_cases()
{
	std::vector<ToneCase> cases;
	for (const std::string &tool : kTools) {
		cases.push_back({tool, 1, 22050, ""});
		cases.push_back({tool, 2, 44100, ""});
		cases.push_back({tool, 6, 48000, "5.1"});
	}
	return cases;
}

void PrintTo(const ToneCase &c, std::ostream *os)
{
	*os << c.tool << ", " << c.channels << " channels at " << c.rate << " Hz";
}

std::string tone_case_name(const ::testing::TestParamInfo<ToneCase> &info)
{
	return info.param.tool + "_" + std::to_string(info.param.channels) + "ch";
}

// A stream whose every channel carries its own tone, in Vorbis's order:
// Vorbis channel v the tone of the WAV channel where its speaker sits.
std::string tone_stream(int channels, long rate, const Planar &tones)
{
	LinkPlan plan = link_plan(channels, rate, (long)tones[0].size());
	plan.quality = 1.0f;
	std::vector<int> wav_channel = wav_channel_of_vorbis(channels);
	for (int v = 0; v < channels; v++)
		plan.samples.push_back(tones[wav_channel[v]]);
	return encode_link(plan);
}

// What is wrong with the channels of a WAV file: channel w must carry
// tones[w] (correlation above 0.95) at its level (0.75 to 1.33 of it) and
// no other tone (correlation below 0.1). Empty when all is right.
std::vector<std::string> tones_in_wav_order(const Planar &wav, const Planar &tones)
{
	std::vector<std::string> problems;
	if (wav.size() != tones.size())
		return {format("%zu channels", wav.size())};
	for (size_t w = 0; w < wav.size(); w++) {
		for (size_t t = 0; t < tones.size(); t++) {
			double r = correlation(wav[w], tones[t], 0);
			if (w == t ? r < 0.95 : std::fabs(r) > 0.1)
				problems.push_back(format("WAV channel %zu against tone %zu: correlation %.3f", w, t, r));
		}
		double level = rms(wav[w]) / rms(tones[w]);
		if (level < 0.75 || level > 1.33)
			problems.push_back(format("WAV channel %zu: level %.3f of its tone's", w, level));
	}
	return problems;
}

class WavReadBack : public ::testing::TestWithParam<ToneCase> {};

TEST_P(WavReadBack, ByFfprobeFfmpegAndPcmpress)
{
	if (!have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const ToneCase &c = GetParam();
	// 0.2 s: a whole number of each tone's periods.
	Planar tones = channel_tones(c.channels, c.rate, c.rate / 5);
	std::string ogg = tone_stream(c.channels, c.rate, tones);
	for (Sink sink : {Sink::File, Sink::Pipe}) {
		SCOPED_TRACE(sink == Sink::File ? "into a file" : "into a pipe");
		RunResult run = wav_run(c.tool, ogg, Feed::Pipe, sink);
		ASSERT_EQ(run.status, 0) << run.err;
		std::string probed = ffprobe(run.out);
		EXPECT_NE(probed.find(format("sample_rate=%ld\n", c.rate)), std::string::npos) << probed;
		EXPECT_NE(probed.find(format("channels=%d\n", c.channels)), std::string::npos) << probed;
		if (!c.layout.empty()) {
			EXPECT_NE(probed.find("channel_layout=" + c.layout + "\n"), std::string::npos) << probed;
		}
		size_t header = c.channels > 2 ? 68 : 44;
		EXPECT_TRUE(ffmpeg_samples(run.out) == run.out.substr(header)) << "ffmpeg reads other samples";
		// Each WAV channel carries the tone of its speaker, and pcmpress
		// puts each back where Vorbis wants it. pcmpress's pass is measured
		// against the WAV file's own samples: two lossy passes raise the
		// LFE's 60 Hz tone by some 40 %, beyond one pass's bound.
		Planar wav = planar_floats(run.out.substr(header), c.channels);
		for (const std::string &problem : tones_in_wav_order(wav, tones))
			ADD_FAILURE() << problem;
		for (const std::string &problem : encoding_problems(run.out, Feed::Pipe, c.rate, wav))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Decoders, WavReadBack, ::testing::ValuesIn(tone_cases()), tone_case_name);

class WavChain : public ::testing::TestWithParam<std::string> {};

TEST_P(WavChain, LinksOfOneFormatMakeOneFile)
{
	std::string chain = encode_chain({noise_link(2, 44100, 30000, 0x801), noise_link(2, 44100, 20000, 0x802)});
	for (Feed feed : {Feed::File, Feed::Pipe}) {
		SCOPED_TRACE(feed_name(feed));
		RunResult bare = bare_run(GetParam(), chain, feed);
		ASSERT_EQ(bare.status, 0) << bare.err;
		ASSERT_EQ(bare.out.size(), 50000u * 4);
		RunResult run = wav_run(GetParam(), chain, feed, Sink::File);
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.err, bare.err);
		EXPECT_TRUE(run.out == expected_header(2, 44100, bare.out.size(), true) + bare.out);
	}
}

struct ChainCase {
	std::string name;
	std::vector<LinkPlan> links;
	size_t kept;      // links the WAV file holds
	std::string line; // the refusal
};

// A link of another format ends the run at that link; what was written is
// a WAV file of the links before it, its sizes written in a regular file.
TEST_P(WavChain, LinkOfAnotherFormatIsRefused)
{
	const std::vector<ChainCase> cases = {
	    {"mono after stereo",
	     {noise_link(2, 44100, 30000, 0x901), noise_link(2, 44100, 20000, 0x902), noise_link(1, 22050, 20000, 0x903)},
	     2,
	     "Link 3 has 22050 Hz and 1 channel; the WAV file holds 44100 Hz and 2 channels."},
	    {"another rate",
	     {noise_link(1, 44100, 30000, 0x911), noise_link(1, 48000, 30000, 0x912)},
	     1,
	     "Link 2 has 48000 Hz and 1 channel; the WAV file holds 44100 Hz and 1 channel."},
	    {"more channels",
	     {noise_link(1, 32000, 30000, 0x921), noise_link(6, 32000, 30000, 0x922)},
	     1,
	     "Link 2 has 32000 Hz and 6 channels; the WAV file holds 32000 Hz and 1 channel."},
	};
	for (const ChainCase &c : cases) {
		std::vector<LinkPlan> kept(c.links.begin(), c.links.begin() + (long)c.kept);
		std::string chain = encode_chain(c.links), head = encode_chain(kept);
		for (Feed feed : {Feed::File, Feed::Pipe}) {
			RunResult bare_head = bare_run(GetParam(), head, feed);
			ASSERT_EQ(bare_head.status, 0) << bare_head.err;
			RunResult bare = bare_run(GetParam(), chain, feed);
			ASSERT_EQ(bare.status, 0) << bare.err;
			ASSERT_TRUE(starts_with(bare.out, bare_head.out));
			int channels = c.links[0].channels;
			for (Sink sink : {Sink::File, Sink::Pipe}) {
				SCOPED_TRACE(c.name + ", " + feed_name(feed) + (sink == Sink::File ? " into a file" : " into a pipe"));
				RunResult run = wav_run(GetParam(), chain, feed, sink);
				EXPECT_EQ(run.status, 1);
				// The report as far as the bare run had come, then the line.
				std::string line = c.line + "\n";
				ASSERT_GE(run.err.size(), line.size()) << run.err;
				EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line);
				EXPECT_TRUE(starts_with(bare.err, run.err.substr(0, run.err.size() - line.size()))) << run.err;
				EXPECT_TRUE(run.out == expected_header(channels, c.links[0].rate, bare_head.out.size(),
				                                       sink == Sink::File) +
				                           bare_head.out);
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Decoders, WavChain, ::testing::ValuesIn(kTools), tool_name);

// An input that yields no stream gives no WAV header: the bare run's
// outcome, to the byte.
TEST_P(WavChain, InputWithoutAStreamWritesNoHeader)
{
	for (const std::string &input : {std::string(), std::string(5000, 'x')}) {
		SCOPED_TRACE(input.size());
		RunResult bare = bare_run(GetParam(), input);
		RunResult run = wav_run(GetParam(), input, Feed::File, Sink::Pipe);
		expect_same_run(run, bare);
		EXPECT_EQ(run.out, "");
	}
}

} // namespace
