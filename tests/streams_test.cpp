// SPDX-License-Identifier: ISC
// Every tool against the failures of its standard streams and against input
// it cannot open: one row per tool and situation, with the exact standard
// error, the exit status and what standard output holds. A situation that
// does not apply to a tool has a row that says why.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "run.h"

namespace {

enum class Situation {
	EmptyInput,         // an empty file
	NotOgg,             // 6000 bytes without an Ogg page
	HeadersCutShort,    // a stream cut inside its second header page
	Directory,          // a directory on standard input: the first read fails
	ReadErrorEarly,     // a pipe whose reads fail after its first bytes (100; 20 for pcmpress)
	ReadErrorMidStream, // the same well into the audio (20000 bytes; 120000 for pcmpress)
	FullDiskShort,      // standard output on /dev/full, output within one stdio buffer
	FullDiskLong,       // the same, output of many buffers
	ReaderGone,         // standard output a pipe without reader, SIGPIPE ignored
	ReaderGoneSigpipe,  // the same, SIGPIPE at its default action
};

// What standard output holds afterwards.
enum class Out {
	Nothing,
	Text,          // exactly Row::text
	Normal,        // what the run without the fault writes
	StartOfNormal, // a start of that, neither empty nor all of it
	HeaderPages,   // pcmpress: the header pages and nothing else
	UnendedStream, // pcmpress: header pages, then audio pages, none ending the stream
	EndedStream,   // pcmpress: a whole stream, its last page ending it
	NotSeen,       // /dev/full or a reader that has gone
};

struct Row {
	const char *tool;
	Situation situation;
	const char *inapplicable; // why the situation means nothing to the tool, or null
	bool report_first;        // the normal run's standard error without "Done." comes first
	std::string err;          // then exactly this
	int status;               // -1: ended by SIGPIPE
	Out out;
	std::string text;         // for Out::Text
};

const std::string done = "Done.\n";
const std::string not_ogg = "Input does not appear to be an Ogg bitstream.\n";
const std::string cannot_open = "Could not open input as an OggVorbis file.\n\n";
const std::string read_error = "Error reading standard input.\n";
const std::string write_error = "Error writing standard output.\n";

// clang-format off
const std::vector<Row> rows = {
    // tool          situation                       inapplicable, report first, stderr, status, stdout
    {"pcmtap",    Situation::EmptyInput,         nullptr, false, done, 0, Out::Nothing, ""},
    {"pcmpress",  Situation::EmptyInput,         nullptr, false, done, 0, Out::EndedStream, ""},
    {"easytap",   Situation::EmptyInput,         nullptr, false, not_ogg, 1, Out::Nothing, ""},
    {"linkscan",  Situation::EmptyInput,         nullptr, false, "", 1, Out::Text, cannot_open},
    {"jumpcheck", Situation::EmptyInput,         nullptr, false, cannot_open, 1, Out::Nothing, ""},

    {"pcmtap",    Situation::NotOgg,             nullptr, false, not_ogg, 1, Out::Nothing, ""},
    // Any bytes are samples to the encoder.
    {"pcmpress",  Situation::NotOgg,             nullptr, false, done, 0, Out::EndedStream, ""},
    {"easytap",   Situation::NotOgg,             nullptr, false, not_ogg, 1, Out::Nothing, ""},
    {"linkscan",  Situation::NotOgg,             nullptr, false, "", 1, Out::Text, cannot_open},
    {"jumpcheck", Situation::NotOgg,             nullptr, false, cannot_open, 1, Out::Nothing, ""},

    {"pcmtap",    Situation::HeadersCutShort,    nullptr, false, "End of file before finding all Vorbis headers!\n", 1, Out::Nothing, ""},
    {"pcmpress",  Situation::HeadersCutShort,    "its input has no headers to be cut short", false, "", 0, Out::Nothing, ""},
    {"easytap",   Situation::HeadersCutShort,    nullptr, false, not_ogg, 1, Out::Nothing, ""},
    {"linkscan",  Situation::HeadersCutShort,    nullptr, false, "", 1, Out::Text, cannot_open},
    {"jumpcheck", Situation::HeadersCutShort,    nullptr, false, cannot_open, 1, Out::Nothing, ""},

    {"pcmtap",    Situation::Directory,          nullptr, false, read_error, 1, Out::Nothing, ""},
    // The header search gives up on the error; the headers are out before
    // the first read of samples fails.
    {"pcmpress",  Situation::Directory,          nullptr, false, read_error, 1, Out::HeaderPages, ""},
    // libvorbisfile takes a failed read during the open for the end of the
    // data: the two libvorbisfile tools see input that is not Vorbis.
    {"easytap",   Situation::Directory,          nullptr, false, not_ogg, 1, Out::Nothing, ""},
    {"linkscan",  Situation::Directory,          nullptr, false, "", 1, Out::Text, cannot_open},
    {"jumpcheck", Situation::Directory,          nullptr, false, cannot_open, 1, Out::Nothing, ""},

    {"pcmtap",    Situation::ReadErrorEarly,     nullptr, false, read_error, 1, Out::Nothing, ""},
    {"pcmpress",  Situation::ReadErrorEarly,     nullptr, false, read_error, 1, Out::HeaderPages, ""},
    {"easytap",   Situation::ReadErrorEarly,     nullptr, false, not_ogg, 1, Out::Nothing, ""},
    {"linkscan",  Situation::ReadErrorEarly,     nullptr, false, "", 1, Out::Text, cannot_open},
    {"jumpcheck", Situation::ReadErrorEarly,     nullptr, false, cannot_open, 1, Out::Nothing, ""},

    {"pcmtap",    Situation::ReadErrorMidStream, nullptr, true, read_error, 1, Out::StartOfNormal, ""},
    {"pcmpress",  Situation::ReadErrorMidStream, nullptr, false, read_error, 1, Out::UnendedStream, ""},
    {"easytap",   Situation::ReadErrorMidStream, nullptr, true, read_error, 1, Out::StartOfNormal, ""},
    // From a pipe both read the first link's headers only, and a pipe is
    // all that can fail this way: the usual answers.
    {"linkscan",  Situation::ReadErrorMidStream, nullptr, false, "", 0, Out::Normal, ""},
    {"jumpcheck", Situation::ReadErrorMidStream, nullptr, false, "Standard input was not seekable.\n", 0, Out::Nothing, ""},

    // Within one buffer nothing is written before the final flush, which
    // alone can tell.
    {"pcmtap",    Situation::FullDiskShort,      nullptr, true, write_error, 1, Out::NotSeen, ""},
    {"pcmpress",  Situation::FullDiskShort,      nullptr, false, write_error, 1, Out::NotSeen, ""},
    {"easytap",   Situation::FullDiskShort,      nullptr, true, write_error, 1, Out::NotSeen, ""},
    {"linkscan",  Situation::FullDiskShort,      nullptr, false, "", 1, Out::NotSeen, ""},
    {"jumpcheck", Situation::FullDiskShort,      "it writes nothing to standard output", false, "", 0, Out::Nothing, ""},

    {"pcmtap",    Situation::FullDiskLong,       nullptr, true, write_error, 1, Out::NotSeen, ""},
    {"pcmpress",  Situation::FullDiskLong,       nullptr, false, write_error, 1, Out::NotSeen, ""},
    {"easytap",   Situation::FullDiskLong,       nullptr, true, write_error, 1, Out::NotSeen, ""},
    {"linkscan",  Situation::FullDiskLong,       nullptr, false, "", 1, Out::NotSeen, ""},
    {"jumpcheck", Situation::FullDiskLong,       "it writes nothing to standard output", false, "", 0, Out::Nothing, ""},

    {"pcmtap",    Situation::ReaderGone,         nullptr, true, write_error, 1, Out::NotSeen, ""},
    {"pcmpress",  Situation::ReaderGone,         nullptr, false, write_error, 1, Out::NotSeen, ""},
    {"easytap",   Situation::ReaderGone,         nullptr, true, write_error, 1, Out::NotSeen, ""},
    {"linkscan",  Situation::ReaderGone,         nullptr, false, "", 1, Out::NotSeen, ""},
    {"jumpcheck", Situation::ReaderGone,         "it writes nothing to standard output", false, "", 0, Out::Nothing, ""},

    // The first write ends the process, after the report on standard error.
    {"pcmtap",    Situation::ReaderGoneSigpipe,  nullptr, true, "", -1, Out::NotSeen, ""},
    {"pcmpress",  Situation::ReaderGoneSigpipe,  nullptr, false, "", -1, Out::NotSeen, ""},
    {"easytap",   Situation::ReaderGoneSigpipe,  nullptr, true, "", -1, Out::NotSeen, ""},
    {"linkscan",  Situation::ReaderGoneSigpipe,  nullptr, false, "", -1, Out::NotSeen, ""},
    {"jumpcheck", Situation::ReaderGoneSigpipe,  "it writes nothing to standard output", false, "", 0, Out::Nothing, ""},
};
// clang-format on

bool is_pcmpress(const std::string &tool)
{
	return tool == "pcmpress";
}

// A stereo link of noise: several pages even when short.
std::string noise_link(long frames, uint32_t serial)
{
	vt::LinkPlan link = vt::link_plan(2, 44100, frames, vt::Signal::Noise);
	link.serial = serial;
	link.noise_seed = serial;
	return vt::encode_link(link);
}

// Ogg input of about two seconds: a PCM output of many stdio buffers.
const std::string &long_stream()
{
	static const std::string bytes = noise_link(88200, 0x51);
	return bytes;
}

// 3000 frames: 12000 bytes of PCM, within pcmtap's output buffer.
const std::string &short_stream()
{
	static const std::string bytes = noise_link(3000, 0x52);
	return bytes;
}

// Thirty links: a report of some 5000 bytes, beyond one stdio buffer.
const std::string &long_chain()
{
	static const std::string bytes = [] {
		std::string chain;
		for (uint32_t serial = 1; serial <= 30; serial++)
			chain += noise_link(11025, serial);
		return chain;
	}();
	return bytes;
}

// A second of noise behind a WAV header.
const std::string &wav_input()
{
	static const std::string bytes = [] {
		vt::Audio audio = vt::make_audio(vt::Signal::Noise, 2, 44100, 44100, 9);
		return vt::wav_file(vt::to_pcm16(audio), 2, 44100);
	}();
	return bytes;
}

// The whole input of a situation, before any cut; whether a short one.
std::string whole_input(const std::string &tool, Situation situation)
{
	bool short_output = situation == Situation::FullDiskShort;
	if (is_pcmpress(tool))
		return short_output ? "" : wav_input();
	if (tool == "linkscan")
		return short_output ? short_stream() : long_chain();
	return short_output ? short_stream() : long_stream();
}

vt::Feed feed_of(Situation situation)
{
	switch (situation) {
	case Situation::Directory: return vt::Feed::Directory;
	case Situation::ReadErrorEarly:
	case Situation::ReadErrorMidStream: return vt::Feed::PipeThenError;
	default: return vt::Feed::File;
	}
}

// What the tool is given in the situation (through feed_of).
std::string input_of(const std::string &tool, Situation situation)
{
	std::string whole = whole_input(tool, situation);
	switch (situation) {
	case Situation::EmptyInput:
	case Situation::Directory: return "";
	case Situation::NotOgg: return vt::garbage(6000);
	case Situation::HeadersCutShort: return vt::truncate_bytes(whole, 200);
	case Situation::ReadErrorEarly: return vt::truncate_bytes(whole, is_pcmpress(tool) ? 20 : 100);
	// pcmpress writes its first audio page after some 20000 frames.
	case Situation::ReadErrorMidStream: return vt::truncate_bytes(whole, is_pcmpress(tool) ? 120000 : 20000);
	default: return whole;
	}
}

vt::RunOptions options_of(Situation situation)
{
	vt::RunOptions options;
	options.feed = feed_of(situation);
	options.stdout_to_dev_full = situation == Situation::FullDiskShort || situation == Situation::FullDiskLong;
	options.stdout_closed_reader = situation == Situation::ReaderGone || situation == Situation::ReaderGoneSigpipe;
	options.ignore_sigpipe = situation == Situation::ReaderGone;
	return options;
}

// The run without the fault: the whole input, by a pipe where the faulty
// run reads a pipe, and an output that works.
const vt::RunResult &normal_run(const std::string &tool, Situation situation)
{
	static std::map<std::tuple<std::string, std::string, vt::Feed>, vt::RunResult> runs;
	std::string input = whole_input(tool, situation);
	vt::Feed feed = feed_of(situation) == vt::Feed::PipeThenError ? vt::Feed::Pipe : vt::Feed::File;
	auto key = std::make_tuple(tool, input, feed);
	auto found = runs.find(key);
	if (found == runs.end()) {
		vt::RunOptions options;
		options.feed = feed;
		found = runs.emplace(key, vt::run_tool(tool, input, options)).first;
	}
	return found->second;
}

// Whether `out` is a page stream of the given shape: header pages first,
// then (for the stream shapes) audio pages, the last page ending the stream
// or none.
::testing::AssertionResult page_shape(const std::string &out, Out shape)
{
	std::vector<vt::Page> pages = vt::parse_pages(out);
	size_t covered = 0, headers = 0, ends = 0;
	for (const vt::Page &page : pages) {
		covered += page.size();
		headers += page.kind != vt::PageKind::Audio;
		ends += page.eos;
	}
	if (pages.empty() || covered != out.size())
		return ::testing::AssertionFailure() << out.size() << " bytes that are not whole pages";
	for (size_t i = 0; i < pages.size(); i++)
		if ((i < headers) != (pages[i].kind != vt::PageKind::Audio) || (i == 0) != pages[i].bos)
			return ::testing::AssertionFailure() << "page " << i << " out of place";
	bool right = shape == Out::HeaderPages     ? headers == pages.size() && ends == 0
	             : shape == Out::UnendedStream ? headers < pages.size() && ends == 0
	                                           : ends == 1 && pages.back().eos;
	if (!right)
		return ::testing::AssertionFailure() << pages.size() << " pages, " << headers << " with headers, " << ends
		                                     << " ending the stream";
	return ::testing::AssertionSuccess();
}

void check_situation(Situation situation)
{
	size_t seen = 0;
	for (const Row &row : rows) {
		if (row.situation != situation)
			continue;
		seen++;
		SCOPED_TRACE(row.tool);
		if (row.inapplicable)
			continue;
		std::string input = input_of(row.tool, situation);
		vt::RunResult result = vt::run_tool(row.tool, input, options_of(situation));
		const vt::RunResult &normal = normal_run(row.tool, situation);

		std::string err = row.err;
		if (row.report_first) {
			ASSERT_EQ(normal.status, 0);
			ASSERT_GE(normal.err.size(), done.size());
			ASSERT_EQ(normal.err.substr(normal.err.size() - done.size()), done);
			err = normal.err.substr(0, normal.err.size() - done.size()) + row.err;
		}
		EXPECT_EQ(result.err, err);
		if (row.status < 0) {
			EXPECT_EQ(result.signal, SIGPIPE);
		} else {
			EXPECT_EQ(result.signal, 0);
			EXPECT_EQ(result.status, row.status);
		}
		switch (row.out) {
		case Out::Nothing:
		case Out::NotSeen: EXPECT_EQ(result.out, ""); break;
		case Out::Text: EXPECT_EQ(result.out, row.text); break;
		case Out::Normal: EXPECT_TRUE(result.out == normal.out) << "output differs from the normal run's"; break;
		case Out::StartOfNormal:
			EXPECT_GT(result.out.size(), 0u);
			EXPECT_LT(result.out.size(), normal.out.size());
			EXPECT_TRUE(normal.out.compare(0, result.out.size(), result.out) == 0)
			    << "output is not the start of the normal run's";
			break;
		case Out::HeaderPages:
		case Out::UnendedStream:
		case Out::EndedStream: EXPECT_TRUE(page_shape(result.out, row.out)); break;
		}
	}
	EXPECT_EQ(seen, 5u) << "one row per tool";
}

// The inputs are what the situations say they are.
TEST(StandardStreams, InputsHaveTheirStatedShape)
{
	std::vector<vt::Page> pages = vt::parse_pages(long_stream());
	size_t audio = 0;
	while (audio < pages.size() && pages[audio].kind != vt::PageKind::Audio)
		audio++;
	ASSERT_LT(audio, pages.size());
	// The early read error and the cut fall after the first page, in the
	// headers; the later read error falls in the audio.
	EXPECT_LT(pages[0].end(), 100u);
	EXPECT_GT(pages[audio].offset, 200u);
	EXPECT_LT(pages[audio].end(), 20000u);
	EXPECT_GT(long_stream().size(), 25000u);
	EXPECT_LT(120000u, wav_input().size());
	EXPECT_LT(vt::reference_decode(short_stream()).pcm.size(), 65536u);
	EXPECT_GT(vt::reference_decode(long_stream()).pcm.size(), 4 * 65536u);
	EXPECT_GT(normal_run("linkscan", Situation::FullDiskLong).out.size(), 4096u);
	EXPECT_LT(normal_run("linkscan", Situation::FullDiskShort).out.size(), 4096u);
	EXPECT_LT(normal_run("pcmpress", Situation::FullDiskShort).out.size(), 4096u);
	EXPECT_GT(normal_run("pcmpress", Situation::FullDiskLong).out.size(), 3 * 4096u);
}

TEST(StandardStreams, EmptyInput) { check_situation(Situation::EmptyInput); }
TEST(StandardStreams, InputThatIsNotOgg) { check_situation(Situation::NotOgg); }
TEST(StandardStreams, HeadersCutShort) { check_situation(Situation::HeadersCutShort); }
TEST(StandardStreams, DirectoryAsInput) { check_situation(Situation::Directory); }
TEST(StandardStreams, ReadErrorInTheHeaders) { check_situation(Situation::ReadErrorEarly); }
TEST(StandardStreams, ReadErrorInMidStream) { check_situation(Situation::ReadErrorMidStream); }
TEST(StandardStreams, FullDiskShortOutput) { check_situation(Situation::FullDiskShort); }
TEST(StandardStreams, FullDiskLongOutput) { check_situation(Situation::FullDiskLong); }
TEST(StandardStreams, ReaderGoneSigpipeIgnored) { check_situation(Situation::ReaderGone); }
TEST(StandardStreams, ReaderGoneSigpipeKills) { check_situation(Situation::ReaderGoneSigpipe); }

} // namespace
