// SPDX-License-Identifier: ISC
// pcmpress on what sox writes to a pipe from a pipe: its CAF and Wave64
// with their header copied where the samples begin and again behind them,
// each of which must come out whole, fed from a file and from a pipe.
// (Little-endian AU and 8SVX stand in tests/pcmpress/au_test.cpp and
// svx_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "aiff.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wave64.h"
#include "tones.h"
#include "wav.h"

namespace {

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

// How many times `part` stands in `bytes`.
size_t occurrences(const std::string &bytes, const std::string &part)
{
	size_t count = 0;
	for (size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1))
		count++;
	return count;
}

// ---------------------------------------------------------------------------
// sox writing to a pipe from a pipe

struct SoxPipeCase {
	const char *name;
	const char *type; // sox's file type
	size_t copies;    // how many times the header's first 16 bytes stand in the output
};

// Through pipes sox knows neither the length nor can it go back: CAF and
// Wave64 get their header, the same again where the samples begin, the
// samples, and the header a third time.
const SoxPipeCase kSoxPipeCases[] = {
    {"Wav", "wav", 1},   {"Aiff", "aiff", 1}, {"Au", "au", 1},
    {"Flac", "flac", 1}, {"Caf", "caf", 3},   {"Wave64", "w64", 3},
};

void PrintTo(const SoxPipeCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressSoxPipe : public ::testing::TestWithParam<SoxPipeCase> {};

// Every one comes out whole: the input's frame count (no header bytes
// encoded as noise at the start or the end), each channel its own tone.
TEST_P(PcmpressSoxPipe, ComesOutWhole)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const SoxPipeCase &c = GetParam();
	const long rate = 16000, frames = rate / 5;
	vt::Planar tones = vt::channel_tones(2, rate, frames);
	std::string command = "sox -V1 -D " + vt::sox_raw_input(rate, 2) +
	                      " -b 16 -e signed-integer -t wav in.wav && cat in.wav | sox -V1 -D -t wav - -t " + c.type +
	                      " - | cat >piped.out";
	int status;
	std::string piped = vt::run_in_dir(command, tones, {"piped.out"}, &status)[0];
	ASSERT_EQ(status, 0) << command;
	ASSERT_GE(piped.size(), 16u);
	EXPECT_EQ(occurrences(piped, piped.substr(0, 16)), c.copies) << "sox wrote another layout";
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(piped, feed, rate, tones))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressSoxPipe, ::testing::ValuesIn(kSoxPipeCases),
                         [](const ::testing::TestParamInfo<SoxPipeCase> &info) { return std::string(info.param.name); });

} // namespace
