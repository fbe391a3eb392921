// SPDX-License-Identifier: ISC
// Committed inputs against committed expectations, compared byte for byte:
// what each tool says about a small file and a small chain. Nothing here is
// worked out again with the library calls the tools make, so a change in a
// report shows up as a change of a file under tests/golden/ for review.
//
// Only what is the same on every architecture is committed: the texts print
// counts, rates, serial numbers, the vendor string stored in the input
// (written as <vendor> in the files, see vendor_as_placeholder), byte offsets
// and glibc's rand() sequence. Decoded samples are not (libvorbis
// decodes in floating point); their byte counts are, and the ffmpeg tests
// stay the independent check of the audio itself.
//
// The inputs were made once by the fixture builder (make_inputs below, run
// with VT_GOLDEN_WRITE=inputs) and must not be made again: another encoder
// build may write other bytes. VT_GOLDEN_WRITE=expected rewrites the
// expected files from the tools as built, for review with git diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "helpers.h"
#include "run.h"

namespace {

const std::string golden_dir = std::string(VT_TEST_DIR) + "/golden/";

std::string write_mode()
{
	const char *mode = getenv("VT_GOLDEN_WRITE");
	return mode ? mode : "";
}

vt::LinkPlan noise_link(int channels, long rate, long frames, uint32_t serial, std::vector<std::string> comments)
{
	vt::LinkPlan link = vt::link_plan(channels, rate, frames, vt::Signal::Noise);
	link.quality = 0.0f;
	link.serial = serial;
	link.noise_seed = serial;
	link.comments = comments;
	return link;
}

struct Input {
	const char *name;
	std::vector<vt::LinkPlan> links;
	long pcm_bytes() const
	{
		long bytes = 0;
		for (const vt::LinkPlan &link : links)
			bytes += link.frames * link.channels * 2;
		return bytes;
	}
};

// Noise keeps every link on several audio pages, which libvorbisfile needs
// to read the first link of a seekable chain at all.
const std::vector<Input> &inputs()
{
	static const std::vector<Input> list = {
	    {"stereo.ogg", {noise_link(2, 44100, 22050, 0x5ee1, {"TITLE=golden stereo", "ENCODER=vt-fixtures"})}},
	    {"chain.ogg",
	     {noise_link(2, 22050, 22050, 0x1001, {"TITLE=first link", "ARTIST=vt"}),
	      noise_link(1, 11025, 16000, 0x1002, {})}},
	};
	return list;
}

void make_inputs()
{
	for (const Input &input : inputs())
		vt::write_file(golden_dir + input.name, vt::encode_chain(input.links));
}

// jumpcheck's transcript is some 5000 progress lines; the committed file
// holds every line but those of iterations that are not a multiple of 100
// (999 stays too), one line per carriage return with newlines shown as
// "\n", and first the CRC of the whole transcript, which stands for the rest.
std::string jumpcheck_excerpt(const std::string &transcript)
{
	char crc[64];
	snprintf(crc, sizeof crc, "CRC of the whole transcript: %08x\n",
	         (unsigned)vt::ogg_crc((const unsigned char *)transcript.data(), transcript.size()));
	std::string excerpt = crc;
	size_t at = 0;
	while (at < transcript.size()) {
		size_t next = transcript.find('\r', at + 1);
		if (next == std::string::npos)
			next = transcript.size();
		std::string piece = transcript.substr(at, next - at);
		at = next;
		int iteration;
		if (sscanf(piece.c_str(), "\r\t%d [", &iteration) == 1 && iteration % 100 != 0 && iteration != 999)
			continue;
		std::string line;
		for (char c : piece)
			line += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
		excerpt += line + "\n";
	}
	return excerpt;
}

// The tools print the vendor string that the input's comment headers hold.
// The committed files say "<vendor>" in its place: the string names the
// encoder build that made the inputs, which the expectations need not
// repeat. A tool that prints anything else there still differs from them.
std::string vendor_as_placeholder(std::string text, const std::string &input_bytes)
{
	for (const vt::LinkReport &link : vt::reference_decode(input_bytes).links) {
		EXPECT_FALSE(link.vendor.empty());
		if (link.vendor.empty())
			continue;
		for (size_t at = text.find(link.vendor); at != std::string::npos; at = text.find(link.vendor, at))
			text.replace(at, link.vendor.size(), "<vendor>");
	}
	return text;
}

struct Expected {
	const char *input;
	const char *tool;
	vt::Feed feed;
	const char *file;   // under tests/golden/
	bool out_is_report; // linkscan: the report is standard output, standard error stays empty
	bool writes_pcm;    // standard output holds the decoded samples
	int status;
};

const std::vector<Expected> expectations = {
    {"stereo.ogg", "pcmtap", vt::Feed::File, "stereo.pcmtap.err", false, true, 0},
    {"stereo.ogg", "easytap", vt::Feed::File, "stereo.easytap.err", false, true, 0},
    {"stereo.ogg", "easytap", vt::Feed::Pipe, "stereo.easytap-pipe.err", false, true, 0},
    {"stereo.ogg", "linkscan", vt::Feed::File, "stereo.linkscan.out", true, false, 0},
    {"stereo.ogg", "jumpcheck", vt::Feed::File, "stereo.jumpcheck.err", false, false, 0},
    {"chain.ogg", "pcmtap", vt::Feed::File, "chain.pcmtap.err", false, true, 0},
    {"chain.ogg", "easytap", vt::Feed::File, "chain.easytap.err", false, true, 0},
    {"chain.ogg", "linkscan", vt::Feed::File, "chain.linkscan.out", true, false, 0},
    {"chain.ogg", "linkscan", vt::Feed::Pipe, "chain.linkscan-pipe.out", true, false, 0},
    // A mono link: refused.
    {"chain.ogg", "jumpcheck", vt::Feed::File, "chain.jumpcheck.err", false, false, 1},
};

const Input &input_named(const std::string &name)
{
	for (const Input &input : inputs())
		if (name == input.name)
			return input;
	throw std::runtime_error("no input " + name);
}

void check_tool(const std::string &tool)
{
	if (write_mode() == "inputs")
		make_inputs();
	size_t rows = 0;
	for (const Expected &row : expectations) {
		if (row.tool != tool)
			continue;
		rows++;
		SCOPED_TRACE(row.file);
		const Input &input = input_named(row.input);
		vt::RunOptions options;
		options.feed = row.feed;
		// jumpcheck writes dump files into its working directory when a
		// check fails, and keeps its copy of the audio to the end on purpose.
		std::string workdir = vt::make_temp_dir();
		options.workdir = workdir;
		if (tool == "jumpcheck")
			options.environment = vt::with_sanitizer_options({}, "ASAN_OPTIONS", "detect_leaks=0");
		const std::string input_path = golden_dir + input.name;
		vt::RunResult result = vt::run_tool_on_file(row.tool, input_path, options);
		vt::remove_tree(workdir);

		std::string text = row.out_is_report ? result.out : result.err;
		if (tool == "jumpcheck")
			text = jumpcheck_excerpt(text);
		else
			text = vendor_as_placeholder(text, vt::read_file(input_path));
		if (write_mode() == "expected")
			vt::write_file(golden_dir + row.file, text);
		EXPECT_EQ(result.status, row.status);
		EXPECT_EQ(result.signal, 0);
		EXPECT_EQ(text, vt::read_file(golden_dir + row.file));
		if (row.out_is_report)
			EXPECT_EQ(result.err, "");
		else if (row.writes_pcm)
			EXPECT_EQ((long)result.out.size(), input.pcm_bytes());
		else
			EXPECT_EQ(result.out, "");
	}
	EXPECT_GT(rows, 0u);
}

TEST(Golden, PcmtapReports) { check_tool("pcmtap"); }
TEST(Golden, EasytapReports) { check_tool("easytap"); }
TEST(Golden, LinkscanReports) { check_tool("linkscan"); }
TEST(Golden, JumpcheckTranscripts) { check_tool("jumpcheck"); }

} // namespace
