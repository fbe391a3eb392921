// SPDX-License-Identifier: ISC
// The RIFF/WAVE header of 16-bit PCM and the speaker order it implies.
#ifndef EASYTAP_WAV_H
#define EASYTAP_WAV_H

#include <cstddef>
#include <cstdint>

// The longest header: RIFF, WAVE, a 40-byte WAVE_FORMAT_EXTENSIBLE "fmt "
// body, the "data" chunk's head.
enum { WAV_HEADER_MAX = 12 + 8 + 40 + 8 };

// What a size field holds when the size is not known: readers then take
// the data to the end of the file.
const uint32_t WAV_SIZE_UNKNOWN = 0xffffffffu;

// The speaker mask of Vorbis I's channel order for `channels` channels
// (3 to 8); 0, no speakers named, for more.
inline uint32_t wav_channel_mask(int channels)
{
	static const uint32_t masks[9] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3f, 0x70f, 0x63f};
	return channels >= 3 && channels <= 8 ? masks[channels] : 0;
}

// For each WAV channel, the Vorbis channel it comes from, or null where
// the two orders agree. WAV orders the channels by their bits in the mask:
// front left, front right, centre, LFE, rear left, rear right, rear centre,
// side left, side right; Vorbis I puts the centre between the fronts and
// the LFE last.
inline const int *wav_order(int channels)
{
	static const int three[] = {0, 2, 1};
	static const int five[] = {0, 2, 1, 3, 4};
	static const int six[] = {0, 2, 1, 5, 3, 4};
	static const int seven[] = {0, 2, 1, 6, 5, 3, 4};
	static const int eight[] = {0, 2, 1, 7, 5, 6, 3, 4};
	switch (channels) {
	case 3: return three;
	case 5: return five;
	case 6: return six;
	case 7: return seven;
	case 8: return eight;
	}
	return nullptr;
}

inline unsigned char *put_le(unsigned char *at, uint32_t value, int bytes)
{
	for (int i = 0; i < bytes; i++)
		*at++ = (unsigned char)(value >> (8 * i));
	return at;
}

// Writes the header of a WAV file of 16-bit samples into `out` (room for
// WAV_HEADER_MAX bytes) and returns its length. One or two channels take
// the plain PCM format (tag 1); more take WAVE_FORMAT_EXTENSIBLE with the
// speaker mask and the PCM subformat. The data size field is the last four
// bytes, the RIFF size field bytes 4 to 7.
inline size_t wav_header(unsigned char *out, long rate, int channels, uint32_t riff_size, uint32_t data_size)
{
	// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71, with
	// its first three fields little-endian as WAV stores a GUID.
	static const unsigned char pcm_subformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
	                                                0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
	bool extensible = channels > 2;
	unsigned char *at = out;

	at = put_le(at, 0x46464952, 4); // "RIFF"
	at = put_le(at, riff_size, 4);
	at = put_le(at, 0x45564157, 4); // "WAVE"
	at = put_le(at, 0x20746d66, 4); // "fmt "
	at = put_le(at, extensible ? 40 : 16, 4);
	at = put_le(at, extensible ? 0xfffe : 1, 2);
	at = put_le(at, (uint32_t)channels, 2);
	at = put_le(at, (uint32_t)rate, 4);
	at = put_le(at, (uint32_t)rate * (uint32_t)channels * 2, 4);
	at = put_le(at, (uint32_t)channels * 2, 2);
	at = put_le(at, 16, 2);
	if (extensible) {
		at = put_le(at, 22, 2);
		at = put_le(at, 16, 2);
		at = put_le(at, wav_channel_mask(channels), 4);
		for (unsigned char byte : pcm_subformat)
			*at++ = byte;
	}
	at = put_le(at, 0x61746164, 4); // "data"
	at = put_le(at, data_size, 4);
	return (size_t)(at - out);
}

#endif
