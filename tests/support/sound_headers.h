// SPDX-License-Identifier: ISC
// Fields of the sound headers as bytes, for the tests that build AIFF,
// AIFF-C, CAF, Wave64, RIFX and 8SVX files by hand: AIFF's 80-bit extended
// rate, the body of its COMM chunk, CAF's desc chunk, Wave64's GUIDs, the
// chunks of each, and ID3v2 tags and frames. Header-only.
#ifndef TESTS_SUPPORT_SOUND_HEADERS_H
#define TESTS_SUPPORT_SOUND_HEADERS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "wav.h"

// Wave64's first GUID, and the 12 bytes after the four characters of every
// chunk's GUID, as the file holds them.
inline const std::string kWave64Riff("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
inline const std::string kWave64GuidTail("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);

// The tail of Wave64's "list" GUID, which Sony's chunks of RIFF's own names
// have.
inline const std::string kWave64ListTail("\x2f\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 12);

// An IFF chunk (AIFF, AIFF-C, 8SVX; RIFX's too): the identifier, a
// big-endian 32-bit size, the body and a pad byte after an odd one.
inline std::string iff_chunk(const std::string &id, const std::string &body)
{
	return id + be_bytes(body.size(), 4) + body + std::string(body.size() & 1, '\0');
}

// A Wave64 chunk: its GUID (the four characters of `name`, then `tail`), a
// size that counts the 24 bytes of the chunk's header, the body and padding
// to a multiple of 8.
inline std::string wave64_chunk(const std::string &name, const std::string &body,
                                const std::string &tail = kWave64GuidTail)
{
	return name + tail + le_bytes(24 + body.size(), 8) + body + std::string((8 - body.size() % 8) % 8, '\0');
}

// A CAF chunk: the type, a big-endian 64-bit size and the body, unpadded.
inline std::string caf_chunk(const std::string &type, const std::string &body)
{
	return type + be_bytes(body.size(), 8) + body;
}

// 8SVX's VHDR chunk: oneShotHiSamples, repeatHiSamples, samplesPerHiCycle,
// samplesPerSec, ctOctave, sCompression, volume (1.0 in 16.16).
inline std::string svx_vhdr(uint32_t one_shot, uint32_t repeat, uint32_t rate, int octaves, int compression)
{
	return iff_chunk("VHDR", be_bytes(one_shot, 4) + be_bytes(repeat, 4) + be_bytes(0, 4) + be_bytes(rate, 2) +
	                             (char)octaves + (char)compression + be_bytes(0x10000, 4));
}

// An 8SVX file of `chunks`.
inline std::string svx_form(const std::string &chunks)
{
	return "FORM" + be_bytes(4 + chunks.size(), 4) + "8SVX" + chunks;
}

// An 8SVX file of `chunks`, then BODY stating `body_size` and holding `body`.
inline std::string svx_file(const std::string &chunks, uint64_t body_size, const std::string &body)
{
	return svx_form(chunks + "BODY" + be_bytes(body_size, 4) + body + std::string(body.size() & 1, '\0'));
}

// A 28-bit number in four 7-bit bytes, as ID3v2 states sizes.
inline std::string id3_syncsafe(uint32_t value)
{
	std::string bytes;
	for (int shift = 21; shift >= 0; shift -= 7)
		bytes += (char)(value >> shift & 0x7f);
	return bytes;
}

// A frame of ID3v2.`version`: 2.2 a three-character name and a 24-bit size;
// 2.3 a 32-bit size, 2.4 a syncsafe one, each then two flag bytes.
inline std::string id3_frame(int version, const std::string &id, const std::string &body)
{
	if (version == 2)
		return id + be_bytes(body.size(), 3) + body;
	return id + (version == 3 ? be_bytes(body.size(), 4) : id3_syncsafe((uint32_t)body.size())) +
	       std::string(2, '\0') + body;
}

// An ID3v2 tag's 10-byte header: "ID3", the version, revision 0, `flags`
// and the syncsafe `size` of what follows it.
inline std::string id3_header(int version, unsigned flags, uint32_t size)
{
	return "ID3" + std::string(1, (char)version) + std::string(1, '\0') + std::string(1, (char)flags) +
	       id3_syncsafe(size);
}

// The tag: its header, then `frames`.
inline std::string id3_tag(int version, const std::string &frames, unsigned flags = 0)
{
	return id3_header(version, flags, (uint32_t)frames.size()) + frames;
}

// A rate of `numerator` / 2^`shift` hertz as AIFF stores it: the exponent
// of the highest bit biased by 16383, the mantissa from that bit on, built
// by integer arithmetic alone. A rate of 0 is ten zero bytes.
inline std::string aiff_extended(uint64_t numerator, int shift = 0)
{
	if (numerator == 0)
		return std::string(10, '\0');
	int top = 63;
	while (!(numerator >> top & 1))
		top--;
	return be_bytes((uint64_t)(16383 + top - shift), 2) + be_bytes(numerator << (63 - top), 8);
}

// COMM's body: numChannels, numSampleFrames (any: the readers take the
// sound data's size instead), sampleSize, sampleRate; for AIFF-C, `type`
// as the compression type and an empty name.
inline std::string aiff_comm(unsigned channels, unsigned bits, uint32_t hz, const std::string &type = "")
{
	std::string body = be_bytes(channels, 2) + be_bytes(12345, 4) + be_bytes(bits, 2) + aiff_extended(hz);
	if (!type.empty())
		body += type + std::string(2, '\0');
	return body;
}

// desc's body: sampleRate (a 64-bit float), formatID, formatFlags,
// bytesPerPacket, framesPerPacket, channelsPerFrame, bitsPerChannel.
inline std::string caf_desc(double rate, const char *format, uint32_t flags, uint32_t packet_bytes,
                            uint32_t packet_frames, uint32_t channels, uint32_t bits)
{
	uint64_t rate_bits;
	std::memcpy(&rate_bits, &rate, 8);
	return be_bytes(rate_bits, 8) + format + be_bytes(flags, 4) + be_bytes(packet_bytes, 4) +
	       be_bytes(packet_frames, 4) + be_bytes(channels, 4) + be_bytes(bits, 4);
}

#endif
