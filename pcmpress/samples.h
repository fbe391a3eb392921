// SPDX-License-Identifier: ISC
// The samples of a WAV file as the encoder takes them: which formats can be
// encoded (and the one message for each that cannot), and the conversion of
// a run of frames, whatever the host's byte order, into the encoder's float
// arrays with the channels put in Vorbis order.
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
};

struct sample_layout {
	enum sample_type type;
	int channels;
	uint32_t rate;
	size_t sample_bytes;
	size_t frame_bytes;
};

// Input without a "fmt " chunk: 16-bit stereo at 44,100 Hz.
const struct sample_layout samples_default = {SAMPLE_S16, 2, 44100, 2, 4};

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
};

// The layout of the samples that the walk in `header` found, or why they
// cannot be encoded. Integer PCM comes in
// containers of 1 to 4 bytes, float in 4 or 8, G.711 in 1; EXTENSIBLE
// names one of these four codes in its subformat.
inline enum samples_refusal samples_layout(const struct header_state *header, struct sample_layout *layout)
{
	*layout = samples_default;
	if (!header->format_seen)
		return SAMPLES_ENCODABLE;
	const struct wav_format *format = &header->format;
	unsigned code = format->tag, bits = format->bits;
	if (format->read < 16)
		return SAMPLES_UNSUPPORTED_FORMAT;
	if (code == 0xfffe) {
		if (format->read < 40 || !format->subformat_guid_ok)
			return SAMPLES_UNSUPPORTED_FORMAT;
		code = format->subformat;
		if (bits % 8 != 0 || format->valid_bits > bits)
			return SAMPLES_UNSUPPORTED_SIZE;
	}
	switch (code) {
	case 1:
		if (bits < 1 || bits > 32)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = (bits + 7) / 8;
		layout->type = layout->sample_bytes == 1 ? SAMPLE_U8 : layout->sample_bytes == 2 ? SAMPLE_S16
		               : layout->sample_bytes == 3 ? SAMPLE_S24 : SAMPLE_S32;
		break;
	case 3:
		if (bits != 32 && bits != 64)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = bits / 8;
		layout->type = bits == 32 ? SAMPLE_F32 : SAMPLE_F64;
		break;
	case 6:
	case 7:
		if (bits != 8)
			return SAMPLES_UNSUPPORTED_SIZE;
		layout->sample_bytes = 1;
		layout->type = code == 6 ? SAMPLE_ALAW : SAMPLE_MULAW;
		break;
	default:
		return SAMPLES_UNSUPPORTED_FORMAT;
	}
	if (format->channels == 0 || format->rate == 0)
		return SAMPLES_NO_CHANNELS_OR_RATE;
	if (format->channels > samples_max_channels)
		return SAMPLES_TOO_MANY_CHANNELS;
	layout->channels = format->channels;
	layout->rate = format->rate;
	layout->frame_bytes = layout->sample_bytes * format->channels;
	if (format->block_align != layout->frame_bytes)
		return SAMPLES_BAD_BLOCK_ALIGN;
	return SAMPLES_ENCODABLE;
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

// One channel at a time, so that each loop is a load, a conversion and a
// store: 16-bit stereo costs what the plain loop of two samples a frame does.
template <float (*sample)(const unsigned char *)>
void samples_convert_as(const struct sample_layout *layout, const unsigned char *bytes, long frames,
                        float **buffer)
{
	for (int wav = 0; wav < layout->channels; wav++) {
		float *out = buffer[samples_vorbis_channel(layout->channels, wav)];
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
	}
}

#endif
