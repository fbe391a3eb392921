// SPDX-License-Identifier: ISC
// pcmpress's sample rules on their pure helper: which WAV formats it
// encodes and why it refuses each other one, every sample type's bytes as
// the values they stand for, and each WAV channel's place in the Vorbis
// stream, checked against the speaker names of both orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pcmpress/samples.h"

namespace {

struct LayoutCase {
	const char *name;
	struct wav_format format;
	enum samples_refusal refusal; // SAMPLES_ENCODABLE: encoded with the layout below
	enum sample_type type;
	size_t frame_bytes;
};

// A format chunk read whole: 16 bytes, or 40 for EXTENSIBLE.
struct wav_format fmt(unsigned tag, unsigned channels, uint32_t rate, unsigned align, unsigned bits,
                      unsigned valid = 0, unsigned subformat = 0, bool guid_ok = true)
{
	struct wav_format format = {};
	format.read = tag == 0xfffe ? 40 : 16;
	format.tag = (uint16_t)tag;
	format.channels = (uint16_t)channels;
	format.rate = rate;
	format.block_align = (uint16_t)align;
	format.bits = (uint16_t)bits;
	format.valid_bits = (uint16_t)valid;
	format.subformat = (uint16_t)subformat;
	format.subformat_guid_ok = tag == 0xfffe && guid_ok;
	return format;
}

struct wav_format cut(struct wav_format format, uint32_t read)
{
	format.read = read;
	return format;
}

const LayoutCase kLayoutCases[] = {
    {"16-bit stereo PCM", fmt(1, 2, 44100, 4, 16), SAMPLES_ENCODABLE, SAMPLE_S16, 4},
    {"8-bit mono PCM", fmt(1, 1, 8000, 1, 8), SAMPLES_ENCODABLE, SAMPLE_U8, 1},
    {"12-bit PCM in 2 bytes", fmt(1, 1, 8000, 2, 12), SAMPLES_ENCODABLE, SAMPLE_S16, 2},
    {"24-bit 5.1 PCM", fmt(1, 6, 48000, 18, 24), SAMPLES_ENCODABLE, SAMPLE_S24, 18},
    {"20-bit PCM in 3 bytes", fmt(1, 2, 96000, 6, 20), SAMPLES_ENCODABLE, SAMPLE_S24, 6},
    {"32-bit PCM", fmt(1, 2, 44100, 8, 32), SAMPLES_ENCODABLE, SAMPLE_S32, 8},
    {"32-bit float", fmt(3, 2, 44100, 8, 32), SAMPLES_ENCODABLE, SAMPLE_F32, 8},
    {"64-bit float", fmt(3, 1, 22050, 8, 64), SAMPLES_ENCODABLE, SAMPLE_F64, 8},
    {"A-law", fmt(6, 1, 8000, 1, 8), SAMPLES_ENCODABLE, SAMPLE_ALAW, 1},
    {"mu-law", fmt(7, 2, 8000, 2, 8), SAMPLES_ENCODABLE, SAMPLE_MULAW, 2},
    {"extensible 16-bit stereo", fmt(0xfffe, 2, 44100, 4, 16, 16, 1), SAMPLES_ENCODABLE, SAMPLE_S16, 4},
    {"extensible 24 of 32 bits", fmt(0xfffe, 3, 48000, 12, 32, 24, 1), SAMPLES_ENCODABLE, SAMPLE_S32, 12},
    {"extensible float", fmt(0xfffe, 8, 48000, 32, 32, 32, 3), SAMPLES_ENCODABLE, SAMPLE_F32, 32},
    {"extensible mu-law", fmt(0xfffe, 1, 8000, 1, 8, 8, 7), SAMPLES_ENCODABLE, SAMPLE_MULAW, 1},
    {"255 channels of 64-bit float", fmt(3, 255, 8000, 2040, 64), SAMPLES_ENCODABLE, SAMPLE_F64, 2040},
    {"MS ADPCM", fmt(2, 2, 44100, 2048, 4), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"IMA ADPCM", fmt(0x11, 1, 8000, 256, 4), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"GSM 6.10", fmt(0x31, 1, 8000, 65, 0), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"MPEG layer 3", fmt(0x55, 2, 44100, 1, 0), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"tag 0", fmt(0, 2, 44100, 4, 16), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"extensible ADPCM", fmt(0xfffe, 2, 44100, 4, 16, 16, 2), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"extensible of a foreign GUID", fmt(0xfffe, 2, 44100, 4, 16, 16, 1, false), SAMPLES_UNSUPPORTED_FORMAT,
     SAMPLE_S16, 0},
    {"extensible cut to 39 bytes", cut(fmt(0xfffe, 2, 44100, 4, 16, 16, 1), 39), SAMPLES_UNSUPPORTED_FORMAT,
     SAMPLE_S16, 0},
    {"fmt of 15 bytes", cut(fmt(1, 2, 44100, 4, 16), 15), SAMPLES_UNSUPPORTED_FORMAT, SAMPLE_S16, 0},
    {"PCM of 0 bits", fmt(1, 2, 44100, 4, 0), SAMPLES_UNSUPPORTED_SIZE, SAMPLE_S16, 0},
    {"PCM of 40 bits", fmt(1, 2, 44100, 10, 40), SAMPLES_UNSUPPORTED_SIZE, SAMPLE_S16, 0},
    {"float of 16 bits", fmt(3, 2, 44100, 4, 16), SAMPLES_UNSUPPORTED_SIZE, SAMPLE_S16, 0},
    {"A-law of 16 bits", fmt(6, 1, 8000, 2, 16), SAMPLES_UNSUPPORTED_SIZE, SAMPLE_S16, 0},
    {"extensible container of 20 bits", fmt(0xfffe, 2, 44100, 6, 20, 20, 1), SAMPLES_UNSUPPORTED_SIZE,
     SAMPLE_S16, 0},
    {"extensible valid bits beyond the container", fmt(0xfffe, 2, 44100, 4, 16, 24, 1),
     SAMPLES_UNSUPPORTED_SIZE, SAMPLE_S16, 0},
    {"0 channels", fmt(1, 0, 44100, 0, 16), SAMPLES_NO_CHANNELS_OR_RATE, SAMPLE_S16, 0},
    {"rate 0", fmt(1, 2, 0, 4, 16), SAMPLES_NO_CHANNELS_OR_RATE, SAMPLE_S16, 0},
    {"256 channels", fmt(1, 256, 44100, 512, 16), SAMPLES_TOO_MANY_CHANNELS, SAMPLE_S16, 0},
    {"65535 channels", fmt(3, 65535, 44100, 65532, 64), SAMPLES_TOO_MANY_CHANNELS, SAMPLE_S16, 0},
    {"rate of 2^32 - 1, left to the encoder set-up", fmt(1, 2, 0xffffffffu, 4, 16), SAMPLES_ENCODABLE, SAMPLE_S16,
     4},
    {"block align 2 short", fmt(1, 2, 44100, 2, 16), SAMPLES_BAD_BLOCK_ALIGN, SAMPLE_S16, 0},
    {"block align padded to 8", fmt(1, 3, 44100, 8, 16), SAMPLES_BAD_BLOCK_ALIGN, SAMPLE_S16, 0},
    {"block align 0", fmt(3, 1, 44100, 0, 32), SAMPLES_BAD_BLOCK_ALIGN, SAMPLE_S16, 0},
};

TEST(PcmpressSamples, FormatsEncodedAndRefused)
{
	for (const LayoutCase &c : kLayoutCases) {
		SCOPED_TRACE(c.name);
		struct header_state header = {};
		header.format_seen = true;
		header.format = c.format;
		struct sample_layout layout;
		EXPECT_EQ(samples_layout(&header, &layout), c.refusal);
		if (c.refusal != SAMPLES_ENCODABLE)
			continue;
		EXPECT_EQ(layout.type, c.type);
		EXPECT_EQ(layout.channels, c.format.channels);
		EXPECT_EQ(layout.rate, c.format.rate);
		EXPECT_EQ(layout.frame_bytes, c.frame_bytes);
		EXPECT_EQ(layout.sample_bytes * layout.channels, c.frame_bytes);
	}
}

TEST(PcmpressSamples, WithoutAFormatChunkSixteenBitStereoAt44100)
{
	struct header_state header = {};
	header.format.tag = 2; // read, but not of a "fmt " chunk before "data"
	struct sample_layout layout;
	EXPECT_EQ(samples_layout(&header, &layout), SAMPLES_ENCODABLE);
	EXPECT_EQ(layout.type, SAMPLE_S16);
	EXPECT_EQ(layout.channels, 2);
	EXPECT_EQ(layout.rate, 44100u);
	EXPECT_EQ(layout.frame_bytes, 4u);
}

// Sample bytes as stored, low byte first, and the value each stands for.
struct ValueCase {
	enum sample_type type;
	std::string bytes;
	double value;
};

std::string bytes_of(std::initializer_list<int> values)
{
	std::string bytes;
	for (int value : values)
		bytes += (char)value;
	return bytes;
}

// The little-endian bytes of a float or double, by arithmetic on its bits.
std::string le_bits(uint64_t bits, int size)
{
	std::string bytes;
	for (int i = 0; i < size; i++)
		bytes += (char)(bits >> (8 * i) & 0xff);
	return bytes;
}

std::string f32(float value)
{
	uint32_t bits;
	std::memcpy(&bits, &value, 4);
	return le_bits(bits, 4);
}

std::string f64(double value)
{
	uint64_t bits;
	std::memcpy(&bits, &value, 8);
	return le_bits(bits, 8);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

std::vector<ValueCase> value_cases()
{
	return {
	    {SAMPLE_U8, bytes_of({0x80}), 0},
	    {SAMPLE_U8, bytes_of({0x00}), -1},
	    {SAMPLE_U8, bytes_of({0xff}), 127 / 128.0},
	    {SAMPLE_U8, bytes_of({0x81}), 1 / 128.0},
	    {SAMPLE_S16, bytes_of({0x00, 0x80}), -1},
	    {SAMPLE_S16, bytes_of({0xff, 0x7f}), 32767 / 32768.0},
	    {SAMPLE_S16, bytes_of({0xff, 0xff}), -1 / 32768.0},
	    {SAMPLE_S16, bytes_of({0x01, 0x00}), 1 / 32768.0},
	    {SAMPLE_S16, bytes_of({0x34, 0x12}), 0x1234 / 32768.0},
	    {SAMPLE_S24, bytes_of({0x00, 0x00, 0x80}), -1},
	    {SAMPLE_S24, bytes_of({0xff, 0xff, 0x7f}), 8388607 / 8388608.0},
	    {SAMPLE_S24, bytes_of({0xff, 0xff, 0xff}), -1 / 8388608.0},
	    {SAMPLE_S24, bytes_of({0x56, 0x34, 0x12}), 0x123456 / 8388608.0},
	    {SAMPLE_S24, bytes_of({0x01, 0x00, 0x00}), 1 / 8388608.0},
	    {SAMPLE_S32, bytes_of({0x00, 0x00, 0x00, 0x80}), -1},
	    {SAMPLE_S32, bytes_of({0x00, 0x01, 0x00, 0x00}), 256 / 2147483648.0},
	    {SAMPLE_S32, bytes_of({0x00, 0xff, 0xff, 0xff}), -256 / 2147483648.0},
	    {SAMPLE_S32, bytes_of({0x00, 0x00, 0x34, 0x12}), 0x12340000 / 2147483648.0},
	    {SAMPLE_F32, f32(0.5f), 0.5},
	    {SAMPLE_F32, f32(-0.123456789f), -0.123456789f},
	    {SAMPLE_F32, f32(1.0f), 1},
	    {SAMPLE_F32, f32(1.5f), 1},
	    {SAMPLE_F32, f32(-3e38f), -1},
	    {SAMPLE_F32, f32((float)inf), 1},
	    {SAMPLE_F32, f32(-(float)inf), -1},
	    {SAMPLE_F32, f32((float)nan_value), 0},
	    {SAMPLE_F32, bytes_of({0x01, 0x00, 0x80, 0xff}), 0}, // a NaN of other bits
	    {SAMPLE_F64, f64(0.25), 0.25},
	    {SAMPLE_F64, f64(-0.7), (float)-0.7},
	    {SAMPLE_F64, f64(1e300), 1},
	    {SAMPLE_F64, f64(-inf), -1},
	    {SAMPLE_F64, f64(nan_value), 0},
	    // G.711: the code's bits inverted (mu-law) or every other one
	    // (A-law), then sign, 3 bits of exponent, 4 of mantissa.
	    {SAMPLE_MULAW, bytes_of({0xff}), 0},
	    {SAMPLE_MULAW, bytes_of({0x7f}), 0},
	    {SAMPLE_MULAW, bytes_of({0x80}), 32124 / 32768.0},
	    {SAMPLE_MULAW, bytes_of({0x00}), -32124 / 32768.0},
	    {SAMPLE_MULAW, bytes_of({0xfe}), 8 / 32768.0},
	    {SAMPLE_MULAW, bytes_of({0xef}), 132 / 32768.0},
	    {SAMPLE_ALAW, bytes_of({0xd5}), 8 / 32768.0},
	    {SAMPLE_ALAW, bytes_of({0x55}), -8 / 32768.0},
	    {SAMPLE_ALAW, bytes_of({0xaa}), 32256 / 32768.0},
	    {SAMPLE_ALAW, bytes_of({0x2a}), -32256 / 32768.0},
	    {SAMPLE_ALAW, bytes_of({0xc5}), 264 / 32768.0},
	};
}

// Each value case as a mono frame through samples_convert.
TEST(PcmpressSamples, BytesBecomeTheirValues)
{
	for (const ValueCase &c : value_cases()) {
		SCOPED_TRACE("type " + std::to_string(c.type) + ", value " + std::to_string(c.value));
		struct sample_layout layout = {c.type, 1, 8000, c.bytes.size(), c.bytes.size()};
		float out[1] = {-99};
		float *buffer[1] = {out};
		samples_convert(&layout, (const unsigned char *)c.bytes.data(), 1, buffer);
		EXPECT_EQ(out[0], (float)c.value);
	}
}

// All 256 G.711 codes: the sign bit mirrors the value, and the values of
// each sign grow with the code (mu-law: as the inverted code falls; A-law:
// as the code with every other bit inverted rises), so no code is read out
// of its place.
TEST(PcmpressSamples, G711CodesAreMirroredAndOrdered)
{
	for (int code = 0; code < 256; code++) {
		EXPECT_EQ(samples_mulaw((unsigned char)code), -samples_mulaw((unsigned char)(code ^ 0x80))) << code;
		EXPECT_EQ(samples_alaw((unsigned char)code), -samples_alaw((unsigned char)(code ^ 0x80))) << code;
	}
	for (int step = 1; step < 128; step++) {
		EXPECT_LT(samples_mulaw((unsigned char)(0xff - step + 1)), samples_mulaw((unsigned char)(0xff - step)))
		    << step;
		EXPECT_LT(samples_alaw((unsigned char)((0x80 | (step - 1)) ^ 0x55)),
		          samples_alaw((unsigned char)((0x80 | step) ^ 0x55)))
		    << step;
	}
}

// Speaker names in a WAV frame and in a Vorbis stream, by channel count
// (the WAV defaults and the Vorbis I table, written out here).
const std::vector<std::vector<std::string>> kWavOrder = {
    {},
    {"M"},
    {"FL", "FR"},
    {"FL", "FR", "FC"},
    {"FL", "FR", "BL", "BR"},
    {"FL", "FR", "FC", "BL", "BR"},
    {"FL", "FR", "FC", "LFE", "BL", "BR"},
    {"FL", "FR", "FC", "LFE", "BC", "SL", "SR"},
    {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"},
};
const std::vector<std::vector<std::string>> kVorbisOrder = {
    {},
    {"M"},
    {"FL", "FR"},
    {"FL", "FC", "FR"},
    {"FL", "FR", "BL", "BR"},
    {"FL", "FC", "FR", "BL", "BR"},
    {"FL", "FC", "FR", "BL", "BR", "LFE"},
    {"FL", "FC", "FR", "SL", "SR", "BC", "LFE"},
    {"FL", "FC", "FR", "SL", "SR", "BL", "BR", "LFE"},
};

// A frame of 16-bit samples numbered by WAV channel, converted: each number
// must land under its speaker's name in the Vorbis order. Beyond 8 channels
// the order is kept.
TEST(PcmpressSamples, EveryChannelLandsInItsVorbisPlace)
{
	for (int channels = 1; channels <= 12; channels++) {
		SCOPED_TRACE(std::to_string(channels) + " channels");
		std::string frame;
		for (int wav = 0; wav < channels; wav++)
			frame += le_bits((uint64_t)(wav + 1) * 1000, 2);
		std::vector<std::vector<float>> out(channels, std::vector<float>(1, -99));
		std::vector<float *> buffer;
		for (auto &channel : out)
			buffer.push_back(channel.data());
		struct sample_layout layout = {SAMPLE_S16, channels, 48000, 2, frame.size()};
		samples_convert(&layout, (const unsigned char *)frame.data(), 1, buffer.data());
		for (int vorbis = 0; vorbis < channels; vorbis++) {
			int wav = vorbis;
			if (channels <= 8) {
				const std::vector<std::string> &names = kWavOrder[channels];
				wav = (int)(std::find(names.begin(), names.end(), kVorbisOrder[channels][vorbis]) - names.begin());
				ASSERT_LT(wav, channels) << "no WAV channel named " << kVorbisOrder[channels][vorbis];
			}
			EXPECT_EQ(out[vorbis][0], (float)((wav + 1) * 1000) / 32768.0f) << "Vorbis channel " << vorbis;
		}
	}
}

// Frames of odd sizes and many of them: each channel of each frame from its
// own bytes, none skipped, none read twice.
TEST(PcmpressSamples, RunsOfFramesKeepTheirOrder)
{
	const int channels = 3;
	const long frames = 700;
	std::string bytes;
	for (long i = 0; i < frames; i++)
		for (int wav = 0; wav < channels; wav++)
			bytes += le_bits((uint64_t)(i * 8 + wav) << 8, 3);
	std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
	float *buffer[channels] = {out[0].data(), out[1].data(), out[2].data()};
	struct sample_layout layout = {SAMPLE_S24, channels, 44100, 3, 9};
	samples_convert(&layout, (const unsigned char *)bytes.data(), frames, buffer);
	const int place[channels] = {0, 2, 1};
	for (long i = 0; i < frames; i++)
		for (int wav = 0; wav < channels; wav++)
			ASSERT_EQ(out[place[wav]][i], (float)((i * 8 + wav) << 8) / 8388608.0f) << "frame " << i;
}

} // namespace
