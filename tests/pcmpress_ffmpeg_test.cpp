// SPDX-License-Identifier: ISC
// pcmpress and FFmpeg: FFmpeg's own Vorbis decoder, which shares no code
// with libvorbis, must read pcmpress's stream back to the input's length and
// audio; and FFmpeg's G.711 decoders must read every code as pcmpress
// does. WAV files as FFmpeg writes them, in every sample type, stand in
// pcmpress/wav_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio.h"
#include "fixtures.h"
#include "helpers.h"
#include "run.h"
#include "tones.h"
#include "wav.h"
#include "pcmpress/convert.h"

namespace {

TEST(PcmpressFfmpeg, NativeDecoderReadsBackLengthAndAudio)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

	// Long enough for several audio pages: on streams whose audio fits on
	// one page FFmpeg comes out 128 frames short (seen with 4,000 and 22,050
	// frames) where libvorbisfile gives the exact length, so such a stream
	// would test FFmpeg rather than pcmpress.
	std::string wav_audio = vt::pcm_bytes(vt::stereo_tones(2 * 44100));
	std::string bare = vt::pcm_bytes(vt::stereo_tones(66150 + 15)); // the first 15 frames are skipped

	struct Case {
		const char *name;
		std::string input;
		size_t start;
		vt::Feed feed;
	} cases[] = {
	    {"2 s behind a WAV header, from a file", wav_header((uint32_t)wav_audio.size(), 2, 44100) + wav_audio, 44, vt::Feed::File},
	    {"1.5 s bare, from a pipe", bare, 60, vt::Feed::Pipe},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		vt::RunOptions options;
		options.feed = c.feed;
		vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
		EXPECT_EQ(run.err, "Done.\n");
		EXPECT_EQ(run.status, 0);

		vt::FfmpegDecoded decoded = vt::ffmpeg_decode(run.out, 2);
		EXPECT_EQ(decoded.status, 0);
		EXPECT_EQ(decoded.errors, "");
		vt::Planar expected = vt::planar_floats(c.input.substr(c.start), 2);
		const vt::Planar &got = decoded.audio;
		EXPECT_EQ(decoded.stray_bytes, 0u);
		EXPECT_EQ(got[0].size(), expected[0].size());
		// Measured: lag 0 and 0.9997 in each channel.
		for (int channel = 0; channel < 2; channel++) {
			SCOPED_TRACE("channel " + std::to_string(channel));
			EXPECT_EQ(vt::best_lag(got[channel], expected[channel], 64), 0);
			EXPECT_GT(vt::correlation(got[channel], expected[channel], 0), 0.99);
		}
	}
}

// FFmpeg's WAV muxer writes a LIST chunk (the name of the library that
// wrote it) between "fmt " and "data" unless told -bitexact, which puts
// "data" at offset 70, beyond the 60 bytes that a search for "da" covers;
// the chunks must be walked. A tone on the left alone must decode, through
// pcmtap, on the left alone: a start two bytes off would swap the channels.
TEST(PcmpressFfmpeg, DefaultWavOutputKeepsLeftAndRight)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

	const size_t frames = 2 * 44100;
	std::vector<int16_t> samples = vt::stereo_tones(frames);
	for (size_t i = 1; i < samples.size(); i += 2)
		samples[i] = 0;
	std::string raw = vt::pcm_bytes(samples);
	std::string dir = vt::make_temp_dir();
	vt::write_file(dir + "/in.raw", raw);
	std::string command = "ffmpeg -nostdin -v error -f s16le -ar 44100 -ac 2 -i '" + dir +
	                      "/in.raw' -c:a pcm_s16le '" + dir + "/out.wav'";
	int status = std::system(command.c_str());
	std::string wav = vt::read_file(dir + "/out.wav");
	vt::remove_tree(dir);
	ASSERT_EQ(status, 0);
	size_t data = wav.find("data");
	ASSERT_NE(data, std::string::npos);
	EXPECT_GT(data, 58u) << "ffmpeg no longer writes a chunk in front of data";
	ASSERT_EQ(wav.substr(data + 8), raw) << "ffmpeg changed the samples";

	std::vector<std::vector<float>> expected = vt::planar_floats(raw, 2);
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		vt::RunResult encoded = vt::run_tool("pcmpress", wav, options);
		EXPECT_EQ(encoded.err, "Done.\n");
		EXPECT_EQ(encoded.status, 0);
		vt::RunResult decoded = vt::run_tool("pcmtap", encoded.out);
		EXPECT_EQ(decoded.status, 0);
		std::vector<std::vector<float>> got = vt::planar_floats(decoded.out, 2);
		EXPECT_EQ(got[0].size(), frames);
		// Measured: lag 0 and 0.9997 on the left, the level within 0.3 %;
		// the right exactly silent. With the channels swapped the left kept
		// 1.7 % of its level and the right carried all of it.
		EXPECT_EQ(vt::best_lag(got[0], expected[0], 64), 0);
		EXPECT_GT(vt::correlation(got[0], expected[0], 0), 0.99);
		EXPECT_NEAR(vt::rms(got[0]), vt::rms(expected[0]), 0.05 * vt::rms(expected[0]));
		EXPECT_LT(vt::rms(got[1]), 0.01 * vt::rms(expected[0])) << "sound on the right";
	}
}

// FFmpeg's A-law and mu-law decoders read each of the 256 codes as the same
// 16-bit value as pcmpress.
TEST(PcmpressFfmpeg, G711CodesAsFfmpegDecodesThem)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	std::string codes;
	for (int code = 0; code < 256; code++)
		codes += (char)code;
	for (unsigned tag : {6u, 7u}) {
		SCOPED_TRACE(tag == 6 ? "A-law" : "mu-law");
		std::string wav = wav_with_format(wav_format_body(tag, 1, 8000, 1, 8), codes);
		std::string dir = vt::make_temp_dir();
		vt::write_file(dir + "/in.wav", wav);
		std::string command = "ffmpeg -nostdin -v error -i '" + dir + "/in.wav' -f s16le -c:a pcm_s16le '" + dir +
		                      "/out.raw'";
		int status = std::system(command.c_str());
		std::string raw = vt::read_file(dir + "/out.raw");
		vt::remove_tree(dir);
		ASSERT_EQ(status, 0);
		ASSERT_EQ(raw.size(), 512u);
		for (int code = 0; code < 256; code++) {
			int expected = (int16_t)(uint16_t)((unsigned char)raw[2 * code] | (unsigned char)raw[2 * code + 1] << 8);
			int got = tag == 6 ? samples_alaw((unsigned char)code) : samples_mulaw((unsigned char)code);
			EXPECT_EQ(got, expected) << "code " << code;
		}
	}
}

} // namespace
