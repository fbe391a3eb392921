// SPDX-License-Identifier: ISC
// Runs the built programs as child processes and captures what they do.
#ifndef TESTS_SUPPORT_RUN_H
#define TESTS_SUPPORT_RUN_H

#include <string>
#include <vector>

namespace vt {

// How standard input reaches the child.
enum class Feed {
	File,      // a regular file: seekable
	Pipe,      // a pipe written by the harness: not seekable
	Directory, // a directory: every read fails (EISDIR), a read error
	// A pipe that holds the input and whose writer stays but writes no more;
	// its reading end does not block, so once the input is read every read
	// fails (EAGAIN): a read error after exactly that many bytes.
	PipeThenError,
};

// The feed's name as it stands in test names: "File", "Pipe", ...
const char *feed_name(Feed feed);

struct RunOptions {
	Feed feed = Feed::File;
	std::string workdir;                  // empty: the harness's own
	std::vector<std::string> environment; // extra NAME=value entries
	double timeout_seconds = 120;         // the child is killed after this
	long memory_limit_bytes = 0;          // RLIMIT_AS when nonzero
	bool stdout_to_dev_full = false;      // every write to stdout fails (ENOSPC)
	bool stdout_closed_reader = false;    // stdout is a pipe whose reader has gone
	bool ignore_sigpipe = false;          // SIGPIPE ignored in the child
	std::vector<std::string> wrapper;     // e.g. {"valgrind", "--error-exitcode=99"}
	std::vector<std::string> args;        // the tool's own arguments, after its name
	// Standard output / standard error a pseudo-terminal (each its own):
	// what the child writes there arrives in RunResult::out / err, byte for
	// byte (the terminal's output processing is off: no "\r" added).
	bool stdout_terminal = false;
	bool stderr_terminal = false;
	// When not empty, standard output is this regular file, created or
	// truncated; RunResult::out stays empty.
	std::string stdout_path;
};

struct RunResult {
	std::string out;       // stdout bytes
	std::string err;       // stderr bytes
	int status = -1;       // exit status, or -1 when killed by a signal
	int signal = 0;        // the signal that ended the child, or 0
	bool timed_out = false;
	double seconds = 0;    // wall time
};

// Full path of a built program in the build's bin folder.
std::string tool_path(const std::string &tool);

// Runs `tool` (a name in the bin folder, or an absolute path) with `input` on
// standard input. In a cross build a name runs through the emulator; an
// absolute path names a host program and runs as it is.
RunResult run_tool(const std::string &tool, const std::string &input, const RunOptions &options = {});

// Same, feeding stdin from a file already on disk (for large inputs).
RunResult run_tool_on_file(const std::string &tool, const std::string &path, const RunOptions &options = {});

// A fresh, empty temporary directory, removed with remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string &path);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

} // namespace vt

#endif
