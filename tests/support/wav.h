// SPDX-License-Identifier: ISC
// Numbers as bytes in either order, and WAV in its forms: the RIFF/WAVE
// header of 16-bit PCM, the one WAV writer of the tree (the tests, the demo,
// the benchmarks and the fuzz seed generator all put it in front of their
// samples), "fmt " bodies of every kind in either byte order (RIFX's too),
// chunks, RF64's "ds64". Header-only, the C++ standard library alone.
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

// A number of a WAV file (little-endian) or of a RIFX file (big-endian).
inline std::string wav_num(uint64_t value, int size, bool big_endian)
{
	return big_endian ? be_bytes(value, size) : le_bytes(value, size);
}

// The 14 bytes of a sub-format GUID after its 2-byte format code, as WAV
// stores the registered codes' GUID and Ambisonic B-format's.
inline const std::string kWavPcmGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
inline const std::string kWavAmbisonicGuidTail("\x00\x00\x21\x07\xd3\x11\x86\x44\xc8\xc1\xca\x00\x00\x00", 14);

// The sub-format GUID of format code `code`, registered or Ambisonic
// B-format, its first three fields in the file's byte order.
inline std::string wav_guid(unsigned code, bool big_endian, bool ambisonic = false)
{
	return wav_num(code, 4, big_endian) + (ambisonic ? wav_num(0x0721, 2, big_endian) + wav_num(0x11d3, 2, big_endian) +
	                                                       kWavAmbisonicGuidTail.substr(6)
	                                                 : wav_num(0, 2, big_endian) + wav_num(0x10, 2, big_endian) +
	                                                       kWavPcmGuidTail.substr(6));
}

// The body of a "fmt " chunk in either byte order: format tag, channels,
// rate, byte rate, block alignment `align`, bits per sample; for
// WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE) the extension too: cbSize 22,
// `valid_bits`, `mask` and the 16 bytes of `guid`.
inline std::string wav_fmt(bool big_endian, unsigned tag, unsigned channels, uint32_t rate, unsigned align,
                           unsigned bits, unsigned valid_bits = 0, uint32_t mask = 0, const std::string &guid = "")
{
	std::string body = wav_num(tag, 2, big_endian) + wav_num(channels, 2, big_endian) + wav_num(rate, 4, big_endian) +
	                   wav_num((uint64_t)rate * align, 4, big_endian) + wav_num(align, 2, big_endian) +
	                   wav_num(bits, 2, big_endian);
	if (tag == 0xfffe)
		body += wav_num(22, 2, big_endian) + wav_num(valid_bits, 2, big_endian) + wav_num(mask, 4, big_endian) + guid;
	return body;
}

// A "fmt " body in either byte order; for EXTENSIBLE, valid bits equal to
// the container's, `mask`, and the sub-format GUID of `code`, registered or
// Ambisonic B-format.
inline std::string wav_fmt_of(bool big_endian, unsigned tag, unsigned channels, uint32_t rate, unsigned align,
                              unsigned bits, uint32_t mask = 0, unsigned code = 1, bool ambisonic = false)
{
	return wav_fmt(big_endian, tag, channels, rate, align, bits, bits, mask, wav_guid(code, big_endian, ambisonic));
}

// The same little-endian, for EXTENSIBLE with valid bits equal to `bits`,
// no channel mask, and the registered GUID of the format code `subformat`.
inline std::string wav_format_body(unsigned tag, unsigned channels, uint32_t rate, unsigned align, unsigned bits,
                                   unsigned subformat = 1)
{
	return wav_fmt(false, tag, channels, rate, align, bits, bits, 0, wav_guid(subformat, false));
}

// A WAV chunk whose size field says `size_field`, and its pad byte after an
// odd one.
inline std::string wav_chunk(const std::string &id, const std::string &body, uint32_t size_field)
{
	std::string bytes = id + le_bytes(size_field, 4) + body;
	return size_field & 1 ? bytes + '\0' : bytes;
}

inline std::string wav_chunk(const std::string &id, const std::string &body)
{
	return wav_chunk(id, body, (uint32_t)body.size());
}

// RF64's "ds64" chunk stating `data_size` for the samples.
inline std::string wav_ds64(uint64_t data_size)
{
	return wav_chunk("ds64", le_bytes(0, 8) + le_bytes(data_size, 8) + le_bytes(0, 8) + le_bytes(0, 4));
}

// RIFX's header, its size 0.
inline std::string rifx_head()
{
	return "RIFX" + be_bytes(0, 4) + "WAVE";
}

// A chunk of RIFF (little-endian) or RIFX (big-endian), with its pad byte.
inline std::string wav_chunk_in(bool big_endian, const std::string &id, const std::string &body)
{
	return id + wav_num(body.size(), 4, big_endian) + body + std::string(body.size() % 2, '\0');
}

// A whole WAV (RIFF) or RIFX file: "fmt " with `format` as its body,
// `before` (more chunks), "data" with `samples`, then `after`; the form's
// size counts all, every number in the file's byte order.
inline std::string wav_file(bool big_endian, const std::string &format, const std::string &samples,
                            const std::string &before = "", const std::string &after = "")
{
	std::string rest = "WAVE" + wav_chunk_in(big_endian, "fmt ", format) + before +
	                   wav_chunk_in(big_endian, "data", samples) + after;
	return (big_endian ? "RIFX" : "RIFF") + wav_num(rest.size(), 4, big_endian) + rest;
}

// A whole WAV file: "fmt " with `format` as its body, then "data" with `samples`.
inline std::string wav_with_format(const std::string &format, const std::string &samples)
{
	std::string rest = "WAVE" + riff_chunk("fmt ", format) + riff_chunk("data", samples);
	return "RIFF" + le_bytes(rest.size(), 4) + rest;
}

#endif
