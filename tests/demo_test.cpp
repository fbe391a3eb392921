// SPDX-License-Identifier: ISC
// `make demo`'s script, run whole on three seconds of audio: it ends with
// status 0 and draws demo-spectrum.png, a PNG of 1306 x 1024 whose upper
// half (the input) and lower half (the decoded output) both hold a drawn
// spectrogram, and not the same one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "run.h"

namespace {

const uint32_t kWidth = 1306, kHeight = 1024;
// Where each half's plot lies: 1024 x 384 pixels at (141, 64) from the
// half's top left corner.
const uint32_t kPlotX = 141, kPlotY = 64, kPlotWidth = 1024, kPlotHeight = 384;

uint32_t big_endian32(const std::string &bytes, size_t at)
{
	return (uint32_t)(unsigned char)bytes[at] << 24 | (uint32_t)(unsigned char)bytes[at + 1] << 16 |
	       (uint32_t)(unsigned char)bytes[at + 2] << 8 | (uint32_t)(unsigned char)bytes[at + 3];
}

// The picture's pixels as 8-bit grey levels, row by row, decoded by ffmpeg.
std::string grey_pixels(const std::string &png_path)
{
	std::string command = "ffmpeg -nostdin -v error -i '" + png_path + "' -f rawvideo -pix_fmt gray -";
	std::string pixels;
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe)
		return pixels;
	char chunk[65536];
	size_t count;
	while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
		pixels.append(chunk, count);
	pclose(pipe);
	return pixels;
}

TEST(Demo, DrawsTheSpectrogramsOfInputAndDecodedOutput)
{
	std::string out = vt::make_temp_dir();
	vt::RunOptions options;
	options.environment = {"BUILD=" VT_BIN_DIR "/..", "OUT=" + out, "SECONDS_OF_AUDIO=3"};
	options.timeout_seconds = 600;
	vt::RunResult run = vt::run_tool(VT_SOURCE_DIR "/scripts/demo.sh", "", options);
	std::string png = vt::read_file(out + "/demo-spectrum.png");
	std::string pixels = grey_pixels(out + "/demo-spectrum.png");
	vt::remove_tree(out);
	if (run.out.find("ffmpeg is not installed") != std::string::npos)
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	ASSERT_EQ(run.status, 0) << run.out << run.err;
	EXPECT_NE(run.out.find("spectrogram     " + out + "/demo-spectrum.png (input above, decoded below)\n"),
	          std::string::npos)
	    << run.out;

	// The signature, then the IHDR chunk: its length 13, width, height.
	ASSERT_GE(png.size(), 24u);
	EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
	EXPECT_EQ(big_endian32(png, 8), 13u);
	EXPECT_EQ(png.substr(12, 4), "IHDR");
	EXPECT_EQ(big_endian32(png, 16), kWidth);
	EXPECT_EQ(big_endian32(png, 20), kHeight);

	// Measured on the demo's input: 8 % of each plot drawn brighter than
	// grey level 16, and 14 % of the pixels differing between the plots.
	ASSERT_EQ(pixels.size(), (size_t)kWidth * kHeight);
	long lit_above = 0, lit_below = 0, differing = 0;
	for (uint32_t y = kPlotY; y < kPlotY + kPlotHeight; y++) {
		for (uint32_t x = kPlotX; x < kPlotX + kPlotWidth; x++) {
			unsigned char above = pixels[y * kWidth + x], below = pixels[(y + kHeight / 2) * kWidth + x];
			lit_above += above > 16;
			lit_below += below > 16;
			differing += above != below;
		}
	}
	const long plot = (long)kPlotWidth * kPlotHeight;
	EXPECT_GT(lit_above, plot / 50) << "the input's spectrogram is blank";
	EXPECT_GT(lit_below, plot / 50) << "the decoded output's spectrogram is blank";
	EXPECT_GT(differing, plot / 100) << "the two spectrograms are the same";
}

} // namespace
