// SPDX-License-Identifier: ISC
// The harness's terminals and output file: a child must see a terminal on
// exactly the descriptors asked for, every byte it writes there must arrive
// unchanged (a line feed stays one byte, a carriage return stays), also
// when it writes much and exits at once, and an output file must receive
// standard output. The child is /bin/sh, independent of the tools.
#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace {

// What the shell reports of its descriptors 1 and 2, each on itself.
const char *const kProbe = "if test -t 1; then echo 'out: terminal'; else echo 'out: other'; fi; "
                           "if test -t 2; then echo 'err: terminal' >&2; else echo 'err: other' >&2; fi";

vt::RunResult probe(bool out_terminal, bool err_terminal)
{
	vt::RunOptions options;
	options.stdout_terminal = out_terminal;
	options.stderr_terminal = err_terminal;
	options.args = {"-c", kProbe};
	return vt::run_tool("/bin/sh", "", options);
}

TEST(HarnessTerminal, EachStreamATerminalOnlyWhenAsked)
{
	for (bool out : {false, true}) {
		for (bool err : {false, true}) {
			SCOPED_TRACE(std::string(out ? "stdout terminal" : "stdout pipe") + ", " +
			             (err ? "stderr terminal" : "stderr pipe"));
			vt::RunResult run = probe(out, err);
			EXPECT_EQ(run.status, 0);
			EXPECT_EQ(run.out, out ? "out: terminal\n" : "out: other\n");
			EXPECT_EQ(run.err, err ? "err: terminal\n" : "err: other\n");
		}
	}
}

TEST(HarnessTerminal, BytesArriveUnchangedUpToTheExit)
{
	vt::RunOptions options;
	options.stdout_terminal = true;
	options.stderr_terminal = true;
	// More than a terminal buffers (4 KiB on Linux), written just before
	// the child exits.
	options.args = {"-c", "printf 'a\\r\\nb\\n'; printf '\\r12%s\\r' 3 >&2; "
	                      "head -c 200000 /dev/zero | tr '\\0' x; exit 3"};
	vt::RunResult run = vt::run_tool("/bin/sh", "", options);
	EXPECT_EQ(run.status, 3);
	EXPECT_FALSE(run.timed_out);
	EXPECT_EQ(run.err, "\r123\r");
	ASSERT_EQ(run.out.size(), 5 + 200000u);
	EXPECT_EQ(run.out.substr(0, 5), "a\r\nb\n");
	EXPECT_EQ(run.out.find_first_not_of('x', 5), std::string::npos);
}

TEST(HarnessTerminal, StandardOutputIntoAFile)
{
	std::string dir = vt::make_temp_dir();
	vt::RunOptions options;
	options.stdout_path = dir + "/out";
	vt::write_file(options.stdout_path, "older and longer content");
	options.args = {"-c", "test -f /dev/stdin; printf 'new'; printf 'said' >&2"};
	vt::RunResult run = vt::run_tool("/bin/sh", "", options);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "said");
	EXPECT_EQ(vt::read_file(options.stdout_path), "new");
	vt::remove_tree(dir);
}

} // namespace
