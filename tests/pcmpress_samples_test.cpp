// SPDX-License-Identifier: ISC
// pcmpress's sample rules on their pure helpers (wav_sound and layout_of,
// and the walkers where a file has no format chunk): which WAV, RIFX,
// Wave64, AIFF, CAF and AU formats it encodes and why it refuses each other one,
// which channel masks it follows or refuses, every sample type's bytes as
// the values they stand for, and each WAV channel's place in the Vorbis
// stream, by default or by its speaker in the mask, checked against the
// speaker names of both orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pcmpress/containers.h"
#include "pcmpress/convert.h"
#include "pcmpress/layout.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/walk.h"
#include "pcmpress/wav.h"
#include "pcmpress_input.h"
#include "aiff.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wave64.h"
#include "wav.h"

namespace {

// Sample bytes as stored, and the value each stands for.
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

// A float's or a double's bytes, by arithmetic on its bits: least
// significant first, then (f32be, f64be) most significant first.
std::string f32(float value)
{
	uint32_t bits;
	std::memcpy(&bits, &value, 4);
	return le_bytes(bits, 4);
}

std::string f64(double value)
{
	uint64_t bits;
	std::memcpy(&bits, &value, 8);
	return le_bytes(bits, 8);
}

std::string f32be(float value)
{
	uint32_t bits;
	std::memcpy(&bits, &value, 4);
	return be_bytes(bits, 4);
}

std::string f64be(double value)
{
	uint64_t bits;
	std::memcpy(&bits, &value, 8);
	return be_bytes(bits, 8);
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
	    // Signed bytes (AIFF, AU, CAF), and the big-endian types: the high
	    // byte first, so each row is a little-endian one reversed.
	    {SAMPLE_S8, bytes_of({0x00}), 0},
	    {SAMPLE_S8, bytes_of({0x80}), -1},
	    {SAMPLE_S8, bytes_of({0x7f}), 127 / 128.0},
	    {SAMPLE_S8, bytes_of({0xff}), -1 / 128.0},
	    {SAMPLE_S8, bytes_of({0x01}), 1 / 128.0},
	    {SAMPLE_S16BE, bytes_of({0x80, 0x00}), -1},
	    {SAMPLE_S16BE, bytes_of({0x7f, 0xff}), 32767 / 32768.0},
	    {SAMPLE_S16BE, bytes_of({0xff, 0xff}), -1 / 32768.0},
	    {SAMPLE_S16BE, bytes_of({0x00, 0x01}), 1 / 32768.0},
	    {SAMPLE_S16BE, bytes_of({0x12, 0x34}), 0x1234 / 32768.0},
	    {SAMPLE_S16BE, bytes_of({0xed, 0xcc}), -0x1234 / 32768.0},
	    {SAMPLE_S24BE, bytes_of({0x80, 0x00, 0x00}), -1},
	    {SAMPLE_S24BE, bytes_of({0x7f, 0xff, 0xff}), 8388607 / 8388608.0},
	    {SAMPLE_S24BE, bytes_of({0xff, 0xff, 0xff}), -1 / 8388608.0},
	    {SAMPLE_S24BE, bytes_of({0x12, 0x34, 0x56}), 0x123456 / 8388608.0},
	    {SAMPLE_S24BE, bytes_of({0x00, 0x00, 0x01}), 1 / 8388608.0},
	    {SAMPLE_S32BE, bytes_of({0x80, 0x00, 0x00, 0x00}), -1},
	    {SAMPLE_S32BE, bytes_of({0x00, 0x00, 0x01, 0x00}), 256 / 2147483648.0},
	    {SAMPLE_S32BE, bytes_of({0xff, 0xff, 0xff, 0x00}), -256 / 2147483648.0},
	    {SAMPLE_S32BE, bytes_of({0x12, 0x34, 0x00, 0x00}), 0x12340000 / 2147483648.0},
	    {SAMPLE_S32BE, bytes_of({0x00, 0x00, 0x00, 0x80}), 128 / 2147483648.0},
	    {SAMPLE_F32BE, f32be(0.5f), 0.5},
	    {SAMPLE_F32BE, f32be(-0.123456789f), -0.123456789f},
	    {SAMPLE_F32BE, f32be(1.0f), 1},
	    {SAMPLE_F32BE, f32be(1.5f), 1},
	    {SAMPLE_F32BE, f32be(-3e38f), -1},
	    {SAMPLE_F32BE, f32be((float)inf), 1},
	    {SAMPLE_F32BE, f32be((float)nan_value), 0},
	    {SAMPLE_F32BE, bytes_of({0x3e, 0x80, 0x00, 0x00}), 0.25}, // written out
	    {SAMPLE_F64BE, f64be(0.25), 0.25},
	    {SAMPLE_F64BE, f64be(-0.7), (float)-0.7},
	    {SAMPLE_F64BE, f64be(1e300), 1},
	    {SAMPLE_F64BE, f64be(-inf), -1},
	    {SAMPLE_F64BE, f64be(nan_value), 0},
	    {SAMPLE_F64BE, bytes_of({0xbf, 0xe0, 0, 0, 0, 0, 0, 0}), -0.5}, // written out
	};
}

// Each value case as a mono frame through samples_convert.
TEST(PcmpressSamples, BytesBecomeTheirValues)
{
	for (const ValueCase &c : value_cases()) {
		SCOPED_TRACE("type " + std::to_string(c.type) + ", value " + std::to_string(c.value));
		struct sample_layout layout = {c.type, 1, 8000, c.bytes.size(), c.bytes.size(), 0};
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
			frame += le_bytes((uint64_t)(wav + 1) * 1000, 2);
		std::vector<std::vector<float>> out(channels, std::vector<float>(1, -99));
		std::vector<float *> buffer;
		for (auto &channel : out)
			buffer.push_back(channel.data());
		struct sample_layout layout = {SAMPLE_S16, channels, 48000, 2, frame.size(), 0};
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
			bytes += le_bytes((uint64_t)(i * 8 + wav) << 8, 3);
	std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
	float *buffer[channels] = {out[0].data(), out[1].data(), out[2].data()};
	struct sample_layout layout = {SAMPLE_S24, channels, 44100, 3, 9, 0};
	samples_convert(&layout, (const unsigned char *)bytes.data(), frames, buffer);
	const int place[channels] = {0, 2, 1};
	for (long i = 0; i < frames; i++)
		for (int wav = 0; wav < channels; wav++)
			ASSERT_EQ(out[place[wav]][i], (float)((i * 8 + wav) << 8) / 8388608.0f) << "frame " << i;
}

// ---------------------------------------------------------------------------
// AIFF, AIFF-C, CAF and AU

struct sound_format sound(enum sound_coding coding, bool big_endian, uint32_t channels, uint32_t rate, uint32_t bits,
                          uint32_t frame_bytes = 0)
{
	struct sound_format format = {};
	format.coding = coding;
	format.big_endian = big_endian;
	format.channels = channels;
	format.rate = rate;
	format.bits = bits;
	format.frame_bytes = frame_bytes;
	return format;
}

struct SoundCase {
	const char *name;
	struct sound_format sound;
	enum outcome refusal;
	enum sample_type type;
	size_t frame_bytes;
};

const SoundCase kSoundCases[] = {
    {"signed 8-bit", sound(CODING_SIGNED, true, 1, 8000, 8), ENCODABLE, SAMPLE_S8, 1},
    {"signed 8-bit, little-endian", sound(CODING_SIGNED, false, 2, 8000, 8), ENCODABLE, SAMPLE_S8, 2},
    {"signed 4-bit in a byte", sound(CODING_SIGNED, true, 1, 8000, 4), ENCODABLE, SAMPLE_S8, 1},
    {"signed 12-bit", sound(CODING_SIGNED, true, 1, 8000, 12), ENCODABLE, SAMPLE_S16BE, 2},
    {"signed 16-bit", sound(CODING_SIGNED, true, 2, 44100, 16), ENCODABLE, SAMPLE_S16BE, 4},
    {"signed 16-bit, little-endian", sound(CODING_SIGNED, false, 2, 44100, 16), ENCODABLE, SAMPLE_S16, 4},
    {"signed 20-bit", sound(CODING_SIGNED, true, 2, 96000, 20), ENCODABLE, SAMPLE_S24BE, 6},
    {"signed 24-bit", sound(CODING_SIGNED, true, 6, 48000, 24), ENCODABLE, SAMPLE_S24BE, 18},
    {"signed 24-bit, little-endian", sound(CODING_SIGNED, false, 1, 48000, 24), ENCODABLE, SAMPLE_S24, 3},
    {"signed 32-bit", sound(CODING_SIGNED, true, 2, 48000, 32), ENCODABLE, SAMPLE_S32BE, 8},
    {"signed 32-bit, little-endian", sound(CODING_SIGNED, false, 2, 48000, 32), ENCODABLE, SAMPLE_S32, 8},
    {"unsigned 8-bit", sound(CODING_UNSIGNED, true, 1, 11025, 8), ENCODABLE, SAMPLE_U8, 1},
    {"float", sound(CODING_FLOAT, true, 2, 44100, 32), ENCODABLE, SAMPLE_F32BE, 8},
    {"float, little-endian", sound(CODING_FLOAT, false, 2, 44100, 32), ENCODABLE, SAMPLE_F32, 8},
    {"double", sound(CODING_FLOAT, true, 1, 22050, 64), ENCODABLE, SAMPLE_F64BE, 8},
    {"double, little-endian", sound(CODING_FLOAT, false, 1, 22050, 64), ENCODABLE, SAMPLE_F64, 8},
    {"A-law", sound(CODING_ALAW, true, 1, 8000, 8), ENCODABLE, SAMPLE_ALAW, 1},
    {"mu-law", sound(CODING_MULAW, true, 2, 8000, 8), ENCODABLE, SAMPLE_MULAW, 2},
    {"255 channels of double", sound(CODING_FLOAT, true, 255, 8000, 64), ENCODABLE, SAMPLE_F64BE, 2040},
    {"rate of 2^32 - 1, left to the encoder set-up", sound(CODING_SIGNED, true, 2, 0xffffffffu, 16),
     ENCODABLE, SAMPLE_S16BE, 4},
    {"CAF packet of one frame", sound(CODING_SIGNED, true, 2, 44100, 16, 4), ENCODABLE, SAMPLE_S16BE, 4},
    {"CAF mu-law packet", sound(CODING_MULAW, true, 1, 8000, 8, 1), ENCODABLE, SAMPLE_MULAW, 1},
    {"compressed", sound(CODING_COMPRESSED, true, 2, 44100, 16), REFUSED_FORMAT, SAMPLE_S16, 0},
    {"signed of 0 bits", sound(CODING_SIGNED, true, 2, 44100, 0), REFUSED_SIZE, SAMPLE_S16, 0},
    {"signed of 33 bits", sound(CODING_SIGNED, true, 2, 44100, 33), REFUSED_SIZE, SAMPLE_S16, 0},
    {"signed of 64 bits", sound(CODING_SIGNED, true, 2, 44100, 64), REFUSED_SIZE, SAMPLE_S16, 0},
    {"unsigned of 16 bits", sound(CODING_UNSIGNED, true, 2, 44100, 16), REFUSED_SIZE, SAMPLE_S16, 0},
    {"unsigned of 0 bits", sound(CODING_UNSIGNED, true, 2, 44100, 0), REFUSED_SIZE, SAMPLE_S16, 0},
    {"float of 16 bits", sound(CODING_FLOAT, true, 2, 44100, 16), REFUSED_SIZE, SAMPLE_S16, 0},
    {"float of 24 bits", sound(CODING_FLOAT, true, 2, 44100, 24), REFUSED_SIZE, SAMPLE_S16, 0},
    {"0 channels", sound(CODING_SIGNED, true, 0, 44100, 16), REFUSED_NO_CHANNELS, SAMPLE_S16, 0},
    {"rate 0", sound(CODING_SIGNED, true, 2, 0, 16), REFUSED_NO_CHANNELS, SAMPLE_S16, 0},
    {"256 channels", sound(CODING_SIGNED, true, 256, 44100, 16), REFUSED_CHANNELS, SAMPLE_S16, 0},
    {"2^32 - 1 channels", sound(CODING_SIGNED, true, 0xffffffffu, 44100, 16), REFUSED_CHANNELS, SAMPLE_S16,
     0},
    {"CAF packet of 6 bytes for 16-bit stereo", sound(CODING_SIGNED, true, 2, 44100, 16, 6), REFUSED_BLOCK_ALIGN,
     SAMPLE_S16, 0},
    {"CAF 24 bits in 4-byte containers", sound(CODING_SIGNED, false, 2, 48000, 24, 8), REFUSED_BLOCK_ALIGN,
     SAMPLE_S16, 0},
};

TEST(PcmpressSamples, SoundFormatsEncodedAndRefused)
{
	// What the AIFF, AIFF-C, CAF and AU walkers read is this sound_format,
	// whatever the container, and layout_of makes the layout of it that
	// pcm_open takes.
	for (const SoundCase &c : kSoundCases) {
		SCOPED_TRACE(c.name);
		struct sample_layout layout = layout_default;
		ASSERT_EQ(layout_of(&c.sound, &layout), c.refusal);
		if (c.refusal != ENCODABLE)
			continue;
		EXPECT_EQ(layout.type, c.type);
		EXPECT_EQ(layout.channels, (int)c.sound.channels);
		EXPECT_EQ(layout.rate, c.sound.rate);
		EXPECT_EQ(layout.frame_bytes, c.frame_bytes);
		EXPECT_EQ(layout.sample_bytes * layout.channels, c.frame_bytes);
		EXPECT_EQ(layout.channel_mask, 0u);
	}
}

// A file of `kind` whose samples, `samples`, come before any format chunk;
// where the container has one, a format chunk of 8-bit mono at 8,000 Hz
// follows them, not read before the samples. AU's format stands in its
// header: the file ends within it.
std::string without_format(enum input_kind kind, const std::string &samples)
{
	switch (kind) {
	case INPUT_WAV:
	case INPUT_RIFX: {
		bool rifx = kind == INPUT_RIFX;
		auto chunk = [rifx](const std::string &id, const std::string &content) {
			return id + (rifx ? be_bytes(content.size(), 4) : le_bytes(content.size(), 4)) + content;
		};
		std::string format = rifx ? be_bytes(1, 2) + be_bytes(1, 2) + be_bytes(8000, 4) + be_bytes(8000, 4) +
		                                be_bytes(1, 2) + be_bytes(8, 2)
		                          : wav_format_body(1, 1, 8000, 1, 8);
		std::string rest = "WAVE" + chunk("data", samples) + chunk("fmt ", format);
		return (rifx ? "RIFX" + be_bytes(rest.size(), 4) : "RIFF" + le_bytes(rest.size(), 4)) + rest;
	}
	case INPUT_WAVE64: {
		std::string rest = "wave" + kWave64GuidTail + wave64_chunk("data", samples) +
		                   wave64_chunk("fmt ", wav_format_body(1, 1, 8000, 1, 8));
		return kWave64Riff + le_bytes(24 + rest.size(), 8) + rest;
	}
	case INPUT_AIFF:
	case INPUT_AIFC: {
		bool aifc = kind == INPUT_AIFC;
		std::string rest = std::string(aifc ? "AIFC" : "AIFF") + iff_chunk("SSND", std::string(8, '\0') + samples) +
		                   iff_chunk("COMM", aiff_comm(1, 8, 8000, aifc ? "NONE" : ""));
		return "FORM" + be_bytes(rest.size(), 4) + rest;
	}
	case INPUT_CAF:
		return std::string("caff\0\x01\0\0", 8) + caf_chunk("data", std::string(4, '\0') + samples) +
		       caf_chunk("desc", caf_desc(8000, "lpcm", 0, 1, 1, 1, 8));
	case INPUT_AU:
		return ".snd" + be_bytes(24, 4) + be_bytes(samples.size(), 4) + be_bytes(2, 4);
	default:
		return samples;
	}
}

// A container walked to its samples without a format chunk: RIFF WAVE and
// bare samples are 16-bit stereo at 44,100 Hz as ever, the others refused.
TEST(PcmpressSamples, OnlyWavAndBareSamplesGoWithoutAFormatChunk)
{
	const struct {
		enum input_kind kind;
		enum outcome refusal;
	} cases[] = {
	    {INPUT_BARE, ENCODABLE},           {INPUT_WAV, ENCODABLE},            {INPUT_RIFX, REFUSED_NO_FORMAT},
	    {INPUT_WAVE64, REFUSED_NO_FORMAT}, {INPUT_AIFF, REFUSED_NO_FORMAT},   {INPUT_AIFC, REFUSED_NO_FORMAT},
	    {INPUT_CAF, REFUSED_NO_FORMAT},    {INPUT_AU, REFUSED_NO_FORMAT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("kind " + std::to_string(c.kind));
		StringInput input;
		input.bytes = without_format(c.kind, std::string(64, '\x11'));
		struct reader in = string_reader(input);
		ASSERT_EQ(recognise(&in), c.kind);
		// The walk, then the layout of what it states, as a run makes them.
		struct walk walk = {};
		struct sample_layout layout;
		enum outcome outcome = container_of(c.kind)->walk(&in, c.kind, &walk);
		if (outcome == ENCODABLE)
			outcome = layout_of(&walk.sound, &layout);
		ASSERT_EQ(outcome, c.refusal);
		if (c.refusal == ENCODABLE) {
			EXPECT_EQ(layout.type, SAMPLE_S16);
			EXPECT_EQ(layout.channels, 2);
			EXPECT_EQ(layout.rate, 44100u);
		}
	}
}

} // namespace
