// Float-to-16-bit conversion of decoded Vorbis samples.
#ifndef PCMTAP_CONVERT_H
#define PCMTAP_CONVERT_H

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CONVERT_HAVE_AVX2 1
#endif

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

// The rule, one sample at a time: the reference for the vector path below
// and the path on hosts without it. Same contract as convert_chunk.
inline int convert_chunk_scalar(float *const *pcm, int channels, int frames, int16_t *out)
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

#ifdef CONVERT_HAVE_AVX2

// Bit patterns of the smallest samples whose product truncates outside the
// 16-bit range: 1 + 257 * 2^-23 (product 32768.0039) and, negated,
// 1 + 513 * 2^-23 (product -32769.0039). Read as signed integers, positive
// floats order like their values; read as unsigned, negative floats order
// like their magnitudes, and NaNs lie above the infinities either way.
const int32_t convert_clip_above = 0x3f800101;
const uint32_t convert_clip_below = 0xbf800201u;
const int32_t convert_positive_infinity = 0x7f800000;
const uint32_t convert_negative_infinity = 0xff800000u;

// Converts the 8 samples at `source` into 8 16-bit values, folding their
// bit patterns into the running signed and unsigned maxima.
// Capping at 1.0 first keeps every product below 2^31; a product at or below
// -32768 truncates to -32768 or less (out-of-range values become INT32_MIN),
// and the signed saturation of the 32-to-16-bit pack clamps both ends. A NaN
// comes out as 32767: the caller redoes a chunk that held one.
__attribute__((target("avx2"), always_inline)) inline __m128i
convert_8_avx2(const float *source, __m256i *signedmax, __m256i *unsignedmax)
{
	__m256 samples = _mm256_loadu_ps(source);
	__m256i bits = _mm256_castps_si256(samples);
	*signedmax = _mm256_max_epi32(*signedmax, bits);
	*unsignedmax = _mm256_max_epu32(*unsignedmax, bits);
	samples = _mm256_min_ps(samples, _mm256_set1_ps(1.0f));
	__m256d scale = _mm256_set1_pd(32767.0);
	__m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(samples)), scale);
	__m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(samples, 1)), scale);
	return _mm_packs_epi32(_mm256_cvttpd_epi32(low), _mm256_cvttpd_epi32(high));
}

// convert_chunk with AVX2, 8 frames at a time; the last frames % 8 frames go
// through the rule one by one. Results and flag are those of
// convert_chunk_scalar for every input.
__attribute__((target("avx2"))) inline int
convert_chunk_avx2(float *const *pcm, int channels, int frames, int16_t *out)
{
	__m256i signedmax = _mm256_set1_epi32(INT32_MIN);
	__m256i unsignedmax = _mm256_setzero_si256();
	int blocked = frames & ~7;
	int clipped = 0;

	if (channels == 1) {
		const float *mono = pcm[0];
		for (int j = 0; j < blocked; j += 8)
			_mm_storeu_si128((__m128i *)(out + j),
			                 convert_8_avx2(mono + j, &signedmax, &unsignedmax));
	} else if (channels == 2) {
		const float *left = pcm[0], *right = pcm[1];
		for (int j = 0; j < blocked; j += 8) {
			__m128i l = convert_8_avx2(left + j, &signedmax, &unsignedmax);
			__m128i r = convert_8_avx2(right + j, &signedmax, &unsignedmax);
			_mm_storeu_si128((__m128i *)(out + 2 * j), _mm_unpacklo_epi16(l, r));
			_mm_storeu_si128((__m128i *)(out + 2 * j + 8), _mm_unpackhi_epi16(l, r));
		}
	} else {
		for (int c = 0; c < channels; c++) {
			const float *mono = pcm[c];
			for (int j = 0; j < blocked; j += 8) {
				int16_t values[8];
				_mm_storeu_si128((__m128i *)values,
				                 convert_8_avx2(mono + j, &signedmax, &unsignedmax));
				for (int k = 0; k < 8; k++)
					out[(j + k) * channels + c] = values[k];
			}
		}
	}
	for (int c = 0; c < channels; c++)
		for (int j = blocked; j < frames; j++)
			out[j * channels + c] = convert_sample(pcm[c][j], &clipped);

	int32_t signedlanes[8];
	uint32_t unsignedlanes[8];
	_mm256_storeu_si256((__m256i *)signedlanes, signedmax);
	_mm256_storeu_si256((__m256i *)unsignedlanes, unsignedmax);
	for (int k = 0; k < 8; k++) {
		if (signedlanes[k] > convert_positive_infinity ||
		    unsignedlanes[k] > convert_negative_infinity)
			return convert_chunk_scalar(pcm, channels, frames, out);
		if (signedlanes[k] >= convert_clip_above || unsignedlanes[k] >= convert_clip_below)
			clipped = 1;
	}
	return clipped;
}

#endif

// Converts `frames` frames of `channels` channel arrays into `out`, the
// sample of channel c in frame j landing at index j * channels + c, each in
// little-endian byte order. Returns 1 if any sample was clamped, else 0.
inline int convert_chunk(float *const *pcm, int channels, int frames, int16_t *out)
{
#ifdef CONVERT_HAVE_AVX2
	if (__builtin_cpu_supports("avx2"))
		return convert_chunk_avx2(pcm, channels, frames, out);
#endif
	return convert_chunk_scalar(pcm, channels, frames, out);
}

#endif
