// SPDX-License-Identifier: ISC
// The tools' guards against faults of the codec libraries: a setup header
// that libvorbis parses but cannot decode with is refused before anything is
// decoded; where it can only show up during decoding (a later link on a
// pipe), the library's arithmetic fault becomes one message and status 1;
// jumpcheck reports a library call that dies or never returns with the
// phase, iteration and target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "header_edit.h"
#include "helpers.h"
#include "run.h"

namespace {

using vt::sanitized;

const std::string refused = "Vorbis decoder could not be set up for this bitstream.\n";
const std::string decoderfault = "Vorbis decoder failed on a damaged bitstream.\n";

std::string stereo_link(uint32_t serial)
{
	vt::LinkPlan link;
	link.channels = 2;
	link.frames = 20000;
	link.serial = serial;
	return vt::encode_link(link);
}

vt::RunResult run(const std::string &tool, const std::string &input, vt::Feed feed)
{
	vt::RunOptions options;
	options.feed = feed;
	return vt::run_tool(tool, input, options);
}

// `text` without its closing "Done.\n".
std::string without_done(const std::string &text)
{
	const std::string done = "Done.\n";
	EXPECT_GE(text.size(), done.size());
	EXPECT_EQ(text.substr(text.size() - done.size()), done);
	return text.substr(0, text.size() - done.size());
}

// Equality of two long texts, showing only their ends when they differ.
::testing::AssertionResult same_text(const std::string &actual, const std::string &expected)
{
	if (actual == expected)
		return ::testing::AssertionSuccess();
	auto end = [](const std::string &text) {
		return text.size() > 300 ? "..." + text.substr(text.size() - 300) : text;
	};
	return ::testing::AssertionFailure() << "got " << actual.size() << " bytes ending \"" << end(actual)
	                                     << "\"\nnot " << expected.size() << " bytes ending \"" << end(expected) << "\"";
}

struct Expected {
	const char *tool;
	vt::Feed feed;
	std::string out, err;
	int status;
};

void check(const std::string &input, const std::vector<Expected> &table)
{
	for (const Expected &row : table) {
		SCOPED_TRACE(std::string(row.tool) + (row.feed == vt::Feed::Pipe ? " from a pipe" : " from a file"));
		vt::RunResult result = run(row.tool, input, row.feed);
		EXPECT_EQ(result.signal, 0);
		EXPECT_EQ(result.status, row.status);
		EXPECT_TRUE(same_text(result.out, row.out));
		EXPECT_TRUE(same_text(result.err, row.err));
	}
}

TEST(Guards, UndecodableSetupIsRefusedBeforeDecoding)
{
	std::string good = stereo_link(1);
	std::string bad = vt::overfull_codebook(good, 0);
	// pcmtap shows that libvorbis takes the headers in but cannot set up
	// synthesis from them.
	std::string report = without_done(run("pcmtap", good, vt::Feed::File).err);
	check(bad, {
	               {"pcmtap", vt::Feed::File, "", report + refused, 1},
	               {"pcmtap", vt::Feed::Pipe, "", report + refused, 1},
	               {"easytap", vt::Feed::File, "", refused, 1},
	               {"easytap", vt::Feed::Pipe, "", refused, 1},
	               {"linkscan", vt::Feed::File, refused + "\n", "", 1},
	               {"linkscan", vt::Feed::Pipe, refused + "\n", "", 1},
	               {"jumpcheck", vt::Feed::File, "", refused, 1},
	               // Nothing is decoded from a pipe: the usual answer.
	               {"jumpcheck", vt::Feed::Pipe, "", "Standard input was not seekable.\n", 0},
	           });
}

TEST(Guards, UndecodableFirstLinkOfAChainIsRefused)
{
	std::string chain = vt::overfull_codebook(stereo_link(1) + stereo_link(2), 0);
	check(chain, {
	                 {"easytap", vt::Feed::File, "", refused, 1},
	                 {"easytap", vt::Feed::Pipe, "", refused, 1},
	                 {"linkscan", vt::Feed::File, refused + "\n", "", 1},
	                 {"linkscan", vt::Feed::Pipe, refused + "\n", "", 1},
	                 {"jumpcheck", vt::Feed::File, "", refused, 1},
	             });
}

TEST(Guards, UndecodableLaterLinkIsRefusedFromAFileAndEndsDecodingFromAPipe)
{
	std::string good = stereo_link(1);
	std::string chain = vt::overfull_codebook(good + stereo_link(2), 1);
	vt::RunResult pcmtapgood = run("pcmtap", good, vt::Feed::File);
	vt::RunResult easytapgood = run("easytap", good, vt::Feed::Pipe);
	vt::RunResult linkscangood = run("linkscan", good, vt::Feed::Pipe);
	std::string report = without_done(pcmtapgood.err);
	check(chain, {
	                 // The first link decodes in full; the second link's
	                 // report (the same audio set-up) precedes the refusal.
	                 {"pcmtap", vt::Feed::File, pcmtapgood.out, report + report + refused, 1},
	                 {"pcmtap", vt::Feed::Pipe, pcmtapgood.out, report + report + refused, 1},
	                 // From a file every link is known at the open.
	                 {"easytap", vt::Feed::File, "", refused, 1},
	                 {"linkscan", vt::Feed::File, refused + "\n", "", 1},
	                 {"jumpcheck", vt::Feed::File, "", refused, 1},
	                 // linkscan decodes nothing and reports the first link.
	                 {"linkscan", vt::Feed::Pipe, linkscangood.out, "", 0},
	             });
	// From a pipe the second link shows up inside ov_read, where libvorbis
	// divides by zero: every byte of the first link is out before the
	// message. Where the division does not trap (arm64), the link decodes
	// to whatever the empty codebooks give, and easytap goes on to the end.
	if (vt::integer_division_traps()) {
		check(chain, {{"easytap", vt::Feed::Pipe, easytapgood.out,
		               without_done(easytapgood.err) + decoderfault, 1}});
	} else {
		vt::RunResult result = run("easytap", chain, vt::Feed::Pipe);
		EXPECT_EQ(result.signal, 0);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.out.substr(0, easytapgood.out.size()), easytapgood.out);
	}
}

// Text of jumpcheck's good run up to the end of the progress line of
// iteration `k` in the phase whose header starts with `header`, and the
// target that line shows.
struct Progress {
	std::string prefix, target;
};

Progress progress_line(const std::string &err, const std::string &header, int k)
{
	size_t phase = err.find(header);
	size_t line = err.find("\r\t" + std::to_string(k) + " [", phase);
	size_t from = err.find("position ", line) + 9;
	size_t to = err.find("]...     ", from);
	EXPECT_NE(phase, std::string::npos);
	EXPECT_NE(line, std::string::npos);
	EXPECT_NE(to, std::string::npos);
	return {err.substr(0, to + 9), err.substr(from, to - from)};
}

TEST(Guards, JumpcheckReportsALibraryCallThatDiesOrHangs)
{
	if (sanitized)
		GTEST_SKIP() << "a preloaded library cannot come before the sanitizer runtime";
	std::string file = stereo_link(1);
	vt::RunResult good = run("jumpcheck", file, vt::Feed::File);
	ASSERT_EQ(good.status, 0);
	ASSERT_NE(good.err.find("OK."), std::string::npos);

	struct Case {
		const char *call, *at, *how;
		const char *header; // of the phase, as printed
		int k;
		std::string phase, what;
	} cases[] = {
	    {"ov_raw_seek", "5", "segv", "\rtesting raw seeking", 4, "raw", "invalid memory access (SIGSEGV)"},
	    {"ov_pcm_seek_page", "1", "bus", "testing pcm page seeking", 0, "pcm page", "bus error (SIGBUS)"},
	    {"ov_pcm_seek", "18", "fpe", "testing pcm exact seeking", 17, "pcm exact",
	     "arithmetic exception (SIGFPE)"},
	    {"ov_time_seek_page", "1000", "ill", "testing time page seeking", 999, "time page",
	     "illegal instruction (SIGILL)"},
	    {"ov_time_seek", "2", "hang", "testing time exact seeking", 1, "time exact",
	     "no return within 10 seconds"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.call) + " " + c.how);
		vt::RunOptions options;
		options.environment = vt::with_preload({std::string("VT_CRASH_CALL=") + c.call,
		                                        std::string("VT_CRASH_AT=") + c.at, std::string("VT_CRASH_HOW=") + c.how},
		                                       "vorbisfile_crash");
		// A hang is reported after 10 tenths of a second rather than 10 s.
		if (std::string(c.how) == "hang")
			options.environment.push_back("VT_CRASH_ALARM_MS=100");
		vt::RunResult result = vt::run_tool("jumpcheck", file, options);
		Progress progress = progress_line(good.err, c.header, c.k);
		EXPECT_EQ(result.signal, 0);
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.out, "");
		EXPECT_TRUE(same_text(result.err, progress.prefix + "libvorbisfile fault: " + c.what + " in phase " +
		                                      c.phase + ", iteration " + std::to_string(c.k) + ", target " +
		                                      progress.target + "\n"));
	}
}

TEST(Guards, JumpcheckReportsALibraryFaultWhileLoading)
{
	if (sanitized)
		GTEST_SKIP() << "a preloaded library cannot come before the sanitizer runtime";
	std::string file = stereo_link(1);
	vt::RunResult good = run("jumpcheck", file, vt::Feed::File);
	ASSERT_EQ(good.status, 0);
	// The sample phases' header gives the frame count, so the bytes loaded
	// before each read follow from the "left" figures of the loading lines.
	const std::string header = "testing pcm page seeking to random places in ";
	size_t at = good.err.find(header);
	ASSERT_NE(at, std::string::npos);
	long framecount = std::stol(good.err.substr(at + header.size()));

	for (const char *how : {"fpe", "hang"}) {
		SCOPED_TRACE(how);
		vt::RunOptions options;
		options.environment = vt::with_preload({"VT_CRASH_CALL=ov_read", "VT_CRASH_AT=3",
		                                        std::string("VT_CRASH_HOW=") + how, "VT_CRASH_ALARM_MS=100"},
		                                       "vorbisfile_crash");
		vt::RunResult result = vt::run_tool("jumpcheck", file, options);
		// Two loading lines precede the third read.
		const std::string line = "\rloading.... [";
		size_t second = good.err.find(line, good.err.find(line) + 1);
		ASSERT_NE(second, std::string::npos);
		size_t end = good.err.find(line, second + 1);
		long left = std::stol(good.err.substr(second + line.size()));
		std::string what = std::string(how) == "fpe" ? "arithmetic exception (SIGFPE)" : "no return within 10 seconds";
		EXPECT_EQ(result.signal, 0);
		EXPECT_EQ(result.status, 1);
		EXPECT_TRUE(same_text(result.err, good.err.substr(0, end) + "libvorbisfile fault: " + what +
		                                      " in phase loading, iteration 2, target " +
		                                      std::to_string(2 * framecount - left) + "\n"));
	}
}

} // namespace
