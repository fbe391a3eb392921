// Float-to-16-bit conversion of decoded Vorbis samples.
#ifndef PCMTAP_CONVERT_H
#define PCMTAP_CONVERT_H

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cmath>
#include <immintrin.h>
#define CONVERT_HAVE_VECTOR 1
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

// The rule, one sample at a time: the reference for the vector paths below
// and the path on hosts without them. Same contract as convert_chunk.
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

#ifdef CONVERT_HAVE_VECTOR

// The vector paths convert 8 samples of one channel at a time: the exact
// product in double precision, truncated to 32 bits (a product below -2^31
// becomes INT32_MIN), then packed to 16 bits with signed saturation, which
// clamps both ends. That matches the rule for every sample but NaN and those
// from 65538 up, whose product passes 2^31. The kernels fold the samples
// into running extremes, from which the clip flag is read once per chunk;
// a chunk that holds a NaN or a sample of 65536 or more, which only a
// damaged or hostile stream decodes to, is done again by the rule.

// The smallest samples whose product truncates outside the 16-bit range:
// 1 + 257 * 2^-23 (product 32768.0039) and, negated, 1 + 513 * 2^-23
// (product -32769.0039). Their bit patterns are 0x3f800101 and 0xbf800201.
const float convert_clip_above = 0x1.000202p+0f;
const float convert_clip_below = -0x1.000402p+0f;

// AVX2: the extremes are kept as maxima of the bit patterns. Read as signed
// integers, positive floats order like their values; read as unsigned,
// negative floats order like their magnitudes; NaNs lie above the
// infinities either way. 0x47800000 is 65536.0.
struct ConvertAvx2 {
	__m256i signedmax, unsignedmax;

	__attribute__((target("avx2"))) ConvertAvx2()
	{
		signedmax = _mm256_set1_epi32(INT32_MIN);
		unsignedmax = _mm256_setzero_si256();
	}

	__attribute__((target("avx2"))) __m128i convert8(const float *source)
	{
		__m256 samples = _mm256_loadu_ps(source);
		__m256i bits = _mm256_castps_si256(samples);
		signedmax = _mm256_max_epi32(signedmax, bits);
		unsignedmax = _mm256_max_epu32(unsignedmax, bits);
		__m256d scale = _mm256_set1_pd(32767.0);
		__m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(samples)), scale);
		__m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(samples, 1)), scale);
		return _mm_packs_epi32(_mm256_cvttpd_epi32(low), _mm256_cvttpd_epi32(high));
	}

	// -1 if the chunk must be done again, else 1 if a sample clips, else 0.
	__attribute__((target("avx2"))) int verdict()
	{
		int32_t signedlanes[8];
		uint32_t unsignedlanes[8];
		_mm256_storeu_si256((__m256i *)signedlanes, signedmax);
		_mm256_storeu_si256((__m256i *)unsignedlanes, unsignedmax);
		int result = 0;
		for (int k = 0; k < 8; k++) {
			if (signedlanes[k] >= 0x47800000 || unsignedlanes[k] > 0xff800000u)
				return -1;
			if (signedlanes[k] >= 0x3f800101 || unsignedlanes[k] >= 0xbf800201u)
				result = 1;
		}
		return result;
	}
};

// SSE2, which every x86-64 processor has: the extremes are float maxima and
// minima. A NaN can slip past those, but not past a running sum, which it
// turns into NaN for good; an infinity makes the sum infinite or NaN too.
struct ConvertSse2 {
	__m128 highest, lowest, total;

	ConvertSse2()
	{
		highest = lowest = total = _mm_setzero_ps();
	}

	__m128i convert4(__m128 samples)
	{
		highest = _mm_max_ps(highest, samples);
		lowest = _mm_min_ps(lowest, samples);
		total = _mm_add_ps(total, samples);
		__m128d scale = _mm_set1_pd(32767.0);
		__m128d low = _mm_mul_pd(_mm_cvtps_pd(samples), scale);
		__m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(samples, samples)), scale);
		return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
	}

	__m128i convert8(const float *source)
	{
		__m128i low = convert4(_mm_loadu_ps(source));
		return _mm_packs_epi32(low, convert4(_mm_loadu_ps(source + 4)));
	}

	int verdict()
	{
		float high[4], low[4], sum[4];
		_mm_storeu_ps(high, highest);
		_mm_storeu_ps(low, lowest);
		_mm_storeu_ps(sum, total);
		int result = 0;
		for (int k = 0; k < 4; k++) {
			if (!std::isfinite(sum[k]) || high[k] >= 65536.0f)
				return -1;
			if (high[k] >= convert_clip_above || low[k] <= convert_clip_below)
				result = 1;
		}
		return result;
	}
};

// convert_chunk on one of the kernels above, 8 frames at a time; the last
// frames % 8 frames go through the rule one by one. Results and flag are
// those of convert_chunk_scalar for every input.
template <class Kernel>
inline int convert_chunk_vector(float *const *pcm, int channels, int frames, int16_t *out)
{
	Kernel kernel;
	int blocked = frames & ~7;
	int clipped = 0;

	if (channels == 1) {
		const float *mono = pcm[0];
		for (int j = 0; j < blocked; j += 8)
			_mm_storeu_si128((__m128i *)(out + j), kernel.convert8(mono + j));
	} else if (channels == 2) {
		const float *left = pcm[0], *right = pcm[1];
		for (int j = 0; j < blocked; j += 8) {
			__m128i l = kernel.convert8(left + j);
			__m128i r = kernel.convert8(right + j);
			_mm_storeu_si128((__m128i *)(out + 2 * j), _mm_unpacklo_epi16(l, r));
			_mm_storeu_si128((__m128i *)(out + 2 * j + 8), _mm_unpackhi_epi16(l, r));
		}
	} else {
		for (int c = 0; c < channels; c++) {
			const float *mono = pcm[c];
			for (int j = 0; j < blocked; j += 8) {
				int16_t values[8];
				_mm_storeu_si128((__m128i *)values, kernel.convert8(mono + j));
				for (int k = 0; k < 8; k++)
					out[(j + k) * channels + c] = values[k];
			}
		}
	}
	for (int c = 0; c < channels; c++)
		for (int j = blocked; j < frames; j++)
			out[j * channels + c] = convert_sample(pcm[c][j], &clipped);

	int verdict = kernel.verdict();
	if (verdict < 0)
		return convert_chunk_scalar(pcm, channels, frames, out);
	return clipped | verdict;
}

// The two instances; flatten folds the kernel into the loops, where it is
// compiled for the instance's instruction set.
__attribute__((target("avx2"), flatten)) inline int
convert_chunk_avx2(float *const *pcm, int channels, int frames, int16_t *out)
{
	return convert_chunk_vector<ConvertAvx2>(pcm, channels, frames, out);
}

__attribute__((flatten)) inline int
convert_chunk_sse2(float *const *pcm, int channels, int frames, int16_t *out)
{
	return convert_chunk_vector<ConvertSse2>(pcm, channels, frames, out);
}

#endif

// Converts `frames` frames of `channels` channel arrays into `out`, the
// sample of channel c in frame j landing at index j * channels + c, each in
// little-endian byte order. Returns 1 if any sample was clamped, else 0.
inline int convert_chunk(float *const *pcm, int channels, int frames, int16_t *out)
{
#ifdef CONVERT_HAVE_VECTOR
	if (__builtin_cpu_supports("avx2"))
		return convert_chunk_avx2(pcm, channels, frames, out);
	return convert_chunk_sse2(pcm, channels, frames, out);
#else
	return convert_chunk_scalar(pcm, channels, frames, out);
#endif
}

#endif
