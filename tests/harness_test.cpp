// SPDX-License-Identifier: ISC
// The harness itself: what it reports must be what the child did. The
// children here are system programs (cat, sh, sleep), which show each
// channel and ending without depending on the tools.
#include <gtest/gtest.h>

#include <csignal>

#include "run.h"

namespace {

TEST(Harness, CapturesBytesStatusAndSeekability)
{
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

TEST(Harness, ReportsReadError)
{
	vt::RunOptions directory;
	directory.feed = vt::Feed::Directory;
	vt::RunResult result = vt::run_tool("/bin/cat", "", directory);
	// cat on a directory fails at once with a read error.
	EXPECT_NE(result.status, 0);
	EXPECT_EQ(result.signal, 0);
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

// A child that would sleep for ten minutes is killed at the bound and
// reported as timed out; the harness then returns at once, so the test
// itself ends long before the sleep would.
TEST(Harness, KillsAndReportsAChildThatOutlivesItsBound)
{
	vt::RunOptions slow;
	slow.timeout_seconds = 0.5;
	// The wrapper runs first and gets the program's path as its $0; exec,
	// so that the kill reaches the sleep and no grandchild holds the pipes.
	slow.wrapper = {"/bin/sh", "-c", "echo started; exec sleep 600"};
	vt::RunResult result = vt::run_tool("/bin/true", "", slow);
	EXPECT_TRUE(result.timed_out);
	EXPECT_EQ(result.signal, SIGKILL);
	EXPECT_EQ(result.status, -1);
	EXPECT_EQ(result.out, "started\n");
	EXPECT_GE(result.seconds, slow.timeout_seconds);
}

} // namespace
