// SPDX-License-Identifier: ISC
#include "run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef VT_BIN_DIR
#error "VT_BIN_DIR must name the folder of the built programs"
#endif

namespace vt {

namespace {

void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In a cross build the built programs run through the emulator that the
// toolchain file names (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user), never
// through the kernel's binfmt registration, which a container may lack.
#ifdef VT_EMULATOR
const std::vector<std::string> emulator = {VT_EMULATOR};
#else
const std::vector<std::string> emulator;
#endif

// The tests' time bounds catch hangs and are set for native speed. qemu-user
// runs the tools' floating-point code many times slower (i386's x87 code
// most of all: a full jumpcheck pass takes about a minute there), so an
// emulated program gets this many times the bound.
const double emulation_slowdown = 10;

void set_nonblocking(int fd)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A pseudo-terminal in the place of a pipe: fds[0] its master, which the
// harness reads, fds[1] its slave, which the child writes. Output
// processing is off, so that the bytes arrive as the child wrote them.
void open_terminal(int fds[2])
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		fail("posix_openpt");
	const char *name = ptsname(master);
	int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
	if (slave < 0)
		fail("open the terminal's slave");
	struct termios settings;
	if (tcgetattr(slave, &settings) != 0)
		fail("tcgetattr");
	settings.c_oflag &= ~(tcflag_t)OPOST;
	if (tcsetattr(slave, TCSANOW, &settings) != 0)
		fail("tcsetattr");
	fds[0] = master;
	fds[1] = slave;
}

// Starts the child with the given stdin descriptor (or -1 when the harness
// writes `input` through a pipe) and collects its output until it ends.
// A program of the build (a bare name) runs through the emulator if there is
// one; its extra environment then goes to qemu's -E, which sets it for the
// emulated program alone: an LD_PRELOAD of a foreign library must not reach
// the host's loader that starts qemu.
RunResult run_child(const std::string &tool, int stdin_fd, const std::string *pipe_input,
                    const RunOptions &options)
{
	// A child that stops reading its input early (linkscan on a pipe) must
	// not end the test program with SIGPIPE; the write then fails with EPIPE.
	signal(SIGPIPE, SIG_IGN);
	std::string program = tool_path(tool);
	bool emulated = !emulator.empty() && program != tool;
	std::vector<std::string> environment = emulated ? std::vector<std::string>() : options.environment;
	int outpipe[2], errpipe[2], inpipe[2] = {-1, -1};
	if (options.stdout_terminal)
		open_terminal(outpipe);
	else if (pipe(outpipe) != 0)
		fail("pipe");
	if (options.stderr_terminal)
		open_terminal(errpipe);
	else if (pipe(errpipe) != 0)
		fail("pipe");
	int outfile = -1;
	if (!options.stdout_path.empty() &&
	    (outfile = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0)
		fail("open " + options.stdout_path);
	if (pipe_input && pipe(inpipe) != 0)
		fail("pipe");
	int devfull = -1;
	if (options.stdout_to_dev_full && (devfull = open("/dev/full", O_WRONLY)) < 0)
		fail("open /dev/full");
	if (options.stdout_closed_reader)
		close(outpipe[0]), outpipe[0] = -1;

	std::vector<std::string> argv_strings = options.wrapper;
	if (emulated) {
		argv_strings.insert(argv_strings.end(), emulator.begin(), emulator.end());
		for (const std::string &entry : options.environment) {
			argv_strings.push_back("-E");
			argv_strings.push_back(entry);
		}
	}
	argv_strings.push_back(program);
	argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
	std::vector<char *> argv;
	for (auto &arg : argv_strings)
		argv.push_back(const_cast<char *>(arg.c_str()));
	argv.push_back(nullptr);

	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		int in = pipe_input ? inpipe[0] : stdin_fd;
		dup2(in, 0);
		dup2(devfull >= 0 ? devfull : outfile >= 0 ? outfile : outpipe[1], 1);
		dup2(errpipe[1], 2);
		for (int fd = 3; fd < 1024; fd++)
			close(fd);
		signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
		if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0)
			_exit(126);
		if (options.memory_limit_bytes > 0) {
			struct rlimit limit = {(rlim_t)options.memory_limit_bytes,
			                       (rlim_t)options.memory_limit_bytes};
			setrlimit(RLIMIT_AS, &limit);
		}
		for (auto &entry : environment)
			putenv(const_cast<char *>(entry.c_str()));
		execvp(argv[0], argv.data());
		_exit(127);
	}

	close(outpipe[1]);
	close(errpipe[1]);
	if (devfull >= 0)
		close(devfull);
	if (outfile >= 0)
		close(outfile);
	if (pipe_input)
		close(inpipe[0]);

	RunResult result;
	size_t written = 0;
	int infd = pipe_input ? inpipe[1] : -1;
	if (infd >= 0) {
		set_nonblocking(infd);
		if (pipe_input->empty())
			close(infd), infd = -1;
	}
	int outfd = outpipe[0], errfd = errpipe[0];
	bool killed = false;
	while (outfd >= 0 || errfd >= 0 || infd >= 0) {
		double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (elapsed > options.timeout_seconds * (emulated ? emulation_slowdown : 1) && !killed) {
			kill(pid, SIGKILL);
			killed = true;
			result.timed_out = true;
			if (infd >= 0)
				close(infd), infd = -1;
		}
		struct pollfd fds[3];
		int count = 0;
		if (outfd >= 0)
			fds[count++] = {outfd, POLLIN, 0};
		if (errfd >= 0)
			fds[count++] = {errfd, POLLIN, 0};
		if (infd >= 0)
			fds[count++] = {infd, POLLOUT, 0};
		if (poll(fds, count, 100) < 0 && errno != EINTR)
			fail("poll");
		for (int i = 0; i < count; i++) {
			if (!fds[i].revents)
				continue;
			int fd = fds[i].fd;
			if (fd == infd) {
				ssize_t n = write(infd, pipe_input->data() + written, pipe_input->size() - written);
				if (n > 0)
					written += (size_t)n;
				if ((n < 0 && errno != EAGAIN) || written == pipe_input->size())
					close(infd), infd = -1;
				continue;
			}
			char chunk[65536];
			ssize_t n = read(fd, chunk, sizeof chunk);
			if (n > 0) {
				(fd == outfd ? result.out : result.err).append(chunk, (size_t)n);
			} else if (n == 0 || errno != EAGAIN) {
				// A terminal's master reads EIO once the child's last
				// descriptor of the slave is closed: the end, as 0 is.
				close(fd);
				(fd == outfd ? outfd : errfd) = -1;
			}
		}
	}

	int wstatus = 0;
	while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
	}
	result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	if (WIFEXITED(wstatus)) {
		result.status = WEXITSTATUS(wstatus);
	} else if (WIFSIGNALED(wstatus)) {
		result.signal = WTERMSIG(wstatus);
	}
	return result;
}

// The input goes into the pipe before the child starts, so the child
// cannot overtake the writer: it reads all of the input, then EAGAIN.
RunResult run_on_failing_pipe(const std::string &tool, const std::string &input, const RunOptions &options)
{
	int fds[2];
	if (pipe(fds) != 0)
		fail("pipe");
	if (input.size() > 65536 && fcntl(fds[1], F_SETPIPE_SZ, (int)input.size()) < 0)
		fail("F_SETPIPE_SZ");
	size_t written = 0;
	while (written < input.size()) {
		ssize_t n = write(fds[1], input.data() + written, input.size() - written);
		if (n <= 0)
			fail("write to the input pipe");
		written += (size_t)n;
	}
	set_nonblocking(fds[0]);
	RunResult result = run_child(tool, fds[0], nullptr, options);
	close(fds[0]);
	close(fds[1]);
	return result;
}

} // namespace

const char *feed_name(Feed feed)
{
	switch (feed) {
	case Feed::File: return "File";
	case Feed::Pipe: return "Pipe";
	case Feed::Directory: return "Directory";
	case Feed::PipeThenError: return "PipeThenError";
	}
	return "";
}

std::string tool_path(const std::string &tool)
{
	if (!tool.empty() && tool[0] == '/')
		return tool;
	return std::string(VT_BIN_DIR) + "/" + tool;
}

RunResult run_tool(const std::string &tool, const std::string &input, const RunOptions &options)
{
	if (options.feed == Feed::Pipe)
		return run_child(tool, -1, &input, options);
	if (options.feed == Feed::Directory) {
		int fd = open("/", O_RDONLY | O_DIRECTORY);
		if (fd < 0)
			fail("open /");
		RunResult result = run_child(tool, fd, nullptr, options);
		close(fd);
		return result;
	}
	if (options.feed == Feed::PipeThenError)
		return run_on_failing_pipe(tool, input, options);
	std::string dir = make_temp_dir();
	std::string path = dir + "/input";
	write_file(path, input);
	RunResult result = run_tool_on_file(tool, path, options);
	remove_tree(dir);
	return result;
}

RunResult run_tool_on_file(const std::string &tool, const std::string &path, const RunOptions &options)
{
	if (options.feed == Feed::Pipe || options.feed == Feed::PipeThenError)
		return run_tool(tool, read_file(path), options);
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		fail("open " + path);
	RunResult result = run_child(tool, fd, nullptr, options);
	close(fd);
	return result;
}

std::string make_temp_dir()
{
	const char *base = getenv("TMPDIR");
	std::string pattern = std::string(base && *base ? base : "/tmp") + "/vt-test-XXXXXX";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	if (!mkdtemp(name.data()))
		fail("mkdtemp");
	return name.data();
}

void remove_tree(const std::string &path)
{
	nftw(
	    path.c_str(),
	    [](const char *name, const struct stat *, int, struct FTW *) { return remove(name); }, 16,
	    FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
	if (!out)
		throw std::runtime_error("cannot write " + path);
}

} // namespace vt
