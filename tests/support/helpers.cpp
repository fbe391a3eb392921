// SPDX-License-Identifier: ISC
#include "helpers.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VT_PRELOAD_DIR
#error "VT_PRELOAD_DIR must name the folder of the preload libraries"
#endif

namespace vt {

// Prepares child-process environments as lists of NAME=value entries, and judges what a child's
// error text or end tells. The environment helpers take their list by value and return the
// extended copy, so calls can be chained and the caller's list stays as it was. Sanitizer settings
// all go through with_sanitizer_options(), which merges into one entry per variable instead of
// adding a second.
std::string format(const char *pattern, ...)
{
	char text[512];
	va_list args;
	va_start(args, pattern);
	vsnprintf(text, sizeof text, pattern, args);
	va_end(args);
	return text;
}

std::string preload_library(const std::string &name)
{
	return std::string(VT_PRELOAD_DIR) + "/lib" + name + ".so";
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment, const std::string &variable,
                                                const std::string &options)
{
	const std::string prefix = variable + "=";
	for (std::string &entry : environment) {
		// The prefix includes the "=", so a longer variable name that merely begins the same does
		// not match.
		if (entry.compare(0, prefix.size(), prefix) == 0) {
			// The colon goes only between options: "ASAN_OPTIONS=" becomes "ASAN_OPTIONS=a=1", and
			// that then becomes "ASAN_OPTIONS=a=1:b=2".
			entry += (entry.size() > prefix.size() ? ":" : "") + options;
			return environment;
		}
	}
	const char *inherited = getenv(variable.c_str());
	// An inherited value that is empty counts as unset, which avoids a leading colon.
	environment.push_back(prefix + (inherited && *inherited ? std::string(inherited) + ":" : "") + options);
	return environment;
}

std::vector<std::string> with_preload(std::vector<std::string> environment, const std::string &name)
{
	environment.push_back("LD_PRELOAD=" + preload_library(name));
	return with_sanitizer_options(environment, "ASAN_OPTIONS", "verify_asan_link_order=0");
}

std::vector<std::string> with_vorbisfile_fault(std::vector<std::string> settings)
{
	return with_preload(settings, "vorbisfile_fault");
}

// The libraries are built without frame pointers: only the slow unwinder
// sees the callers that the suppressions name.
std::vector<std::string> with_library_leaks_suppressed(std::vector<std::string> environment)
{
	environment = with_sanitizer_options(environment, "ASAN_OPTIONS", "fast_unwind_on_malloc=0");
	return with_sanitizer_options(environment, "LSAN_OPTIONS",
	                              "print_suppressions=0:suppressions=" VT_TEST_DIR "/lsan_library_leaks.supp");
}

std::vector<std::string> sanitizer_exit_status(std::vector<std::string> environment)
{
	const std::string status = "exitcode=" + std::to_string(sanitizer_status);
	environment = with_sanitizer_options(environment, "ASAN_OPTIONS", status);
	return with_sanitizer_options(environment, "UBSAN_OPTIONS", status + ":print_stacktrace=1");
}

bool sanitizer_report(const std::string &err)
{
	return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// The division itself, where UBSan must not step in first.
__attribute__((no_sanitize("undefined"))) static void divide_by_zero()
{
	// volatile keeps the compiler from working out the division beforehand or dropping its unused
	// result.
	volatile int dividend = 1, zero = 0;
	volatile int quotient = dividend / zero;
	(void)quotient;
}

bool integer_division_traps()
{
	// A static local is initialised once, so only the first call forks.
	static const bool traps = [] {
		pid_t child = fork();
		if (child == 0) {
			// A sanitizer runtime would catch the signal and exit instead.
			signal(SIGFPE, SIG_DFL);
			divide_by_zero();
			// _exit() skips the exit handlers and the stdio buffers copied from the parent, whose
			// pending output would otherwise appear twice.
			_exit(0);
		}
		int status = 0;
		// A signal can interrupt the wait, which is then repeated; after a failed fork there is
		// nothing to wait for and the answer is false.
		while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
		}
		return child > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE;
	}();
	return traps;
}

} // namespace vt
