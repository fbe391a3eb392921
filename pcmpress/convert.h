// SPDX-License-Identifier: ISC
// The conversion of a run of frames, in any sample type and whatever the
// host's byte order, into the encoder's float arrays, each channel put in
// its place in Vorbis's order.
#ifndef PCMPRESS_CONVERT_H
#define PCMPRESS_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "layout.h"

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

// One sample from its bytes, in the byte order given, as a float in -1..1.
inline float samples_u8(const unsigned char *in)
{
	return (float)(in[0] - 128) * 0x1p-7f;
}

inline float samples_s8(const unsigned char *in)
{
	return (float)((in[0] ^ 0x80) - 0x80) * 0x1p-7f;
}

template <bool big_endian>
float samples_s16(const unsigned char *in)
{
	return (float)((int)(load16(in, big_endian) ^ 0x8000) - 0x8000) * 0x1p-15f;
}

template <bool big_endian>
float samples_s24(const unsigned char *in)
{
	return (float)((int)(load24(in, big_endian) ^ 0x800000) - 0x800000) * 0x1p-23f;
}

template <bool big_endian>
float samples_s32(const unsigned char *in)
{
	int64_t value = (int64_t)(load32(in, big_endian) ^ 0x80000000u) - INT64_C(0x80000000);
	return (float)value * 0x1p-31f;
}

template <bool big_endian>
float samples_f32(const unsigned char *in)
{
	uint32_t bits = load32(in, big_endian);
	float value;
	memcpy(&value, &bits, sizeof value);
	return value >= -1.0f && value <= 1.0f ? value : samples_clip(value);
}

template <bool big_endian>
float samples_f64(const unsigned char *in)
{
	uint64_t bits = load64(in, big_endian);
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
		float *out = buffer[layout_channel(layout, wav)];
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
	case SAMPLE_S16: samples_convert_as<samples_s16<false>>(layout, bytes, frames, buffer); break;
	case SAMPLE_S24: samples_convert_as<samples_s24<false>>(layout, bytes, frames, buffer); break;
	case SAMPLE_S32: samples_convert_as<samples_s32<false>>(layout, bytes, frames, buffer); break;
	case SAMPLE_F32: samples_convert_as<samples_f32<false>>(layout, bytes, frames, buffer); break;
	case SAMPLE_F64: samples_convert_as<samples_f64<false>>(layout, bytes, frames, buffer); break;
	case SAMPLE_ALAW: samples_convert_as<samples_a>(layout, bytes, frames, buffer); break;
	case SAMPLE_MULAW: samples_convert_as<samples_mu>(layout, bytes, frames, buffer); break;
	case SAMPLE_S8: samples_convert_as<samples_s8>(layout, bytes, frames, buffer); break;
	case SAMPLE_S16BE: samples_convert_as<samples_s16<true>>(layout, bytes, frames, buffer); break;
	case SAMPLE_S24BE: samples_convert_as<samples_s24<true>>(layout, bytes, frames, buffer); break;
	case SAMPLE_S32BE: samples_convert_as<samples_s32<true>>(layout, bytes, frames, buffer); break;
	case SAMPLE_F32BE: samples_convert_as<samples_f32<true>>(layout, bytes, frames, buffer); break;
	case SAMPLE_F64BE: samples_convert_as<samples_f64<true>>(layout, bytes, frames, buffer); break;
	}
}

#endif
