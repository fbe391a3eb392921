// SPDX-License-Identifier: ISC
// The vector conversion path of pcmtap against the one-sample rule, over
// every float bit pattern near the clamping bounds and the truncation steps,
// a strided and a random sample of all 2^32 patterns, and the special values
// (zeros, denormals, infinities, NaNs), laid out as chunks of 1, 2, 3 and 8
// channels with frame counts on both sides of the vector width.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pcmtap/convert.h"

namespace {

// The rule, derived from the float's bits alone: the sample is m * 2^e with
// an integer m, its product with 32767 is m * 32767 * 2^e, and truncation
// toward zero is a right shift of that magnitude. NaN gives 0 unflagged.
int16_t rule_from_bits(uint32_t bits, int *clipped)
{
	bool negative = bits >> 31;
	uint32_t exponent = (bits >> 23) & 0xff;
	uint32_t fraction = bits & 0x7fffff;
	if (exponent == 0xff && fraction != 0)
		return 0;
	uint64_t magnitude;
	if (exponent == 0xff) {
		magnitude = UINT64_MAX;
	} else {
		uint64_t mantissa = exponent != 0 ? fraction | 0x800000 : fraction;
		int shift = (exponent != 0 ? (int)exponent : 1) - 127 - 23;
		uint64_t product = mantissa * 32767;
		if (shift >= 0)
			magnitude = UINT64_MAX; // at least 2^23 * 32767
		else
			magnitude = -shift >= 64 ? 0 : product >> -shift;
	}
	if (!negative && magnitude > 32767) {
		*clipped = 1;
		return 32767;
	}
	if (negative && magnitude > 32768) {
		*clipped = 1;
		return -32768;
	}
	return (int16_t)(negative ? -(int64_t)magnitude : (int64_t)magnitude);
}

float from_bits(uint32_t bits)
{
	float value;
	memcpy(&value, &bits, sizeof value);
	return value;
}

uint32_t to_bits(float value)
{
	uint32_t bits;
	memcpy(&bits, &value, sizeof bits);
	return bits;
}

bool is_nan_bits(uint32_t bits)
{
	return (bits & 0x7fffffff) > 0x7f800000;
}

typedef int (*ChunkConverter)(float *const *, int, int, int16_t *);

struct Converter {
	const char *name;
	ChunkConverter convert;
	bool usable;
};

std::vector<Converter> converters()
{
	std::vector<Converter> list;
	list.push_back({"convert_chunk", convert_chunk, true});
	list.push_back({"convert_chunk_scalar", convert_chunk_scalar, true});
#ifdef CONVERT_HAVE_X86
	list.push_back({"convert_chunk_sse2", convert_chunk_sse2, true});
	list.push_back({"convert_chunk_avx2", convert_chunk_avx2,
	                (bool)__builtin_cpu_supports("avx2")});
#endif
#ifdef CONVERT_HAVE_NEON
	list.push_back({"convert_chunk_neon", convert_chunk_neon, true});
#endif
	return list;
}

// Converts one chunk of channel-major bit patterns with `convert` and
// compares every output byte pair and the clip flag with the rule. The
// output buffer has guard samples on both sides that must stay untouched.
// Returns "" or a description of the first difference.
std::string check_chunk(ChunkConverter convert, const uint32_t *patterns, int channels,
                        int frames)
{
	const int16_t guard = 0x5a5a;
	std::vector<std::vector<float>> arrays(channels);
	std::vector<float *> pcm(channels);
	for (int c = 0; c < channels; c++) {
		for (int j = 0; j < frames; j++)
			arrays[c].push_back(from_bits(patterns[c * frames + j]));
		pcm[c] = arrays[c].data();
	}
	std::vector<int16_t> out(channels * frames + 16, guard);
	int clipped = convert(pcm.data(), channels, frames, out.data() + 8);

	int expectclipped = 0;
	for (int c = 0; c < channels; c++) {
		for (int j = 0; j < frames; j++) {
			uint32_t bits = patterns[c * frames + j];
			uint16_t expect = (uint16_t)rule_from_bits(bits, &expectclipped);
			unsigned char bytes[2];
			memcpy(bytes, &out[8 + j * channels + c], 2);
			if (bytes[0] != (expect & 0xff) || bytes[1] != expect >> 8) {
				char text[160];
				snprintf(text, sizeof text,
				         "pattern %08x (channel %d of %d, frame %d of %d): "
				         "got bytes %02x %02x, rule %04x",
				         bits, c, channels, j, frames, bytes[0], bytes[1], expect);
				return text;
			}
		}
	}
	for (int k = 0; k < 8; k++)
		if (out[k] != guard || out[8 + channels * frames + k] != guard)
			return "wrote outside the chunk (" + std::to_string(channels) + " channels, " +
			       std::to_string(frames) + " frames)";
	if (clipped != expectclipped) {
		char text[160];
		snprintf(text, sizeof text, "clip flag %d, rule %d (%d channels, %d frames, first %08x)",
		         clipped, expectclipped, channels, frames, patterns[0]);
		return text;
	}
	return "";
}

const int channel_counts[] = {1, 2, 3, 8};
// Vector widths are 8 frames: below, at and beyond them, and the chunk sizes
// pcmtap uses (4096 / channels) with their neighbours.
const int frame_counts[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 127, 1365, 2047, 2048};

// Lays `patterns` out as consecutive chunks, cycling through the channel
// and frame counts, and checks each; the last chunk is cut to what is left.
std::string check_all(ChunkConverter convert, const std::vector<uint32_t> &patterns)
{
	size_t next = 0;
	for (size_t chunk = 0; next < patterns.size(); chunk++) {
		int channels = channel_counts[chunk % 4];
		int frames = frame_counts[chunk / 4 % (sizeof frame_counts / sizeof *frame_counts)];
		size_t left = patterns.size() - next;
		if ((size_t)channels * frames > left)
			frames = (int)(left / channels);
		if (frames == 0) {
			channels = 1;
			frames = (int)left;
		}
		std::string fault = check_chunk(convert, &patterns[next], channels, frames);
		if (!fault.empty())
			return fault;
		next += (size_t)channels * frames;
	}
	return "";
}

// Every pattern within `radius` of `center`, for both signs.
void add_window(std::vector<uint32_t> &patterns, uint32_t center, uint32_t radius)
{
	for (uint32_t bits = center - radius; bits != center + radius + 1; bits++) {
		patterns.push_back(bits);
		patterns.push_back(bits | 0x80000000u);
	}
}

// Samples whose product lies at or next to the clamping bounds, where a
// product rounded to single precision or a wrong comparison would show.
std::vector<uint32_t> bound_patterns(uint32_t radius)
{
	std::vector<uint32_t> patterns;
	add_window(patterns, to_bits(1.0f), radius);                 // 32767
	add_window(patterns, 0x3f800101, radius);                    // first product >= 32768
	add_window(patterns, 0x3f800201, radius);                    // first product >= 32769
	add_window(patterns, to_bits(0.5f), radius);                 // 16383.5
	return patterns;
}

// Samples next to k / 32767 and (k + 1/2) / 32767: the steps of the
// truncation and the halfway points where rounding would differ.
std::vector<uint32_t> step_patterns()
{
	std::vector<uint32_t> patterns;
	for (int k = -32769; k <= 32768; k++) {
		bool small = k > -64 && k < 64;
		if (!small && k % 13 != 0)
			continue;
		for (double offset : {0.0, 0.5}) {
			uint32_t bits = to_bits((float)((k + offset) / 32767.0));
			for (uint32_t d = 0; d < 9; d++)
				patterns.push_back(bits - 4 + d);
		}
	}
	return patterns;
}

std::vector<uint32_t> special_patterns()
{
	return {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007fffff, 0x807fffff,
	        0x00800000, 0x80800000, 0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000,
	        0x7fc00000, 0xffc00000, 0x7f800001, 0xff800001, 0x7fffffff, 0xffffffff,
	        0x3f000000, 0xbf000000, 0x47000000, 0xc7000000, 0x4f000000, 0xcf000000};
}

// Every 4093rd pattern of all 2^32 and a million random ones.
std::vector<uint32_t> wide_patterns()
{
	std::vector<uint32_t> patterns;
	for (uint64_t bits = 17; bits < (1ull << 32); bits += 4093)
		patterns.push_back((uint32_t)bits);
	std::mt19937 random(20240611);
	for (int i = 0; i < 1000000; i++)
		patterns.push_back(random());
	return patterns;
}

std::vector<uint32_t> without_nans(const std::vector<uint32_t> &patterns)
{
	std::vector<uint32_t> kept;
	for (uint32_t bits : patterns)
		if (!is_nan_bits(bits))
			kept.push_back(bits);
	return kept;
}

// The patterns whose magnitude is below `limit`: NaNs and infinities go.
std::vector<uint32_t> below(const std::vector<uint32_t> &patterns, float limit)
{
	std::vector<uint32_t> kept;
	for (uint32_t bits : patterns)
		if ((bits & 0x7fffffff) < to_bits(limit))
			kept.push_back(bits);
	return kept;
}

class ConvertFast : public testing::TestWithParam<Converter> {
protected:
	void SetUp() override
	{
		if (!GetParam().usable)
			GTEST_SKIP() << GetParam().name << " needs a processor this one is not";
	}
};

TEST_P(ConvertFast, MatchesRuleNearBoundsAndSteps)
{
	EXPECT_EQ(check_all(GetParam().convert, bound_patterns(1 << 16)), "");
	EXPECT_EQ(check_all(GetParam().convert, step_patterns()), "");
}

TEST_P(ConvertFast, MatchesRuleOverAllPatternsSampled)
{
	std::vector<uint32_t> wide = wide_patterns();
	std::vector<uint32_t> special = special_patterns();
	wide.insert(wide.end(), special.begin(), special.end());
	// Nearly every chunk of these holds a NaN or a sample too large for the
	// vector path, which then does the chunk again by the rule; below 65536
	// every chunk stays on it, and below 2^20 the two mix.
	EXPECT_EQ(check_all(GetParam().convert, wide), "");
	EXPECT_EQ(check_all(GetParam().convert, without_nans(wide)), "");
	EXPECT_EQ(check_all(GetParam().convert, below(wide, 65536.0f)), "");
	EXPECT_EQ(check_all(GetParam().convert, below(wide, 1048576.0f)), "");
}

// One pattern at a time in an otherwise quiet chunk, at every position the
// vector blocks and the tail give, so that the clip flag is that pattern's
// own and a NaN is the only one in its chunk.
TEST_P(ConvertFast, FlagsEachSampleAloneInQuietChunk)
{
	std::vector<uint32_t> suspects = bound_patterns(1 << 9);
	std::vector<uint32_t> special = special_patterns();
	suspects.insert(suspects.end(), special.begin(), special.end());
	const uint32_t quiet[] = {to_bits(0.25f), to_bits(-0.999f), to_bits(1.0f), 0x3f800100,
	                          to_bits(-1.00006f)};
	size_t position = 0;
	for (uint32_t suspect : suspects) {
		for (int channels : channel_counts) {
			int frames = 19; // two blocks of 8 and a tail of 3
			std::vector<uint32_t> chunk(channels * frames);
			for (size_t i = 0; i < chunk.size(); i++)
				chunk[i] = quiet[(i + suspect) % 5];
			chunk[position++ % chunk.size()] = suspect;
			std::string fault = check_chunk(GetParam().convert, chunk.data(), channels, frames);
			ASSERT_EQ(fault, "");
		}
	}
}

// A NaN beside clipping samples, or beside none, in the blocks or the tail.
TEST_P(ConvertFast, NanAmongClippedAndPlainSamples)
{
	const uint32_t nans[] = {0x7fc00000, 0xffc00000, 0x7f800001, 0xffffffff};
	const uint32_t others[] = {to_bits(0.5f), to_bits(2.0f), to_bits(-2.0f), 0x7f800000,
	                           0xff800000};
	for (int channels : channel_counts) {
		for (int frames : {1, 8, 9, 17, 2048 / channels}) {
			for (uint32_t nan : nans) {
				for (uint32_t other : others) {
					for (int where : {0, frames * channels - 1, frames * channels / 2}) {
						std::vector<uint32_t> chunk(channels * frames, to_bits(0.125f));
						chunk[(where + 1) % chunk.size()] = other;
						chunk[where] = nan;
						std::string fault =
						    check_chunk(GetParam().convert, chunk.data(), channels, frames);
						ASSERT_EQ(fault, "");
					}
				}
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Paths, ConvertFast, testing::ValuesIn(converters()),
                         [](const testing::TestParamInfo<Converter> &info) {
	                         return std::string(info.param.name);
                         });

} // namespace
