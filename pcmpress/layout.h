// SPDX-License-Identifier: ISC
// From what a container says of its samples to how the encoder takes them:
// the sound format that every walker hands over, the sample layout made of
// it or the reason it cannot be encoded, and where each channel goes in
// Vorbis's channel order.
#ifndef PCMPRESS_LAYOUT_H
#define PCMPRESS_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "outcome.h"

enum sound_coding {
	CODING_SIGNED = 0, // two's complement integers
	CODING_UNSIGNED,   // 8-bit offset binary, 128 is silence
	CODING_FLOAT,      // IEEE 754
	CODING_ALAW,       // G.711, one byte a sample
	CODING_MULAW,
	CODING_COMPRESSED, // anything else: ADPCM, ALAC, AAC, ...
};

// The samples as a container states them, and where they end.
struct sound_format {
	enum sound_coding coding;
	bool big_endian;
	uint32_t channels;
	uint32_t rate;         // in hertz, rounded; 0 when none, 0xFFFFFFFF when beyond
	uint32_t bits;         // per sample, held in (bits + 7) / 8 bytes
	uint32_t frame_bytes;  // as stated (WAV's block alignment, CAF's), 0 when none is
	uint32_t channel_mask; // WAV's speakers in frame order, 0 when none is stated
	bool limited;          // the samples end after `data_bytes` bytes, else at the input's end
	uint64_t data_bytes;
	// A copy of the file's header, `trailer` bytes beginning as
	// `trailer_head` does, may end the input: it is not audio (0: none).
	uint32_t trailer;
	unsigned char trailer_head[16];
	const char *compression; // CODING_COMPRESSED: the compression's name where the container says it, else NULL
};

enum sample_type {
	SAMPLE_U8,    // unsigned, 128 is silence
	SAMPLE_S16,   // signed integers, two's complement, least significant byte first
	SAMPLE_S24,   // packed in 3 bytes
	SAMPLE_S32,
	SAMPLE_F32,   // IEEE 754, full scale +-1.0
	SAMPLE_F64,
	SAMPLE_ALAW,  // G.711
	SAMPLE_MULAW,
	SAMPLE_S8,    // signed bytes (AIFF, AU, CAF)
	SAMPLE_S16BE, // big-endian: most significant byte first
	SAMPLE_S24BE,
	SAMPLE_S32BE,
	SAMPLE_F32BE,
	SAMPLE_F64BE,
};

struct sample_layout {
	enum sample_type type;
	int channels;
	uint32_t rate;
	size_t sample_bytes;
	size_t frame_bytes;
	uint32_t channel_mask; // the speakers in frame order, or 0: WAV's default order for the count
};

// Bare samples, and RIFF WAVE without a "fmt " chunk: 16-bit stereo at 44,100 Hz.
const struct sample_layout layout_default = {SAMPLE_S16, 2, 44100, 2, 4, 0};

// The same as a container would state it.
const struct sound_format sound_default = {CODING_SIGNED, false, 2, 44100, 16, 0, 0, false, 0, 0, {}, NULL};

// Vorbis I carries at most 255 channels; so a frame is at most 2,040 bytes.
const int layout_max_channels = 255;

// Vorbis I's speakers for 2 to 8 channels, in its order, as WAV speaker
// mask bits (0x1 front left, 0x2 front right, 0x4 centre, 0x8 LFE, 0x10 and
// 0x20 back, 0x100 back centre, 0x200 and 0x400 side). A rear pair takes
// WAV's back or side pair, and so does the side pair of 7 channels.
const uint32_t layout_vorbis_speakers[9][8] = {
    {}, {},
    {0x1, 0x2},
    {0x1, 0x4, 0x2},
    {0x1, 0x2, 0x210, 0x420},
    {0x1, 0x4, 0x2, 0x210, 0x420},
    {0x1, 0x4, 0x2, 0x210, 0x420, 0x8},
    {0x1, 0x4, 0x2, 0x210, 0x420, 0x100, 0x8},
    {0x1, 0x4, 0x2, 0x200, 0x400, 0x10, 0x20, 0x8},
};

inline int layout_bit_count(uint32_t mask)
{
	int count = 0;
	for (; mask != 0; mask &= mask - 1)
		count++;
	return count;
}

// Whether the speakers of `mask`, one a channel, have each a place of their
// own in Vorbis's order for that many channels (2 to 8).
inline bool layout_mask_fits(uint32_t mask, int channels)
{
	for (int vorbis = 0; vorbis < channels; vorbis++)
		if (layout_bit_count(mask & layout_vorbis_speakers[channels][vorbis]) != 1)
			return false;
	return true;
}

// The checks that every format passes, and the frame size.
inline enum outcome layout_counts(uint32_t channels, uint32_t rate, struct sample_layout *layout)
{
	if (channels == 0 || rate == 0)
		return REFUSED_NO_CHANNELS;
	if (channels > (uint32_t)layout_max_channels)
		return REFUSED_CHANNELS;
	layout->channels = (int)channels;
	layout->rate = rate;
	layout->frame_bytes = layout->sample_bytes * channels;
	return ENCODABLE;
}

// A channel mask that names one speaker a channel stands for the frame's
// order, and must fit Vorbis's; one that names another count (0 included)
// leaves the default order.
inline enum outcome layout_channel_mask(uint32_t mask, struct sample_layout *layout)
{
	if (layout->channels < 2 || layout->channels > 8 || layout_bit_count(mask) != layout->channels)
		return ENCODABLE;
	if (!layout_mask_fits(mask, layout->channels))
		return REFUSED_CHANNEL_MASK;
	layout->channel_mask = mask;
	return ENCODABLE;
}

// Signed integer samples of `bytes` bytes in the given byte order.
inline enum sample_type layout_integer(size_t bytes, bool big_endian)
{
	switch (bytes) {
	case 1: return SAMPLE_S8;
	case 2: return big_endian ? SAMPLE_S16BE : SAMPLE_S16;
	case 3: return big_endian ? SAMPLE_S24BE : SAMPLE_S24;
	default: return big_endian ? SAMPLE_S32BE : SAMPLE_S32;
	}
}

// The layout of the samples that `sound` states, or why they cannot be
// encoded. Integers come in 1 to 32 bits, unsigned in 1 to 8, float in 32
// or 64, G.711 in 8; a stated frame size must be the one these make.
inline enum outcome layout_of(const struct sound_format *sound, struct sample_layout *layout)
{
	*layout = layout_default;
	unsigned bits = sound->bits;
	switch (sound->coding) {
	case CODING_SIGNED:
		if (bits < 1 || bits > 32)
			return REFUSED_SIZE;
		layout->sample_bytes = (bits + 7) / 8;
		layout->type = layout_integer(layout->sample_bytes, sound->big_endian);
		break;
	case CODING_UNSIGNED:
		if (bits < 1 || bits > 8)
			return REFUSED_SIZE;
		layout->sample_bytes = 1;
		layout->type = SAMPLE_U8;
		break;
	case CODING_FLOAT:
		if (bits != 32 && bits != 64)
			return REFUSED_SIZE;
		layout->sample_bytes = bits / 8;
		layout->type = bits == 32 ? (sound->big_endian ? SAMPLE_F32BE : SAMPLE_F32)
		                          : (sound->big_endian ? SAMPLE_F64BE : SAMPLE_F64);
		break;
	case CODING_ALAW:
	case CODING_MULAW:
		if (bits != 8)
			return REFUSED_SIZE;
		layout->sample_bytes = 1;
		layout->type = sound->coding == CODING_ALAW ? SAMPLE_ALAW : SAMPLE_MULAW;
		break;
	case CODING_COMPRESSED:
		return sound->compression != NULL ? REFUSED_COMPRESSED : REFUSED_FORMAT;
	}
	enum outcome refusal = layout_counts(sound->channels, sound->rate, layout);
	if (refusal != ENCODABLE)
		return refusal;
	if (sound->frame_bytes != 0 && sound->frame_bytes != layout->frame_bytes)
		return REFUSED_BLOCK_ALIGN;
	return layout_channel_mask(sound->channel_mask, layout);
}

// The Vorbis channel that WAV channel `wav` of `channels` goes to. WAV
// orders channels front left, front right, centre, LFE, back, side; Vorbis I
// fixes its own order for 3 to 8 channels (centre between the fronts, LFE
// last). Beyond 8 the order is the application's: kept.
inline int layout_vorbis_channel(int channels, int wav)
{
	static const unsigned char to_vorbis[9][8] = {
	    {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4},
	    {0, 2, 1, 6, 5, 3, 4}, {0, 2, 1, 7, 5, 6, 3, 4},
	};
	return channels <= 8 ? to_vorbis[channels][wav] : wav;
}

// The same for the layout's channel mask, when it has one: channels come
// in the order of their speakers' bits.
inline int layout_channel(const struct sample_layout *layout, int wav)
{
	uint32_t bit = layout->channel_mask;
	if (bit == 0)
		return layout_vorbis_channel(layout->channels, wav);
	for (int lower = 0; lower < wav; lower++)
		bit &= bit - 1;
	bit &= ~bit + 1;
	for (int vorbis = 0; vorbis < layout->channels; vorbis++)
		if (layout_vorbis_speakers[layout->channels][vorbis] & bit)
			return vorbis;
	return wav; // not reached: layout_mask_fits holds
}

#endif
