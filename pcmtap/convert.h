// SPDX-License-Identifier: ISC
// Float-to-16-bit conversion of decoded Vorbis samples.
#ifndef PCMTAP_CONVERT_H
#define PCMTAP_CONVERT_H

#include <cstdint>

// Vector paths: x86-64 (SSE2 always, AVX2 when the processor has it) and
// little-endian AArch64 (AdvSIMD, which every such processor has). i386 has
// no SSE2 in its baseline and takes the rule below, as other hosts do.
#if defined(__x86_64__) && defined(__GNUC__)
#include <cmath>
#include <immintrin.h>
#define CONVERT_HAVE_X86 1
#define CONVERT_HAVE_VECTOR 1
#elif defined(__aarch64__) && defined(__GNUC__) && defined(__ARM_NEON) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define CONVERT_HAVE_NEON 1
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

#ifdef CONVERT_HAVE_X86

// The x86 paths convert 8 samples of one channel at a time: the exact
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

// How 8 converted samples of one channel, or of each of two channels
// interleaved, reach memory.
struct ConvertSse2Stores {
	typedef __m128i Block;

	static void store(int16_t *into, __m128i block)
	{
		_mm_storeu_si128((__m128i *)into, block);
	}

	static void store_pair(int16_t *into, __m128i left, __m128i right)
	{
		_mm_storeu_si128((__m128i *)into, _mm_unpacklo_epi16(left, right));
		_mm_storeu_si128((__m128i *)(into + 8), _mm_unpackhi_epi16(left, right));
	}
};

// AVX2: the extremes are kept as maxima of the bit patterns. Read as signed
// integers, positive floats order like their values; read as unsigned,
// negative floats order like their magnitudes; NaNs lie above the
// infinities either way. 0x47800000 is 65536.0.
struct ConvertAvx2 : ConvertSse2Stores {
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
struct ConvertSse2 : ConvertSse2Stores {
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

#endif

#ifdef CONVERT_HAVE_NEON

// AdvSIMD expresses the rule whole: the exact product in double precision,
// truncated toward zero to 64 bits (FCVTZS saturates and gives 0 for NaN),
// then narrowed to 32 and to 16 bits with signed saturation, which clamps
// both ends. A sample clips exactly when its truncated product lies outside
// the 16-bit range, so running extremes of the 32-bit values give the flag;
// no chunk is ever done again.
struct ConvertNeon {
	typedef int16x8_t Block;
	int32x4_t highest, lowest;

	ConvertNeon()
	{
		highest = lowest = vdupq_n_s32(0);
	}

	int32x4_t convert4(float32x4_t samples)
	{
		float64x2_t scale = vdupq_n_f64(32767.0);
		int64x2_t low = vcvtq_s64_f64(vmulq_f64(vcvt_f64_f32(vget_low_f32(samples)), scale));
		int64x2_t high = vcvtq_s64_f64(vmulq_f64(vcvt_high_f64_f32(samples), scale));
		int32x4_t values = vqmovn_high_s64(vqmovn_s64(low), high);
		highest = vmaxq_s32(highest, values);
		lowest = vminq_s32(lowest, values);
		return values;
	}

	int16x8_t convert8(const float *source)
	{
		int32x4_t low = convert4(vld1q_f32(source));
		return vqmovn_high_s32(vqmovn_s32(low), convert4(vld1q_f32(source + 4)));
	}

	static void store(int16_t *into, int16x8_t block)
	{
		vst1q_s16(into, block);
	}

	static void store_pair(int16_t *into, int16x8_t left, int16x8_t right)
	{
		int16x8x2_t pair = {{left, right}};
		vst2q_s16(into, pair);
	}

	// 1 if a sample clips, else 0.
	int verdict()
	{
		return vmaxvq_s32(highest) > 32767 || vminvq_s32(lowest) < -32768;
	}
};

#endif

#ifdef CONVERT_HAVE_VECTOR

// convert_chunk on one of the kernels above, 8 frames at a time; the last
// frames % 8 frames go through the rule one by one. Results and flag are
// those of convert_chunk_scalar for every input. The vector paths exist on
// little-endian hosts only, where the stored bytes are already in order.
template <class Kernel>
inline int convert_chunk_vector(float *const *pcm, int channels, int frames, int16_t *out)
{
	Kernel kernel;
	int blocked = frames & ~7;
	int clipped = 0;

	if (channels == 1) {
		const float *mono = pcm[0];
		for (int j = 0; j < blocked; j += 8)
			Kernel::store(out + j, kernel.convert8(mono + j));
	} else if (channels == 2) {
		const float *left = pcm[0], *right = pcm[1];
		for (int j = 0; j < blocked; j += 8) {
			typename Kernel::Block l = kernel.convert8(left + j);
			typename Kernel::Block r = kernel.convert8(right + j);
			Kernel::store_pair(out + 2 * j, l, r);
		}
	} else {
		for (int c = 0; c < channels; c++) {
			const float *mono = pcm[c];
			for (int j = 0; j < blocked; j += 8) {
				int16_t values[8];
				Kernel::store(values, kernel.convert8(mono + j));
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

#endif

#ifdef CONVERT_HAVE_X86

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

#ifdef CONVERT_HAVE_NEON

__attribute__((flatten)) inline int
convert_chunk_neon(float *const *pcm, int channels, int frames, int16_t *out)
{
	return convert_chunk_vector<ConvertNeon>(pcm, channels, frames, out);
}

#endif

// Converts `frames` frames of `channels` channel arrays into `out`, the
// sample of channel c in frame j landing at index j * channels + c, each in
// little-endian byte order. Returns 1 if any sample was clamped, else 0.
inline int convert_chunk(float *const *pcm, int channels, int frames, int16_t *out)
{
#if defined(CONVERT_HAVE_X86)
	if (__builtin_cpu_supports("avx2"))
		return convert_chunk_avx2(pcm, channels, frames, out);
	return convert_chunk_sse2(pcm, channels, frames, out);
#elif defined(CONVERT_HAVE_NEON)
	return convert_chunk_neon(pcm, channels, frames, out);
#else
	return convert_chunk_scalar(pcm, channels, frames, out);
#endif
}

#endif
