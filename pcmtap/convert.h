// Float-to-16-bit conversion of decoded Vorbis samples.
#ifndef PCMTAP_CONVERT_H
#define PCMTAP_CONVERT_H

#include <cstdint>

// Converts one decoded sample to a 16-bit value.
// The product with 32767 is exact in double precision; it is truncated toward
// zero and then clamped to -32768..32767. *clipped is set to 1 when the
// truncated value lay outside that range and left alone otherwise.
// A NaN yields 0 and does not count as clipped; infinities clamp and clip.
inline int16_t convert_sample(float sample, int *clipped)
{
	double product = (double)sample * 32767.0;
	if (product >= 32768.0) {
		*clipped = 1;
		return 32767;
	}
	if (product <= -32769.0) {
		*clipped = 1;
		return -32768;
	}
	if (product != product)
		return 0;
	return (int16_t)(int)product;
}

// Stores a 16-bit sample so that its bytes in memory are little-endian
// whatever the host's byte order.
inline int16_t to_little_endian(int16_t value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	uint16_t bits = (uint16_t)value;
	return (int16_t)(uint16_t)((bits >> 8) | (bits << 8));
#else
	return value;
#endif
}

// Converts `frames` frames of `channels` channel arrays into `out`, the
// sample of channel c in frame j landing at index j * channels + c, each in
// little-endian byte order. Returns 1 if any sample was clamped, else 0.
inline int convert_chunk(float *const *pcm, int channels, int frames, int16_t *out)
{
	int clipped = 0;
	for (int c = 0; c < channels; c++) {
		const float *mono = pcm[c];
		int16_t *dest = out + c;
		for (int j = 0; j < frames; j++)
			dest[j * channels] = to_little_endian(convert_sample(mono[j], &clipped));
	}
	return clipped;
}

#endif
