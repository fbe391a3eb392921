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

// Path of the test-only library built from tests/preload/<name>.cpp.
std::string preload_library(const std::string &name);

// `settings` (VT_FAULT_* entries) plus what preloads the vorbisfile fault
// library into a tool. In a sanitizer build the tool's runtime must not
// insist on coming first in the library list.
std::vector<std::string> with_vorbisfile_fault(std::vector<std::string> settings);

} // namespace vt

#endif
