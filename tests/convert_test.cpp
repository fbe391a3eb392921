// SPDX-License-Identifier: ISC
// The float-to-16-bit rule of pcmtap on its pure helper: one table of
// samples with their results and clip flags, chunk interleaving and byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fixtures.h"
#include "pcmtap/convert.h"

namespace {

const float nan_sample = std::numeric_limits<float>::quiet_NaN();
const float inf_sample = std::numeric_limits<float>::infinity();

struct Row {
	const char *what;
	float sample;
	int16_t expected;
	bool clipped;
};

// Samples chosen so their exact products lie where the rule matters.
const Row rows[] = {
	{"zero", 0.0f, 0, false},
	{"0.5: 16383.5 truncates down", 0.5f, 16383, false},
	{"-0.5: -16383.5 truncates up", -0.5f, -16383, false},
	{"1.0", 1.0f, 32767, false},
	{"-1.0", -1.0f, -32767, false},
	{"product 32767.98", (float)(32767.98 / 32767.0), 32767, false},
	{"product -32768.31", (float)(-32768.31 / 32767.0), -32768, false},
	{"1.0001", 1.0001f, 32767, true},
	{"-1.0001", -1.0001f, -32768, true},
	{"2.0", 2.0f, 32767, true},
	{"-2.0", -2.0f, -32768, true},
	{"largest float", std::numeric_limits<float>::max(), 32767, true},
	{"+inf", inf_sample, 32767, true},
	{"-inf", -inf_sample, -32768, true},
	{"NaN", nan_sample, 0, false},
	// Exact product 16383.99998: a product rounded to single precision
	// would read 16384.
	{"product just below 16384", 0x1.0002p-1f, 16383, false},
	{"smallest subnormal", std::numeric_limits<float>::denorm_min(), 0, false},
	{"-0.00003: -0.98 truncates to 0", -0.00003f, 0, false},
	{"-0.0001: -3.28 truncates to -3", -0.0001f, -3, false},
};

TEST(ConvertSample, Table)
{
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		int clipped = 0;
		EXPECT_EQ(convert_sample(row.sample, &clipped), row.expected);
		EXPECT_EQ(clipped, row.clipped ? 1 : 0);
		// A set flag is never cleared by a later sample.
		int already = 1;
		convert_sample(row.sample, &already);
		EXPECT_EQ(already, 1);
	}
}

// The same table through convert_chunk, whose long runs may take a vector
// path: each row fills a whole chunk (mono and stereo, 16 + 3 frames, so both
// blocks of 8 and the remainder carry it), and sits alone among quiet
// samples in another.
TEST(ConvertChunk, TableThroughChunks)
{
	const int frames = 19;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		for (int channels = 1; channels <= 2; channels++) {
			std::vector<float> filled(frames, row.sample);
			std::vector<float *> pcm(channels, filled.data());
			std::vector<int16_t> out(frames * channels);
			EXPECT_EQ(convert_chunk(pcm.data(), channels, frames, out.data()), row.clipped ? 1 : 0);
			for (int16_t value : vt::pcm_samples(std::string((const char *)out.data(), out.size() * 2)))
				ASSERT_EQ(value, row.expected);
		}
		for (int at : {0, 5, 17}) {
			std::vector<float> quiet(frames, 0.25f);
			quiet[at] = row.sample;
			float *pcm[] = {quiet.data()};
			std::vector<int16_t> out(frames);
			EXPECT_EQ(convert_chunk(pcm, 1, frames, out.data()), row.clipped ? 1 : 0) << "at " << at;
			std::vector<int16_t> values = vt::pcm_samples(std::string((const char *)out.data(), out.size() * 2));
			EXPECT_EQ(values[at], row.expected) << "at " << at;
			EXPECT_EQ(values[at == 0 ? 1 : 0], 8191);
		}
	}
}

// The helper agrees with the rule as the fixture library writes it, over a
// dense sweep of -2.5 .. 2.5 and the neighbours of every boundary.
TEST(ConvertSample, AgreesWithReferenceRule)
{
	std::vector<float> samples;
	for (int i = -250000; i <= 250000; i++)
		samples.push_back((float)i / 100000.0f);
	for (double edge : {32767.0, 32768.0, -32768.0, -32769.0, 0.5, 16384.0}) {
		float below = (float)(edge / 32767.0), above = below;
		for (int step = 0; step < 64; step++) {
			samples.push_back(below = std::nextafter(below, 0.0f));
			samples.push_back(above = std::nextafter(above, 4.0f * above));
		}
	}
	for (float sample : samples) {
		int clipped = 0;
		bool reference_clipped = false;
		int16_t value = convert_sample(sample, &clipped);
		ASSERT_EQ(value, vt::reference_sample(sample, reference_clipped)) << sample;
		ASSERT_EQ(clipped != 0, reference_clipped) << sample;
	}
}

// ---------------------------------------------------------------------------

// Interleaving: channel c of frame j lands at j * channels + c, in
// little-endian byte order; the return value says whether any sample clipped.
TEST(ConvertChunk, InterleavesChannelsLittleEndian)
{
	// Sample (c, j) = (c * 20 + j + 1) * 500 + 0.25, divided by 32767: its
	// product truncates to (c * 20 + j + 1) * 500, so every slot is distinct.
	for (int channels = 1; channels <= 3; channels++) {
		SCOPED_TRACE(std::to_string(channels) + " channels");
		const int frames = 19; // blocks of 8 and a remainder
		std::vector<std::vector<float>> planar(channels, std::vector<float>(frames));
		std::vector<float *> pcm;
		for (int c = 0; c < channels; c++) {
			for (int j = 0; j < frames; j++)
				planar[c][j] = (float)(((c * 20 + j + 1) * 500 + 0.25) / 32767.0);
			pcm.push_back(planar[c].data());
		}
		std::vector<int16_t> out(frames * channels, 0x5555);
		EXPECT_EQ(convert_chunk(pcm.data(), channels, frames, out.data()), 0);

		std::string bytes(out.size() * 2, '\0');
		std::memcpy(&bytes[0], out.data(), bytes.size());
		for (int j = 0; j < frames; j++)
			for (int c = 0; c < channels; c++) {
				int value = (c * 20 + j + 1) * 500;
				size_t at = 2 * (j * channels + c);
				EXPECT_EQ((unsigned char)bytes[at], value & 0xff) << "frame " << j << " channel " << c;
				EXPECT_EQ((unsigned char)bytes[at + 1], (value >> 8) & 0xff);
			}
	}
}

TEST(ConvertChunk, NegativeSampleBytes)
{
	float sample = -2.0f; // -32768: 0x8000, low byte first
	float *pcm[] = {&sample};
	int16_t out[1];
	EXPECT_EQ(convert_chunk(pcm, 1, 1, out), 1);
	unsigned char bytes[2];
	std::memcpy(bytes, out, 2);
	EXPECT_EQ(bytes[0], 0x00);
	EXPECT_EQ(bytes[1], 0x80);
}

TEST(ConvertChunk, OneClampedSampleFlagsTheChunk)
{
	// Stereo, 4 frames; only channel 1 of frame 2 is out of range.
	float left[] = {0.1f, 0.2f, 0.3f, 0.4f};
	float right[] = {-0.1f, -0.2f, 1.5f, -0.4f};
	float *pcm[] = {left, right};
	int16_t out[8];
	EXPECT_EQ(convert_chunk(pcm, 2, 4, out), 1);
	EXPECT_EQ(vt::pcm_samples(std::string((const char *)out, sizeof out))[5], 32767);
	// The same chunk without its last two frames is not flagged.
	EXPECT_EQ(convert_chunk(pcm, 2, 2, out), 0);
	EXPECT_EQ(convert_chunk(pcm, 2, 0, out), 0);
}

} // namespace
