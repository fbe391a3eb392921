// SPDX-License-Identifier: ISC
// Sample counts past 32 bits. A small file can declare more than 2^31
// samples (its last granule position says so, or a long recording at a low
// rate does), and a report that passes the count through a long wraps it on
// hosts whose long has 32 bits (i386 under make check-cross).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"

namespace {

// 2^33 + 12,345: wraps to 12,345 in 32 bits.
const int64_t kDeclaredFrames = (int64_t(1) << 33) + 12345;

// A short stereo link whose last page declares kDeclaredFrames.
const std::string &overlong_stream()
{
	static const std::string bytes = [] {
		std::string stream = vt::encode_link(vt::noise_link(2, 44100, 22050, 0x3b1d));
		std::vector<vt::Page> pages = vt::parse_pages(stream);
		vt::set_page_granule(stream, pages.back(), kDeclaredFrames);
		return stream;
	}();
	return bytes;
}

struct ReportCase {
	const char *tool;
	bool on_stdout;
	std::string line;
};

TEST(WideCounts, ReportsGiveTheWholeDeclaredLength)
{
	const std::string count = std::to_string(kDeclaredFrames);
	const ReportCase cases[] = {
	    {"easytap", false, "\nDecoded length: " + count + " samples\n"},
	    {"linkscan", true, "Total bitstream samples: " + count + "\n\n"},
	};
	for (const ReportCase &c : cases) {
		SCOPED_TRACE(c.tool);
		vt::RunResult result = vt::run_tool(c.tool, overlong_stream());
		EXPECT_EQ(result.status, 0);
		const std::string &report = c.on_stdout ? result.out : result.err;
		EXPECT_NE(report.find(c.line), std::string::npos) << report;
	}
}

// The same link with its last page moved 5 GiB into the file, past both 2^31
// and 2^32; the gap is a hole, so the file takes a few kilobytes of disk.
// libvorbisfile learns the input's size from a tell callback that returns a
// long: where that has 64 bits linkscan reports the whole size, and where it
// has 32 (i386) the open fails, which must end in the open's message and not
// in figures cut to 32 bits.
TEST(WideCounts, InputPastFourGibibytes)
{
	const long long hole_end = 5LL << 30;
	std::string stream = vt::encode_link(vt::noise_link(2, 44100, 22050, 0x3b1e));
	vt::Page last = vt::parse_pages(stream).back();
	std::string dir = vt::make_temp_dir();
	std::string path = dir + "/input";
	FILE *file = fopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(fwrite(stream.data(), 1, last.offset, file), last.offset);
	ASSERT_EQ(fseeko(file, (off_t)hole_end, SEEK_SET), 0);
	ASSERT_EQ(fwrite(stream.data() + last.offset, 1, last.size(), file), last.size());
	ASSERT_EQ(fclose(file), 0);

	vt::RunResult result = vt::run_tool_on_file("linkscan", path);
	vt::remove_tree(dir);
	if (sizeof(long) >= 8) {
		EXPECT_EQ(result.status, 0);
		// libvorbisfile ends the last section where the last page begins.
		EXPECT_NE(result.out.find("\t\tcompressed length: " + std::to_string(hole_end) + " bytes\n"),
		          std::string::npos)
		    << result.out;
	} else {
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.out, "Could not open input as an OggVorbis file.\n\n");
	}
}

} // namespace
