// SPDX-License-Identifier: ISC
// Numbers as bytes in either order, and the RIFF/WAVE header of 16-bit PCM,
// the one WAV writer of the tree: the tests, the demo, the benchmarks and
// the fuzz seed generator all put it in front of their samples. Header-only, the C++ standard library alone.
#ifndef TESTS_SUPPORT_WAV_H
#define TESTS_SUPPORT_WAV_H

#include <cstddef>
#include <cstdint>
#include <string>

// `value` as `size` bytes, least significant first.
inline std::string le_bytes(uint64_t value, int size)
{
	std::string bytes;
	for (int i = 0; i < size; i++)
		bytes += (char)(value >> (8 * i) & 0xff);
	return bytes;
}

// `value` as `size` bytes, most significant first.
inline std::string be_bytes(uint64_t value, int size)
{
	std::string bytes;
	for (int i = size - 1; i >= 0; i--)
		bytes += (char)(value >> (8 * i) & 0xff);
	return bytes;
}

// The number of `count` bytes at `at` in `bytes`, least significant first
// (le_at) or most significant first (be_at).
inline uint64_t le_at(const std::string &bytes, size_t at, int count)
{
	uint64_t value = 0;
	for (int i = count - 1; i >= 0; i--)
		value = value << 8 | (unsigned char)bytes[at + i];
	return value;
}

inline uint64_t be_at(const std::string &bytes, size_t at, int count)
{
	uint64_t value = 0;
	for (int i = 0; i < count; i++)
		value = value << 8 | (unsigned char)bytes[at + i];
	return value;
}

// A chunk: 4-byte identifier, little-endian 32-bit content length, content.
inline std::string riff_chunk(const std::string &id, const std::string &content)
{
	return id + le_bytes(content.size(), 4) + content;
}

// "RIFF", the length of all that follows, "WAVE", a 16-byte "fmt " chunk
// (PCM, 16 bits a sample), then `between` (more chunks, or any bytes), then
// the "data" identifier and `data_bytes`, every field little-endian. With
// nothing between, the canonical 44-byte header: "data" at offset 36.
inline std::string wav_header(uint32_t data_bytes, unsigned channels, uint32_t rate,
                              const std::string &between = "")
{
	std::string format = le_bytes(1, 2) + le_bytes(channels, 2) + le_bytes(rate, 4) +
	                     le_bytes(rate * channels * 2, 4) + le_bytes(channels * 2, 2) + le_bytes(16, 2);
	std::string rest = "WAVE" + riff_chunk("fmt ", format) + between + "data" + le_bytes(data_bytes, 4);
	return "RIFF" + le_bytes(rest.size() + data_bytes, 4) + rest;
}

// The body of a "fmt " chunk: format tag, channels, rate, byte rate, block
// alignment `align`, bits per sample; for WAVE_FORMAT_EXTENSIBLE (tag
// 0xFFFE) the extension too: valid bits equal to `bits`, no channel mask,
// and the GUID of the format code `subformat`.
inline std::string wav_format_body(unsigned tag, unsigned channels, uint32_t rate, unsigned align, unsigned bits,
                                   unsigned subformat = 1)
{
	std::string format = le_bytes(tag, 2) + le_bytes(channels, 2) + le_bytes(rate, 4) +
	                     le_bytes((uint64_t)rate * align, 4) + le_bytes(align, 2) + le_bytes(bits, 2);
	if (tag == 0xfffe)
		format += le_bytes(22, 2) + le_bytes(bits, 2) + le_bytes(0, 4) + le_bytes(subformat, 2) +
		          std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
	return format;
}

// A whole WAV file: "fmt " with `format` as its body, then "data" with `samples`.
inline std::string wav_with_format(const std::string &format, const std::string &samples)
{
	std::string rest = "WAVE" + riff_chunk("fmt ", format) + riff_chunk("data", samples);
	return "RIFF" + le_bytes(rest.size(), 4) + rest;
}

#endif
