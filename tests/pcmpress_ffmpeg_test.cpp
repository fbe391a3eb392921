// A second opinion on pcmpress's output: FFmpeg's own Vorbis decoder, which
// shares no code with libvorbis, must read the stream back to the input's
// length and audio.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "pcmpress_probe.h"
#include "run.h"

namespace {

using namespace pcmpress_probe;

bool have_ffmpeg()
{
	return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

struct FfmpegResult {
	int status = -1;
	std::string pcm;    // interleaved signed 16-bit little-endian
	std::string errors; // what ffmpeg printed at level "error"
};

// Decodes the Ogg Vorbis `stream` with FFmpeg's native decoder ("vorbis",
// not the libvorbis wrapper) to raw 16-bit PCM.
FfmpegResult ffmpeg_decode(const std::string &stream)
{
	FfmpegResult result;
	std::string dir = vt::make_temp_dir();
	vt::write_file(dir + "/in.ogg", stream);
	std::string command = "ffmpeg -nostdin -v error -c:a vorbis -i '" + dir + "/in.ogg' -f s16le - 2>'" + dir +
	                      "/errors'";
	FILE *pipe = popen(command.c_str(), "r");
	if (pipe) {
		char chunk[65536];
		size_t count;
		while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
			result.pcm.append(chunk, count);
		result.status = pclose(pipe);
	}
	result.errors = vt::read_file(dir + "/errors");
	vt::remove_tree(dir);
	return result;
}

TEST(PcmpressFfmpeg, NativeDecoderReadsBackLengthAndAudio)
{
	if (!have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

	// Long enough for several audio pages: on streams whose audio fits on
	// one page FFmpeg comes out 128 frames short (seen with 4,000 and 22,050
	// frames) where libvorbisfile gives the exact length, so such a stream
	// would test FFmpeg rather than pcmpress.
	std::string wav_audio = pcm_bytes(tones(2 * 44100));
	std::string bare = pcm_bytes(tones(66150 + 15)); // the first 15 frames are skipped

	struct Case {
		const char *name;
		std::string input;
		size_t start;
		vt::Feed feed;
	} cases[] = {
	    {"2 s behind a WAV header, from a file", wav_header(wav_audio.size()) + wav_audio, 44, vt::Feed::File},
	    {"1.5 s bare, from a pipe", bare, 60, vt::Feed::Pipe},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		vt::RunOptions options;
		options.feed = c.feed;
		vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
		EXPECT_EQ(run.err, "Done.\n");
		EXPECT_EQ(run.status, 0);

		FfmpegResult decoded = ffmpeg_decode(run.out);
		EXPECT_EQ(decoded.status, 0);
		EXPECT_EQ(decoded.errors, "");
		std::vector<std::vector<float>> expected = frames_of(c.input.substr(c.start));
		std::vector<std::vector<float>> got = frames_of(decoded.pcm);
		EXPECT_EQ(decoded.pcm.size() % 4, 0u);
		EXPECT_EQ(got[0].size(), expected[0].size());
		// Measured: lag 0 and 0.9997 in each channel.
		for (int channel = 0; channel < 2; channel++) {
			SCOPED_TRACE("channel " + std::to_string(channel));
			EXPECT_EQ(best_lag(got[channel], expected[channel], 64), 0);
			EXPECT_GT(correlation(got[channel], expected[channel], 0), 0.99);
		}
	}
}

} // namespace
