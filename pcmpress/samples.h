// SPDX-License-Identifier: ISC
// The samples of a WAV, AIFF, CAF or AU file as the encoder takes them:
// which formats can be encoded (and the one message for each that cannot),
// and the conversion of a run of frames, whatever the host's byte order,
// into the encoder's float arrays with the channels put in Vorbis order.
#ifndef PCMPRESS_SAMPLES_H
#define PCMPRESS_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "header.h"

enum sample_type {
	SAMPLE_U8,    // unsigned, 128 is silence
	SAMPLE_S16,   // signed integers, two's complement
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
const struct sample_layout samples_default = {SAMPLE_S16, 2, 44100, 2, 4, 0};

// Vorbis I carries at most 255 channels; so a frame is at most 2,040 bytes.
const int samples_max_channels = 255;

// Why a format cannot be encoded; pcmpress says it in one line each.
enum samples_refusal {
	SAMPLES_ENCODABLE = 0,
	SAMPLES_UNSUPPORTED_FORMAT, // not integer PCM, float, A-law or mu-law; a fmt too short to say
	SAMPLES_UNSUPPORTED_SIZE,   // bits per sample that the format does not come in
	SAMPLES_NO_CHANNELS_OR_RATE,
	SAMPLES_TOO_MANY_CHANNELS,
	SAMPLES_BAD_BLOCK_ALIGN,    // not the channel count times the bytes of a sample
	SAMPLES_CHANNEL_MASK,       // speakers that Vorbis's order for the count has no place for
	SAMPLES_NO_FORMAT,          // a container other than RIFF WAVE without its format chunk
};

// Signed integer samples of `bytes` bytes in the given byte order.
inline enum sample_type samples_integer(size_t bytes, bool big_endian)
{
	switch (bytes) {
	case 1: return SAMPLE_S8;
	case 2: return big_endian ? SAMPLE_S16BE : SAMPLE_S16;
	case 3: return big_endian ? SAMPLE_S24BE : SAMPLE_S24;
	default: return big_endian ? SAMPLE_S32BE : SAMPLE_S32;
	}
}

// Vorbis I's speakers for 2 to 8 channels, in its order, as WAV speaker
// mask bits (0x1 front left, 0x2 front right, 0x4 centre, 0x8 LFE, 0x10 and
// 0x20 back, 0x100 back centre, 0x200 and 0x400 side). A rear pair takes
// WAV's back or side pair, and so does the side pair of 7 channels.
const uint32_t samples_vorbis_speakers[9][8] = {
    {}, {},
    {0x1, 0x2},
    {0x1, 0x4, 0x2},
    {0x1, 0x2, 0x210, 0x420},
    {0x1, 0x4, 0x2, 0x210, 0x420},
    {0x1, 0x4, 0x2, 0x210, 0x420, 0x8},
    {0x1, 0x4, 0x2, 0x210, 0x420, 0x100, 0x8},
    {0x1, 0x4, 0x2, 0x200, 0x400, 0x10, 0x20, 0x8},
};

inline int samples_bit_count(uint32_t mask)
{
	int count = 0;
	for (; mask != 0; mask &= mask - 1)
		count++;
	return count;
}

// Whether the speakers of `mask`, one a channel, have each a place of their
// own in Vorbis's order for that many channels (2 to 8).
inline bool samples_mask_fits(uint32_t mask, int channels)
{
	for (int vorbis = 0; vorbis < channels; vorbis++)
		if (samples_bit_count(mask & samples_vorbis_speakers[channels][vorbis]) != 1)
			return false;
	return true;
}

// The checks that every container's format passes, and the frame size.
inline enum samples_refusal samples_counts(uint32_t channels, uint32_t rate, struct sample_layout *layout)
{
	if (channels == 0 || rate == 0)
		return SAMPLES_NO_CHANNELS_OR_RATE;
	if (channels > (uint32_t)samples_max_channels)
		return SAMPLES_TOO_MANY_CHANNELS;
	layout->channels = (int)channels;
	layout->rate = rate;
	layout->frame_bytes = layout->sample_bytes * channels;
	return SAMPLES_ENCODABLE;
}

// A channel mask that names one speaker a channel stands for the frame's
// order, and must fit Vorbis's; one that names another count (0 included)
// leaves the default order.
inline enum samples_refusal samples_channel_mask(uint32_t mask, struct sample_layout *layout)
{
	if (layout->channels < 2 || layout->channels > 8 || samples_bit_count(mask) != layout->channels)
		return SAMPLES_ENCODABLE;
	if (!samples_mask_fits(mask, layout->channels))
		return SAMPLES_CHANNEL_MASK;
	layout->channel_mask = mask;
	return SAMPLES_ENCODABLE;
}

// The layout of AIFF's, CAF's or AU's format fields, and of WAV's once
// read as the same fields.
inline enum samples_refusal samples_sound_layout(const struct sound_format *sound, struct sample_layout *layout)
{
	unsigned bits = sound->bits;
	switch (sound->coding) {
	case CODING_SIGNED:
		if (bits < 1 || bits > 32)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = (bits + 7) / 8;
		layout->type = samples_integer(layout->sample_bytes, sound->big_endian);
		break;
	case CODING_UNSIGNED:
		if (bits < 1 || bits > 8)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = 1;
		layout->type = SAMPLE_U8;
		break;
	case CODING_FLOAT:
		if (bits != 32 && bits != 64)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = bits / 8;
		layout->type = bits == 32 ? (sound->big_endian ? SAMPLE_F32BE : SAMPLE_F32)
		                          : (sound->big_endian ? SAMPLE_F64BE : SAMPLE_F64);
		break;
	case CODING_ALAW:
	case CODING_MULAW:
		if (bits != 8)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = 1;
		layout->type = sound->coding == CODING_ALAW ? SAMPLE_ALAW : SAMPLE_MULAW;
		break;
	case CODING_COMPRESSED:
		return SAMPLES_UNSUPPORTED_FORMAT;
	}
	enum samples_refusal refusal = samples_counts(sound->channels, sound->rate, layout);
	if (refusal != SAMPLES_ENCODABLE)
		return refusal;
	if (sound->frame_bytes != 0 && sound->frame_bytes != layout->frame_bytes)
		return SAMPLES_BAD_BLOCK_ALIGN;
	return SAMPLES_ENCODABLE;
}

// The layout of a WAV, RIFX or Wave64 "fmt " chunk. Integer PCM comes in
// containers of 1 to 4 bytes (unsigned in 1), float in 4 or 8, G.711 in 1;
// EXTENSIBLE names one of these four codes in its subformat, Ambisonic
// B-format one of the first two. A block alignment of 0, which some old
// tools wrote, is the one the other fields make. EXTENSIBLE's channel
// mask follows samples_channel_mask.
inline enum samples_refusal samples_wav_layout(const struct header_state *header, struct sample_layout *layout)
{
	const struct wav_format *format = &header->format;
	unsigned code = format->tag, bits = format->bits;
	if (format->read < 16)
		return SAMPLES_UNSUPPORTED_FORMAT;
	if (code == 0xfffe) {
		if (format->read < 40 || !(format->subformat_guid_ok || format->subformat_ambisonic))
			return SAMPLES_UNSUPPORTED_FORMAT;
		code = format->subformat;
		if (format->subformat_ambisonic && code != 1 && code != 3)
			return SAMPLES_UNSUPPORTED_FORMAT;
		if (bits % 8 != 0 || format->valid_bits > bits)
			return SAMPLES_UNSUPPORTED_SIZE;
	}
	struct sound_format sound = {};
	switch (code) {
	case 1: sound.coding = bits <= 8 ? CODING_UNSIGNED : CODING_SIGNED; break;
	case 3: sound.coding = CODING_FLOAT; break;
	case 6: sound.coding = CODING_ALAW; break;
	case 7: sound.coding = CODING_MULAW; break;
	default: return SAMPLES_UNSUPPORTED_FORMAT;
	}
	sound.big_endian = header->container == CONTAINER_RIFX;
	sound.channels = format->channels;
	sound.rate = format->rate;
	sound.bits = bits;
	sound.frame_bytes = format->block_align;
	enum samples_refusal refusal = samples_sound_layout(&sound, layout);
	if (refusal != SAMPLES_ENCODABLE || format->tag != 0xfffe)
		return refusal;
	return samples_channel_mask(format->channel_mask, layout);
}

// The layout of the samples that the walk in `header` found, or why they
// cannot be encoded. A RIFF WAVE file without a "fmt " chunk before its
// "data", like bare samples, is 16-bit stereo at 44,100 Hz; any other
// container without its format chunk is refused.
inline enum samples_refusal samples_layout(const struct header_state *header, struct sample_layout *layout)
{
	*layout = samples_default;
	enum header_container container = header->container;
	if (!header->format_seen)
		return container == CONTAINER_BARE || container == CONTAINER_WAV ? SAMPLES_ENCODABLE : SAMPLES_NO_FORMAT;
	if (container == CONTAINER_AIFF || container == CONTAINER_AIFC || container == CONTAINER_CAF ||
	    container == CONTAINER_AU)
		return samples_sound_layout(&header->sound, layout);
	return samples_wav_layout(header, layout);
}

// The Vorbis channel that WAV channel `wav` of `channels` goes to. WAV
// orders channels front left, front right, centre, LFE, back, side; Vorbis I
// fixes its own order for 3 to 8 channels (centre between the fronts, LFE
// last). Beyond 8 the order is the application's: kept.
inline int samples_vorbis_channel(int channels, int wav)
{
	static const unsigned char to_vorbis[9][8] = {
	    {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4},
	    {0, 2, 1, 6, 5, 3, 4}, {0, 2, 1, 7, 5, 6, 3, 4},
	};
	return channels <= 8 ? to_vorbis[channels][wav] : wav;
}

// The same for the layout's channel mask, when it has one: channels come
// in the order of their speakers' bits.
inline int samples_layout_channel(const struct sample_layout *layout, int wav)
{
	uint32_t bit = layout->channel_mask;
	if (bit == 0)
		return samples_vorbis_channel(layout->channels, wav);
	for (int lower = 0; lower < wav; lower++)
		bit &= bit - 1;
	bit &= ~bit + 1;
	for (int vorbis = 0; vorbis < layout->channels; vorbis++)
		if (samples_vorbis_speakers[layout->channels][vorbis] & bit)
			return vorbis;
	return wav; // not reached: samples_mask_fits holds
}

// G.711 A-law and mu-law codes as 16-bit linear values.
inline int samples_alaw(unsigned char code)
{
	int bits = code ^ 0x55, exponent = bits >> 4 & 7, mantissa = bits & 15;
	int magnitude = exponent == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 0x108) << (exponent - 1);
	return bits & 0x80 ? magnitude : -magnitude;
}

inline int samples_mulaw(unsigned char code)
{
	int bits = ~code & 0xff, exponent = bits >> 4 & 7, mantissa = bits & 15;
	int magnitude = ((mantissa * 8 + 0x84) << exponent) - 0x84;
	return bits & 0x80 ? -magnitude : magnitude;
}

// A float sample kept within full scale: Vorbis codes any level, but the
// encoder's analysis is not made for infinities and NaNs. NaN becomes 0.
inline float samples_clip(double value)
{
	if (value >= -1.0 && value <= 1.0)
		return (float)value;
	return value > 1.0 ? 1.0f : value < -1.0 ? -1.0f : 0.0f;
}

// One sample from its little-endian bytes, as a float in -1..1.
inline float samples_u8(const unsigned char *in)
{
	return (float)(in[0] - 128) * 0x1p-7f;
}

inline float samples_s16(const unsigned char *in)
{
	return (float)(((in[0] | in[1] << 8) ^ 0x8000) - 0x8000) * 0x1p-15f;
}

inline float samples_s24(const unsigned char *in)
{
	return (float)(((in[0] | in[1] << 8 | in[2] << 16) ^ 0x800000) - 0x800000) * 0x1p-23f;
}

// Four bytes, least significant first: compilers make one load of this on
// a little-endian host, a load and a byte swap on a big-endian one.
inline uint32_t samples_le32(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
}

inline float samples_s32(const unsigned char *in)
{
	int64_t value = (int64_t)(samples_le32(in) ^ 0x80000000u) - INT64_C(0x80000000);
	return (float)value * 0x1p-31f;
}

inline float samples_f32(const unsigned char *in)
{
	uint32_t bits = samples_le32(in);
	float value;
	memcpy(&value, &bits, sizeof value);
	return value >= -1.0f && value <= 1.0f ? value : samples_clip(value);
}

inline float samples_f64(const unsigned char *in)
{
	uint64_t bits = (uint64_t)samples_le32(in + 4) << 32 | samples_le32(in);
	double value;
	memcpy(&value, &bits, sizeof value);
	return samples_clip(value);
}

inline float samples_a(const unsigned char *in)
{
	return (float)samples_alaw(in[0]) * 0x1p-15f;
}

inline float samples_mu(const unsigned char *in)
{
	return (float)samples_mulaw(in[0]) * 0x1p-15f;
}

// The same from big-endian bytes, and signed bytes.
inline float samples_s8(const unsigned char *in)
{
	return (float)((in[0] ^ 0x80) - 0x80) * 0x1p-7f;
}

inline float samples_s16be(const unsigned char *in)
{
	return (float)(((in[0] << 8 | in[1]) ^ 0x8000) - 0x8000) * 0x1p-15f;
}

inline float samples_s24be(const unsigned char *in)
{
	return (float)(((in[0] << 16 | in[1] << 8 | in[2]) ^ 0x800000) - 0x800000) * 0x1p-23f;
}

// Four bytes, most significant first: one load and a byte swap on a
// little-endian host.
inline uint32_t samples_be32(const unsigned char *in)
{
	return (uint32_t)in[0] << 24 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 8 | (uint32_t)in[3];
}

inline float samples_s32be(const unsigned char *in)
{
	int64_t value = (int64_t)(samples_be32(in) ^ 0x80000000u) - INT64_C(0x80000000);
	return (float)value * 0x1p-31f;
}

inline float samples_f32be(const unsigned char *in)
{
	uint32_t bits = samples_be32(in);
	float value;
	memcpy(&value, &bits, sizeof value);
	return value >= -1.0f && value <= 1.0f ? value : samples_clip(value);
}

inline float samples_f64be(const unsigned char *in)
{
	uint64_t bits = (uint64_t)samples_be32(in) << 32 | samples_be32(in + 4);
	double value;
	memcpy(&value, &bits, sizeof value);
	return samples_clip(value);
}

// One channel at a time, so that each loop is a load, a conversion and a
// store: 16-bit stereo costs what the plain loop of two samples a frame does.
template <float (*sample)(const unsigned char *)>
void samples_convert_as(const struct sample_layout *layout, const unsigned char *bytes, long frames,
                        float **buffer)
{
	for (int wav = 0; wav < layout->channels; wav++) {
		float *out = buffer[samples_layout_channel(layout, wav)];
		const unsigned char *in = bytes + wav * layout->sample_bytes;
		for (long i = 0; i < frames; i++, in += layout->frame_bytes)
			out[i] = sample(in);
	}
}

// Converts `frames` whole frames at `bytes` into `buffer`, the encoder's
// arrays indexed by Vorbis channel.
inline void samples_convert(const struct sample_layout *layout, const unsigned char *bytes, long frames,
                            float **buffer)
{
	switch (layout->type) {
	case SAMPLE_U8: samples_convert_as<samples_u8>(layout, bytes, frames, buffer); break;
	case SAMPLE_S16: samples_convert_as<samples_s16>(layout, bytes, frames, buffer); break;
	case SAMPLE_S24: samples_convert_as<samples_s24>(layout, bytes, frames, buffer); break;
	case SAMPLE_S32: samples_convert_as<samples_s32>(layout, bytes, frames, buffer); break;
	case SAMPLE_F32: samples_convert_as<samples_f32>(layout, bytes, frames, buffer); break;
	case SAMPLE_F64: samples_convert_as<samples_f64>(layout, bytes, frames, buffer); break;
	case SAMPLE_ALAW: samples_convert_as<samples_a>(layout, bytes, frames, buffer); break;
	case SAMPLE_MULAW: samples_convert_as<samples_mu>(layout, bytes, frames, buffer); break;
	case SAMPLE_S8: samples_convert_as<samples_s8>(layout, bytes, frames, buffer); break;
	case SAMPLE_S16BE: samples_convert_as<samples_s16be>(layout, bytes, frames, buffer); break;
	case SAMPLE_S24BE: samples_convert_as<samples_s24be>(layout, bytes, frames, buffer); break;
	case SAMPLE_S32BE: samples_convert_as<samples_s32be>(layout, bytes, frames, buffer); break;
	case SAMPLE_F32BE: samples_convert_as<samples_f32be>(layout, bytes, frames, buffer); break;
	case SAMPLE_F64BE: samples_convert_as<samples_f64be>(layout, bytes, frames, buffer); break;
	}
}

#endif
