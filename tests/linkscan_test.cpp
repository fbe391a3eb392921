// SPDX-License-Identifier: ISC
// linkscan: the chain report, checked figure by figure against what the
// fixture builder wrote, for seekable files and pipes, and its failures.
#include <gtest/gtest.h>

#include <cmath>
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

// What the builder knows of one link it wrote, in the report's terms.
struct Written {
	vt::LinkPlan plan;
	long header_bytes = 0;     // the pages before the first audio page
	long link_bytes = 0;       // all pages of the link
	long last_page_bytes = 0;  // the link's last page
};

std::vector<Written> what_was_written(const std::string &bytes, const std::vector<vt::LinkPlan> &plans)
{
	std::vector<vt::Page> pages = vt::parse_pages(bytes);
	std::vector<Written> links;
	for (size_t i = 0; i < plans.size(); i++) {
		Written link;
		link.plan = plans[i];
		for (size_t index : vt::pages_of_link(pages, i)) {
			link.link_bytes += (long)pages[index].size();
			if (pages[index].kind != vt::PageKind::Audio)
				link.header_bytes += (long)pages[index].size();
			link.last_page_bytes = (long)pages[index].size();
		}
		links.push_back(link);
	}
	return links;
}

// The bit rate that the report gives a section of a seekable file: its
// audio bytes over its play time, rounded to nearest. The audio bytes run
// from the first audio page to the end of the section, which libvorbisfile
// (1.3.7) puts for the last section where the stream's last page begins.
long seekable_bitrate(const Written &link, bool last)
{
	long audio = link.link_bytes - link.header_bytes - (last ? link.last_page_bytes : 0);
	double seconds = (double)link.plan.frames / (double)link.plan.rate;
	return std::lrint(audio * 8 / seconds);
}

// From a pipe nothing is measured: the report gives the nominal bit rate
// that the identification header of the first section declares (a 32-bit
// little-endian field at byte 20 of the packet, alone on the first page).
long declared_bitrate(const std::string &bytes)
{
	vt::Page first = vt::parse_pages(bytes).at(0);
	size_t at = first.offset + first.header_len + 20;
	return (long)(int32_t)((uint32_t)(unsigned char)bytes[at] | (uint32_t)(unsigned char)bytes[at + 1] << 8 |
	                       (uint32_t)(unsigned char)bytes[at + 2] << 16 |
	                       (uint32_t)(unsigned char)bytes[at + 3] << 24);
}

// The first lines of one section's block, up to its header length.
std::string section_block(int number, const Written &link, long bitrate, bool offsets_known = true)
{
	std::string text = vt::format("\tlogical bitstream section %d information:\n", number);
	text += vt::format("\t\t%ldHz %d channels bitrate %ldkbps serial number=%ld\n", link.plan.rate,
	               link.plan.channels, bitrate / 1000, (long)(int32_t)link.plan.serial);
	if (offsets_known)
		text += vt::format("\t\theader length: %ld bytes\n", link.header_bytes);
	else
		text += "\t\theader length: unknown (input not seekable)\n";
	return text;
}

// The whole report for a seekable file. libvorbisfile (1.3.7) ends the last
// section where the stream's last page begins, so that page is left out of
// the last section's compressed length; every other section counts whole.
std::string seekable_report(const std::vector<Written> &links)
{
	long samples = 0;
	double seconds = 0;
	for (const Written &link : links) {
		samples += link.plan.frames;
		seconds += (double)link.plan.frames / (double)link.plan.rate;
	}
	std::string text = vt::format("Input bitstream contained %ld logical bitstream section(s).\n", (long)links.size());
	text += vt::format("Total bitstream samples: %ld\n\n", samples);
	text += vt::format("Total bitstream playing time: %ld seconds\n\n", (long)seconds);
	for (size_t i = 0; i < links.size(); i++) {
		const Written &link = links[i];
		bool last = i + 1 == links.size();
		text += section_block((int)i + 1, link, seekable_bitrate(link, last));
		text += vt::format("\t\tcompressed length: %ld bytes\n", link.link_bytes - (last ? link.last_page_bytes : 0));
		text += vt::format("\t\tplay time: %lds\n", (long)((double)link.plan.frames / (double)link.plan.rate));
	}
	return text;
}

// Three sections of different rates, channel counts and serial numbers, the
// second with the serial's top bit set; play times 1.5 s, 2.2 s and 0.9 s.
const std::vector<vt::LinkPlan> &chain_plans()
{
	static const std::vector<vt::LinkPlan> plans = {
	    vt::noise_link(2, 44100, 66150, 0x1234),
	    vt::noise_link(1, 22050, 48510, 0x80000001u),
	    vt::noise_link(2, 32000, 28800, 0x7ffffffe),
	};
	return plans;
}

const std::string &chain_file()
{
	static const std::string bytes = vt::encode_chain(chain_plans());
	return bytes;
}

TEST(Linkscan, OneSectionReport)
{
	std::vector<vt::LinkPlan> plans = {vt::noise_link(2, 44100, 88200 + 39690, 0xcafe)};  // 2.9 s
	std::string bytes = vt::encode_chain(plans);
	std::vector<Written> links = what_was_written(bytes, plans);

	vt::RunResult result = vt::run_tool("linkscan", bytes);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.out, seekable_report(links));
	// The section's play time equals the total, both truncated.
	EXPECT_NE(result.out.find("Total bitstream playing time: 2 seconds\n\n"), std::string::npos);
	EXPECT_NE(result.out.find("\t\tplay time: 2s\n"), std::string::npos);
}

TEST(Linkscan, ChainOfThreeSections)
{
	std::vector<Written> links = what_was_written(chain_file(), chain_plans());

	vt::RunResult result = vt::run_tool("linkscan", chain_file());
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.out, seekable_report(links));
	// Spot checks written out: the negative serial number and the truncations.
	EXPECT_NE(result.out.find("22050Hz 1 channels bitrate"), std::string::npos);
	EXPECT_NE(result.out.find("serial number=-2147483647\n"), std::string::npos);
	EXPECT_NE(result.out.find("Total bitstream playing time: 4 seconds\n\n"), std::string::npos);
	EXPECT_NE(result.out.find("\t\tplay time: 0s\n"), std::string::npos);
}

// From a pipe: the notice, then the first section alone; the totals that an
// unseekable stream cannot give show libvorbisfile's OV_EINVAL (-131).
// libvorbisfile still records where the first section's audio begins, so
// its header length is known.
TEST(Linkscan, PipeReportsTheFirstSectionOnly)
{
	std::vector<Written> links = what_was_written(chain_file(), chain_plans());
	ASSERT_GT(declared_bitrate(chain_file()), 0);
	std::string expected = "Standard input was not seekable.\nFirst logical bitstream information:\n\n" +
	                       section_block(1, links[0], declared_bitrate(chain_file())) +
	                       vt::format("\t\tcompressed length: %ld bytes\n\t\tplay time: %lds\n", (long)OV_EINVAL,
	                              (long)OV_EINVAL);

	vt::RunOptions pipe;
	pipe.feed = vt::Feed::Pipe;
	vt::RunResult result = vt::run_tool("linkscan", chain_file(), pipe);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.out, expected);
}

// A library that leaves the section offsets unset for a pipe (simulated by
// the preload library): the header length is reported unknown.
TEST(Linkscan, PipeWithoutSectionOffsets)
{
	std::vector<Written> links = what_was_written(chain_file(), chain_plans());
	std::string expected = "Standard input was not seekable.\nFirst logical bitstream information:\n\n" +
	                       section_block(1, links[0], declared_bitrate(chain_file()), false) +
	                       "\t\tcompressed length: -131 bytes\n\t\tplay time: -131s\n";

	vt::RunOptions pipe;
	pipe.feed = vt::Feed::Pipe;
	pipe.environment = vt::with_vorbisfile_fault({"VT_FAULT=null_offsets"});
	vt::RunResult result = vt::run_tool("linkscan", chain_file(), pipe);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.out, expected);
}

// The report that libvorbisfile's answers give for `bytes` opened in this
// process, seekable or as a pipe, in linkscan's layout; its failure message
// when libvorbisfile cannot open the stream.
std::string report_in_process(const std::string &bytes, bool seekable)
{
	FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
	OggVorbis_File vf;
	if (!file || ov_open_callbacks(file, &vf, nullptr, 0,
	                               seekable ? OV_CALLBACKS_NOCLOSE : OV_CALLBACKS_STREAMONLY_NOCLOSE) < 0) {
		if (file)
			fclose(file);
		return "Could not open input as an OggVorbis file.\n\n";
	}
	std::string text;
	if (seekable) {
		text += vt::format("Input bitstream contained %ld logical bitstream section(s).\n", ov_streams(&vf));
		text += vt::format("Total bitstream samples: %lld\n\n", (long long)ov_pcm_total(&vf, -1));
		text += vt::format("Total bitstream playing time: %ld seconds\n\n", (long)ov_time_total(&vf, -1));
	} else {
		text += "Standard input was not seekable.\nFirst logical bitstream information:\n\n";
	}
	for (int i = 0; i < ov_streams(&vf); i++) {
		vorbis_info *vi = ov_info(&vf, i);
		text += vt::format("\tlogical bitstream section %d information:\n", i + 1);
		text += vt::format("\t\t%ldHz %d channels bitrate %ldkbps serial number=%ld\n", vi->rate, vi->channels,
		                   ov_bitrate(&vf, i) / 1000, ov_serialnumber(&vf, i));
		if (vf.offsets && vf.dataoffsets)
			text += vt::format("\t\theader length: %ld bytes\n", (long)(vf.dataoffsets[i] - vf.offsets[i]));
		else
			text += "\t\theader length: unknown (input not seekable)\n";
		text += vt::format("\t\tcompressed length: %ld bytes\n", (long)ov_raw_total(&vf, i));
		text += vt::format("\t\tplay time: %lds\n", (long)ov_time_total(&vf, i));
	}
	ov_clear(&vf);
	fclose(file);
	return text;
}

// Files with logical streams of other codecs grouped with the Vorbis ones,
// an ID3v2 tag in front, junk between links: linkscan reports what
// libvorbisfile answers for them in this process, from a file and a pipe.
class Grouped : public ::testing::TestWithParam<std::tuple<vt::GroupedCase, vt::Feed>> {};

TEST_P(Grouped, SameAsLibvorbisfile)
{
	const vt::GroupedCase &c = std::get<0>(GetParam());
	vt::Feed feed = std::get<1>(GetParam());
	std::string expected = report_in_process(c.input, feed == vt::Feed::File);
	bool opened = expected.find("logical bitstream section 1 information") != std::string::npos;
	vt::RunOptions options;
	options.feed = feed;
	if (!opened)
		options.environment = vt::failed_open_leak_suppressed(options.environment);
	vt::RunResult result = vt::run_tool("linkscan", c.input, options);
	EXPECT_EQ(result.status, opened ? 0 : 1);
	EXPECT_EQ(result.out, expected);
	EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Linkscan, Grouped,
                         ::testing::Combine(::testing::ValuesIn(vt::grouped_cases()),
                                            ::testing::Values(vt::Feed::File, vt::Feed::Pipe)),
                         [](const auto &info) {
	                         return std::string(std::get<0>(info.param).name) +
	                                vt::feed_name(std::get<1>(info.param));
                         });

} // namespace
