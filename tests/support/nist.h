// SPDX-License-Identifier: ISC
// NIST SPHERE files (.sph) built by hand, for the tests and the fuzz
// seeds: header fields as lines of their three types, and a header of any
// lines padded to its stated size. Header-only, the C++ standard library
// alone.
#ifndef TESTS_SUPPORT_NIST_H
#define TESTS_SUPPORT_NIST_H

#include <cstdint>
#include <cstdio>
#include <string>

// A field line: "name -i value", "name -r value", or "name -sN value" with
// N the value's length.
inline std::string nist_integer_field(const std::string &name, uint64_t value)
{
	return name + " -i " + std::to_string(value) + "\n";
}

inline std::string nist_real_field(const std::string &name, const std::string &value)
{
	return name + " -r " + value + "\n";
}

inline std::string nist_string_field(const std::string &name, const std::string &value)
{
	return name + " -s" + std::to_string(value.size()) + " " + value + "\n";
}

// "NIST_1A\n", `size` right-aligned in 7 characters and "\n", `lines`, then
// "end_head\n" and zeros up to `size` bytes (or none where
// the lines leave no room: the size then says less than stands).
inline std::string nist_header(const std::string &lines, size_t size = 1024)
{
	char stated[16];
	std::snprintf(stated, sizeof stated, "%7zu\n", size);
	std::string header = std::string("NIST_1A\n") + stated + lines + "end_head\n";
	return header + std::string(header.size() < size ? size - header.size() : 0, '\0');
}

// The fields of PCM samples as sox writes them: sample_count (frames),
// sample_n_bytes, channel_count, sample_byte_format ("01" little-endian,
// "10" big-endian, "1" for one byte), sample_rate, sample_coding.
inline std::string nist_pcm_fields(uint64_t frames, unsigned sample_bytes, unsigned channels, bool big_endian,
                                   uint32_t rate, const std::string &coding = "pcm")
{
	return nist_integer_field("sample_count", frames) + nist_integer_field("sample_n_bytes", sample_bytes) +
	       nist_integer_field("channel_count", channels) +
	       nist_string_field("sample_byte_format", sample_bytes == 1 ? "1" : big_endian ? "10" : "01") +
	       nist_integer_field("sample_rate", rate) + nist_string_field("sample_coding", coding);
}

// A whole file: the header of `lines`, then `samples`.
inline std::string nist_file(const std::string &lines, const std::string &samples, size_t size = 1024)
{
	return nist_header(lines, size) + samples;
}

#endif
