// SPDX-License-Identifier: ISC
// easytap: the decoded bytes against libvorbisfile's own decoding of the
// same stream, the report on standard error, damaged and foreign input, and
// the failures of the output and of the input.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "fixtures.h"
#include "groups.h"
#include "helpers.h"
#include "run.h"

namespace {

// libvorbisfile's decoding of `bytes` in this process with the tool's
// arguments (4096 bytes, little-endian, 16-bit, signed), negative results
// skipped. `reads` receives each positive result. A stream that cannot be
// opened is a failure of the test unless `opened` is given to learn of it.
std::string decode_in_process(const std::string &bytes, bool seekable, std::vector<long> *reads = nullptr,
                              bool *opened = nullptr)
{
	std::string pcm;
	FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
	OggVorbis_File vf;
	bool open = file && ov_open_callbacks(file, &vf, nullptr, 0,
	                                      seekable ? OV_CALLBACKS_NOCLOSE : OV_CALLBACKS_STREAMONLY_NOCLOSE) == 0;
	if (opened)
		*opened = open;
	if (!open) {
		if (!opened)
			ADD_FAILURE() << "libvorbisfile cannot open the fixture";
		if (file)
			fclose(file);
		return pcm;
	}
	char buffer[4096];
	int section;
	for (int failures = 0; failures < 1000;) {
		long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
		if (n == 0)
			break;
		if (n < 0) {
			failures++;
			continue;
		}
		pcm.append(buffer, (size_t)n);
		if (reads)
			reads->push_back(n);
	}
	ov_clear(&vf);
	fclose(file);
	return pcm;
}

vt::LinkPlan link_of(int channels, long rate, long frames, uint32_t serial, std::vector<std::string> comments)
{
	vt::LinkPlan link = vt::noise_link(channels, rate, frames, serial);
	link.comments = comments;
	return link;
}

// Three links that differ in everything the report shows.
const std::vector<vt::LinkPlan> &chain_plans()
{
	static const std::vector<vt::LinkPlan> plans = {
	    link_of(2, 44100, 52920, 0x1001, {"TITLE=first link", "ARTIST=vt", "ENCODER=vt-fixtures"}),
	    link_of(1, 22050, 33075, 0x1002, {"TITLE=second link"}),
	    link_of(2, 32000, 32000, 0x1003, {}),
	};
	return plans;
}

long chain_frames()
{
	long frames = 0;
	for (const vt::LinkPlan &link : chain_plans())
		frames += link.frames;
	return frames;
}

const std::string &chain_file()
{
	static const std::string bytes = vt::encode_chain(chain_plans());
	return bytes;
}

// Standard error of a normal run over a stream whose first link is
// `first`, declaring `decoded_length`.
std::string report(const vt::LinkPlan &first, const std::string &vendor, long decoded_length)
{
	std::string text;
	for (const std::string &comment : first.comments)
		text += comment + "\n";
	text += vt::format("\nBitstream is %d channel, %ldHz\n", first.channels, first.rate);
	text += vt::format("\nDecoded length: %ld samples\n", decoded_length);
	text += "Encoded by: " + vendor + "\n\n";
	return text;
}

std::string vendor_of(const std::string &bytes)
{
	return vt::reference_decode(bytes).links.at(0).vendor;
}

TEST(Easytap, ChainDecodesToEveryLinkBackToBack)
{
	const std::vector<vt::LinkPlan> &plans = chain_plans();
	long total_frames = chain_frames();
	size_t pcm_bytes = 0;
	for (const vt::LinkPlan &link : plans)
		pcm_bytes += (size_t)link.frames * (size_t)link.channels * 2;
	std::string vendor = vendor_of(chain_file());
	ASSERT_FALSE(vendor.empty());

	struct Way {
		vt::Feed feed;
		long decoded_length;  // all links from a file; OV_EINVAL from a pipe
	};
	for (Way way : {Way{vt::Feed::File, total_frames}, Way{vt::Feed::Pipe, OV_EINVAL}}) {
		bool seekable = way.feed == vt::Feed::File;
		SCOPED_TRACE(seekable ? "file" : "pipe");
		vt::RunOptions options;
		options.feed = way.feed;
		vt::RunResult result = vt::run_tool("easytap", chain_file(), options);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, report(plans[0], vendor, way.decoded_length) + "Done.\n");
		EXPECT_EQ(result.out.size(), pcm_bytes);
		EXPECT_TRUE(result.out == decode_in_process(chain_file(), seekable)) << "PCM differs";
	}
}

// The first link alone decodes to the first bytes of the chain's output:
// nothing separates the links.
TEST(Easytap, LinksFollowEachOtherWithoutSeparator)
{
	const std::vector<vt::LinkPlan> &plans = chain_plans();
	std::string first = vt::encode_link(plans[0]);
	vt::RunResult alone = vt::run_tool("easytap", first);
	vt::RunResult chain = vt::run_tool("easytap", chain_file());
	ASSERT_EQ(alone.status, 0);
	ASSERT_EQ(chain.status, 0);
	EXPECT_EQ(alone.out.size(), (size_t)plans[0].frames * 4);
	EXPECT_TRUE(chain.out.compare(0, alone.out.size(), alone.out) == 0);
	std::string second = vt::encode_link(plans[1]);
	vt::RunResult next = vt::run_tool("easytap", second);
	EXPECT_TRUE(chain.out.compare(alone.out.size(), next.out.size(), next.out) == 0);
}

TEST(Easytap, StreamWithoutCommentsBeginsWithTheEmptyLine)
{
	vt::LinkPlan quiet = link_of(1, 8000, 4000, 77, {});
	std::string bytes = vt::encode_link(quiet);
	vt::RunResult result = vt::run_tool("easytap", bytes);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "\nBitstream is 1 channel, 8000Hz\n\nDecoded length: 4000 samples\nEncoded by: " +
	                          vendor_of(bytes) + "\n\nDone.\n");
	EXPECT_EQ(result.out.size(), 8000u);
}

// A missing audio page: the hole is passed over without a word and what
// follows is decoded.
TEST(Easytap, HoleInTheDataIsSkippedSilently)
{
	vt::LinkPlan link = link_of(2, 44100, 88200, 0x2001, {"ENCODER=vt-fixtures"});
	std::string whole = vt::encode_link(link);
	std::vector<vt::Page> pages = vt::parse_pages(whole);
	size_t audio_pages = 0, victim = 0;
	for (size_t i = 0; i < pages.size(); i++)
		if (pages[i].kind == vt::PageKind::Audio && ++audio_pages == 3)
			victim = i;
	ASSERT_GT(victim, 0u);
	ASSERT_LT(victim + 2, pages.size());  // pages follow the hole
	std::string damaged = vt::drop_page(whole, victim);

	std::vector<long> reads;
	std::string expected = decode_in_process(damaged, true, &reads);
	std::string intact = decode_in_process(whole, true);
	ASSERT_LT(expected.size(), intact.size());
	// What follows the hole is there: the end matches the intact stream.
	size_t tail = 4096;
	ASSERT_TRUE(expected.compare(expected.size() - tail, tail, intact, intact.size() - tail, tail) == 0);

	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		bool seekable = feed == vt::Feed::File;
		SCOPED_TRACE(seekable ? "file" : "pipe");
		vt::RunOptions options;
		options.feed = feed;
		vt::RunResult result = vt::run_tool("easytap", damaged, options);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, report(link, vendor_of(whole), seekable ? link.frames : OV_EINVAL) + "Done.\n");
		EXPECT_TRUE(result.out == decode_in_process(damaged, seekable)) << "PCM differs";
	}
}

// ov_read failing through the preload library: a failure with standard
// input's error indicator set ends the run; failures that do not move the
// decoder end it after a bound; fewer are passed over.
TEST(Easytap, ReadFailures)
{
	const vt::LinkPlan &first = chain_plans()[0];
	std::string head = report(first, vendor_of(chain_file()), chain_frames());
	std::vector<long> reads;
	std::string pcm = decode_in_process(chain_file(), true, &reads);
	ASSERT_GT(reads.size(), 10u);
	auto first_reads = [&](int count) {
		size_t bytes = 0;
		for (int i = 0; i < count; i++)
			bytes += (size_t)reads[(size_t)i];
		return pcm.substr(0, bytes);
	};

	struct Case {
		const char *name;
		std::vector<std::string> settings;
		int good_reads;       // decoded before the failure
		std::string message;  // empty: the run ends normally
	};
	const std::vector<Case> cases = {
	    {"stdin in error", {"VT_FAULT=read_fail_ferror", "VT_FAULT_SKIP=4"}, 4, "Error reading standard input.\n"},
	    {"stdin in error at once", {"VT_FAULT=read_fail_ferror"}, 0, "Error reading standard input.\n"},
	    // The first failure marks the place; the hundredth after it that
	    // finds the decoder still there gives up.
	    {"101 failures in a row", {"VT_FAULT=read_fail", "VT_FAULT_SKIP=7", "VT_FAULT_COUNT=101"}, 7,
	     "Decoding makes no progress; giving up.\n"},
	    {"no progress for long", {"VT_FAULT=read_fail", "VT_FAULT_COUNT=500"}, 0,
	     "Decoding makes no progress; giving up.\n"},
	    {"100 failures in a row", {"VT_FAULT=read_fail", "VT_FAULT_SKIP=7", "VT_FAULT_COUNT=100"}, -1, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		vt::RunOptions options;
		options.environment = vt::with_vorbisfile_fault(c.settings);
		vt::RunResult result = vt::run_tool("easytap", chain_file(), options);
		if (c.message.empty()) {
			EXPECT_EQ(result.status, 0);
			EXPECT_EQ(result.err, head + "Done.\n");
			EXPECT_TRUE(result.out == pcm) << "PCM differs";
			continue;
		}
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.err, head + c.message);
		EXPECT_TRUE(result.out == first_reads(c.good_reads)) << "PCM differs";
	}
}

// Files with logical streams of other codecs grouped with the Vorbis ones,
// an ID3v2 tag in front, junk between links: easytap writes what
// libvorbisfile decodes of them in this process, from a file and a pipe.
class Grouped : public ::testing::TestWithParam<std::tuple<vt::GroupedCase, vt::Feed>> {};

TEST_P(Grouped, SameAsLibvorbisfile)
{
	const vt::GroupedCase &c = std::get<0>(GetParam());
	vt::Feed feed = std::get<1>(GetParam());
	bool opened = false;
	std::string expected = decode_in_process(c.input, feed == vt::Feed::File, nullptr, &opened);
	vt::RunOptions options;
	options.feed = feed;
	if (!opened)
		options.environment = vt::failed_open_leak_suppressed(options.environment);
	vt::RunResult result = vt::run_tool("easytap", c.input, options);
	EXPECT_TRUE(result.out == expected) << "stdout: " << result.out.size() << " bytes, libvorbisfile "
	                                    << expected.size();
	if (!opened) {
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.err, "Input does not appear to be an Ogg bitstream.\n");
		return;
	}
	EXPECT_GT(expected.size(), 0u);
	EXPECT_EQ(result.status, 0);
	EXPECT_NE(result.err.find("\nBitstream is "), std::string::npos);
	EXPECT_EQ(result.err.substr(result.err.size() < 6 ? 0 : result.err.size() - 6), "Done.\n");
}

INSTANTIATE_TEST_SUITE_P(Easytap, Grouped,
                         ::testing::Combine(::testing::ValuesIn(vt::grouped_cases()),
                                            ::testing::Values(vt::Feed::File, vt::Feed::Pipe)),
                         [](const auto &info) {
	                         return std::string(std::get<0>(info.param).name) +
	                                vt::feed_name(std::get<1>(info.param));
                         });

} // namespace
