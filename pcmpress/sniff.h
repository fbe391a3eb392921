// SPDX-License-Identifier: ISC
// Compressed audio told from its first bytes, so that pcmpress refuses it
// instead of encoding its bytes as noise: an ID3v2 tag (MP3, or FLAC behind
// it), and the frame headers of MPEG audio, AAC in ADTS, AC-3 and DTS, whose
// length says where the next one must stand.
#ifndef PCMPRESS_SNIFF_H
#define PCMPRESS_SNIFF_H

#include <cstddef>
#include <cstdint>

// The bytes an ID3v2 tag takes, header and footer included, from its first
// 10 bytes; 0 when they are not a tag's header: "ID3", major version 2 to 4,
// a revision other than 0xFF, and a size of four 7-bit bytes.
inline uint32_t sniff_id3_length(const unsigned char *bytes)
{
	if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3' || bytes[3] < 2 || bytes[3] > 4 || bytes[4] == 0xff)
		return 0;
	uint32_t size = 0;
	for (int i = 6; i < 10; i++) {
		if (bytes[i] & 0x80)
			return 0;
		size = size << 7 | bytes[i];
	}
	return 10 + size + (bytes[5] & 0x10 ? 10 : 0);
}

// The fields of an MPEG audio frame header that the next header repeats.
inline uint32_t sniff_mpeg_stream(const unsigned char *bytes)
{
	return (uint32_t)bytes[1] << 8 | (bytes[2] & 0x0c);
}

// The length in bytes of the MPEG audio frame (MPEG-1, 2 or 2.5, layer I,
// II or III) whose 4-byte header is at `bytes`, or 0 when they are not a
// frame header: 11 sync bits, no reserved version, layer, bit rate or
// sampling rate, and not free format, whose length no header states.
inline uint32_t sniff_mpeg_frame_length(const unsigned char *bytes)
{
	// Kilobits a second by bit rate index 1 to 14: MPEG-1 layers I, II, III,
	// then MPEG-2 and 2.5 layer I, and layers II and III.
	static const unsigned short kbps[5][14] = {
	    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
	    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
	    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
	    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
	    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
	};
	static const unsigned short mpeg1_hz[3] = {44100, 48000, 32000};
	if (bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0)
		return 0;
	unsigned version = bytes[1] >> 3 & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
	unsigned layer = 4 - (bytes[1] >> 1 & 3); // 4: reserved
	unsigned rate_index = bytes[2] >> 4, hz_index = bytes[2] >> 2 & 3, padding = bytes[2] >> 1 & 1;
	if (version == 1 || layer == 4 || rate_index == 0 || rate_index == 15 || hz_index == 3)
		return 0;
	unsigned table = version == 3 ? layer - 1 : layer == 1 ? 3 : 4;
	uint32_t bits_per_second = kbps[table][rate_index - 1] * 1000u;
	uint32_t hz = mpeg1_hz[hz_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
	if (layer == 1)
		return (12 * bits_per_second / hz + padding) * 4;
	// Layer III of MPEG-2 and 2.5 holds half the samples a frame.
	uint32_t factor = layer == 3 && version != 3 ? 72 : 144;
	return factor * bits_per_second / hz + padding;
}

// The length of the AAC frame whose ADTS header is at `bytes` (7 bytes
// read), or 0 when they are not one: 12 sync bits, layer 00 (which MPEG
// audio never has), a sampling rate index below 13, and a frame length
// that holds the header.
inline uint32_t sniff_adts_frame_length(const unsigned char *bytes)
{
	if (bytes[0] != 0xff || (bytes[1] & 0xf6) != 0xf0 || (bytes[2] >> 2 & 0x0f) > 12)
		return 0;
	uint32_t length = (uint32_t)(bytes[3] & 3) << 11 | (uint32_t)bytes[4] << 3 | bytes[5] >> 5;
	return length >= (bytes[1] & 1 ? 7u : 9u) ? length : 0;
}

// The fields of an ADTS header that the next header repeats: version,
// layer, protection, profile, sampling rate and channels.
inline uint32_t sniff_adts_stream(const unsigned char *bytes)
{
	return (uint32_t)bytes[1] << 16 | (uint32_t)(bytes[2] & 0xfd) << 8 | (bytes[3] & 0xc0);
}

// The length of the AC-3 or E-AC-3 frame (sync 0B 77) whose first 6 bytes
// are at `bytes`, or 0 when they are not a frame's: AC-3 (bsid up to 10)
// by its sampling rate and frame size code, E-AC-3 (bsid 11 to 16) by its
// own size field, in 16-bit words.
inline uint32_t sniff_ac3_frame_length(const unsigned char *bytes)
{
	static const unsigned short kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
	                                        192, 224, 256, 320, 384, 448, 512, 576, 640};
	if (bytes[0] != 0x0b || bytes[1] != 0x77)
		return 0;
	unsigned bsid = bytes[5] >> 3;
	if (bsid > 16)
		return 0;
	if (bsid > 10) {
		if (bytes[2] >> 6 == 3)
			return 0;
		return 2 * (((uint32_t)(bytes[2] & 7) << 8 | bytes[3]) + 1);
	}
	unsigned rate = bytes[4] >> 6, code = bytes[4] & 0x3f;
	if (rate == 3 || code >= 38)
		return 0;
	uint32_t words = rate == 0 ? 2u * kbps[code / 2]                           // 48 kHz
	                 : rate == 1 ? kbps[code / 2] * 96000u / 44100 + (code & 1) // 44.1 kHz
	                             : 3u * kbps[code / 2];                         // 32 kHz
	return 2 * words;
}

// The length of the DTS core frame (sync 7F FE 80 01) whose first 8 bytes
// are at `bytes`, or 0 when they are not a frame's: its 14-bit size field
// plus one, 96 bytes at least.
inline uint32_t sniff_dts_frame_length(const unsigned char *bytes)
{
	if (bytes[0] != 0x7f || bytes[1] != 0xfe || bytes[2] != 0x80 || bytes[3] != 0x01)
		return 0;
	uint32_t length = ((uint32_t)(bytes[5] & 3) << 12 | (uint32_t)bytes[6] << 4 | bytes[7] >> 4) + 1;
	return length >= 96 ? length : 0;
}

// Whether the 4 bytes at `bytes` could be a RIFF chunk or form name: letters,
// digits and spaces, beginning with a letter or digit.
inline bool sniff_riff_name(const unsigned char *bytes)
{
	for (int i = 0; i < 4; i++) {
		unsigned char c = bytes[i];
		bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
		if (!alnum && (i == 0 || c != ' '))
			return false;
	}
	return true;
}

#endif
