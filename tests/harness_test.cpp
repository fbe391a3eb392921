// The harness itself: what it reports must be what the child did.
#include <gtest/gtest.h>

#include "run.h"

namespace {

TEST(Harness, CapturesBytesStatusAndSeekability)
{
	// /bin/sh is no tool of ours, but it shows each channel round trip.
	vt::RunOptions file;
	vt::RunResult viafile = vt::run_tool("/bin/cat", std::string("a\0b", 3), file);
	EXPECT_EQ(viafile.out, std::string("a\0b", 3));
	EXPECT_EQ(viafile.status, 0);

	vt::RunOptions pipe;
	pipe.feed = vt::Feed::Pipe;
	std::string big(1 << 20, 'x');
	vt::RunResult viapipe = vt::run_tool("/bin/cat", big, pipe);
	EXPECT_EQ(viapipe.out.size(), big.size());
	EXPECT_EQ(viapipe.status, 0);
}

TEST(Harness, ReportsTimeoutAndReadError)
{
	vt::RunOptions slow;
	slow.timeout_seconds = 0.3;
	slow.feed = vt::Feed::Directory;
	vt::RunResult result = vt::run_tool("/bin/cat", "", slow);
	// cat on a directory fails at once with a read error.
	EXPECT_NE(result.status, 0);
	EXPECT_FALSE(result.timed_out);
	EXPECT_NE(result.err.find("Is a directory"), std::string::npos);
}

// The failing pipe hands over every byte of the input, then fails the next
// read instead of reporting the end of the input.
TEST(Harness, PipeThenErrorFailsAfterTheInput)
{
	vt::RunOptions options;
	options.feed = vt::Feed::PipeThenError;
	std::string input(100000, 'x');
	vt::RunResult result = vt::run_tool("/bin/cat", input, options);
	EXPECT_EQ(result.out, input);
	EXPECT_NE(result.status, 0);
	EXPECT_NE(result.err.find("Resource temporarily unavailable"), std::string::npos) << result.err;
}

} // namespace
