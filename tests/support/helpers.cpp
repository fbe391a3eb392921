#include "helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#ifndef VT_PRELOAD_DIR
#error "VT_PRELOAD_DIR must name the folder of the preload libraries"
#endif

namespace vt {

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

std::vector<std::string> with_vorbisfile_fault(std::vector<std::string> settings)
{
	settings.push_back("LD_PRELOAD=" + preload_library("vorbisfile_fault"));
	const char *asan = getenv("ASAN_OPTIONS");
	settings.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
	                   "verify_asan_link_order=0");
	return settings;
}

} // namespace vt
