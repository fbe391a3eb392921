// SPDX-License-Identifier: ISC
// Small helpers shared by the tests of the file-level tools.
#ifndef TESTS_SUPPORT_HELPERS_H
#define TESTS_SUPPORT_HELPERS_H

#include <string>
#include <vector>

namespace vt {

// Whether the tools under test carry the sanitizers: preloaded libraries,
// valgrind and memory limits do not mix with them.
#ifdef VT_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// printf into a string (at most 511 bytes): the tools' own formats rebuilt
// with the expected values.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// Whether `text` begins with `head`.
inline bool starts_with(const std::string &text, const std::string &head)
{
	return text.compare(0, head.size(), head) == 0;
}

// Path of the test-only library built from tests/preload/<name>.cpp.
std::string preload_library(const std::string &name);

// `environment` (NAME=value entries for a child) with `options` (name=value
// pairs joined by ':') added to the sanitizer setting `variable`, e.g.
// ASAN_OPTIONS: after the entry for it already in `environment` or, when
// there is none, after the value this process has, so that what the
// environment of the test run sets is kept and a later option wins.
std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment, const std::string &variable,
                                                const std::string &options);

// `environment` plus what preloads the library of tests/preload/<name>.cpp
// into a tool. In a sanitizer build the tool's runtime must then not insist
// on coming first in the library list.
std::vector<std::string> with_preload(std::vector<std::string> environment, const std::string &name);

// `settings` (VT_FAULT_* entries) plus what preloads the vorbisfile fault
// library.
std::vector<std::string> with_vorbisfile_fault(std::vector<std::string> settings);

// `environment` with the leaks of the codec libraries that
// tests/lsan_library_leaks.supp names suppressed in a sanitized tool.
std::vector<std::string> with_library_leaks_suppressed(std::vector<std::string> environment);

// The exit status that a sanitizer report gives a tool run with
// sanitizer_exit_status(): one no tool uses.
constexpr int sanitizer_status = 86;

// `environment` with every sanitizer set to end the tool with
// sanitizer_status on a report, UBSan with a stack trace.
std::vector<std::string> sanitizer_exit_status(std::vector<std::string> environment);

// Whether `err` holds a report of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer.
bool sanitizer_report(const std::string &err);

// Whether an integer division by zero traps (SIGFPE) on this host, as on
// x86 and s390x; on arm64 it gives 0 and the program goes on. Found out by
// a child process that tries.
bool integer_division_traps();

} // namespace vt

#endif
