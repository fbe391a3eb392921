// SPDX-License-Identifier: ISC
// pcmpress carries a file's own words as it says them: an ID3v2.4 TDRC
// with its time (TagLib's map of properties would make the T a space),
// INFO's IENG as ENGINEER, and Broadcast WAV's "bext" Description,
// Originator and OriginationDate (whatever its separators) as DESCRIPTION,
// ORGANIZATION and DATE, the date only where no other field gives one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio.h"
#include "run.h"
#include "sound_headers.h"
#include "tones.h"
#include "wav.h"

namespace {

const long kRate = 22050;
const long kFrames = kRate / 10;

std::string wav_chunk(const std::string &id, const std::string &body)
{
	return id + le_bytes(body.size(), 4) + body + std::string(body.size() & 1, '\0');
}

std::string wav_file(const std::string &before, const std::string &after = "")
{
	static const vt::Planar tones = vt::channel_tones(2, kRate, kFrames);
	std::string rest = "WAVE" + wav_chunk("fmt ", wav_format_body(1, 2, kRate, 4, 16)) + before +
	                   wav_chunk("data", vt::s16_samples(tones, false)) + after;
	return "RIFF" + le_bytes(rest.size(), 4) + rest;
}

// `text` in a fixed field of `size` bytes, NUL-padded.
std::string fixed(const std::string &text, size_t size)
{
	return text + std::string(size - text.size(), '\0');
}

// A "bext" chunk of version 1: Description, Originator,
// OriginatorReference, OriginationDate, OriginationTime, TimeReference,
// Version, UMID, reserved bytes to 602, and a coding history.
std::string bext(const std::string &description, const std::string &originator, const std::string &date)
{
	std::string body = fixed(description, 256) + fixed(originator, 32) + fixed("REF123", 32) + fixed(date, 10) +
	                   fixed("12:34:56", 8) + le_bytes(0, 8) + le_bytes(1, 2) + std::string(64, '\0');
	body += std::string(602 - body.size(), '\0') + "A=PCM,F=22050,W=16,M=stereo\r\n";
	return wav_chunk("bext", body);
}

std::string info(const std::vector<std::pair<std::string, std::string>> &fields)
{
	std::string body = "INFO";
	for (const auto &field : fields)
		body += wav_chunk(field.first, field.second + std::string(1, '\0'));
	return wav_chunk("LIST", body);
}

std::string id3v24(const std::string &id, const std::string &text)
{
	return wav_chunk("id3 ", id3_tag(4, id3_frame(4, id, std::string(1, '\x03') + text)));
}

struct WordsCase {
	const char *name;
	std::string input;
	std::vector<std::string> comments; // from a file, in order
};

void PrintTo(const WordsCase &c, std::ostream *os)
{
	*os << c.name;
}

std::vector<WordsCase> words_cases()
{
	const std::string broadcast = bext("Take 3, room mic", "Studio Nord", "2019:04:01");
	return {
	    {"Id3v24TdrcWithItsTime", wav_file(id3v24("TDRC", "2017-03-08T18:45:36-05:00")),
	     {"DATE=2017-03-08T18:45:36-05:00"}},
	    {"InfoIengAsEngineer", wav_file(info({{"INAM", "T"}, {"IENG", "Engineer Name"}})),
	     {"TITLE=T", "ENGINEER=Engineer Name"}},
	    {"BextAlone", wav_file(broadcast),
	     {"DESCRIPTION=Take 3, room mic", "ORGANIZATION=Studio Nord", "DATE=2019-04-01"}},
	    {"BextDateWithDashes", wav_file(bext("", "", "2020-12-31")), {"DATE=2020-12-31"}},
	    {"BextBehindTheSamples", wav_file("", broadcast),
	     {"DESCRIPTION=Take 3, room mic", "ORGANIZATION=Studio Nord", "DATE=2019-04-01"}},
	    // Another date wins: INFO's ICRD, in front of "bext" or behind it.
	    {"BextDateGivesWayToIcrd", wav_file(broadcast + info({{"ICRD", "2001"}})),
	     {"DESCRIPTION=Take 3, room mic", "ORGANIZATION=Studio Nord", "DATE=2001"}},
	    {"BextDateGivesWayToAnEarlierIcrd", wav_file(info({{"ICRD", "2001"}}) + broadcast),
	     {"DATE=2001", "DESCRIPTION=Take 3, room mic", "ORGANIZATION=Studio Nord"}},
	    {"BextDateGivesWayToId3", wav_file(broadcast + id3v24("TDRC", "2018")),
	     {"DESCRIPTION=Take 3, room mic", "ORGANIZATION=Studio Nord", "DATE=2018"}},
	    {"BextDateNotADate", wav_file(bext("D", "", "yesterday!")), {"DESCRIPTION=D"}},
	    {"BextCutBeforeTheDate", wav_file(wav_chunk("bext", fixed("Short", 256) + fixed("Org", 32))),
	     {"DESCRIPTION=Short", "ORGANIZATION=Org"}},
	    {"BextCutInTheDescription", wav_file(wav_chunk("bext", "Only this")), {}},
	};
}

class PcmpressTagWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(PcmpressTagWords, AsTheFileSaysThem)
{
	const WordsCase &c = GetParam();
	vt::RunResult run = vt::run_tool("pcmpress", c.input);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "Done.\n");
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	ASSERT_FALSE(decoded.comments.empty());
	EXPECT_EQ(std::vector<std::string>(decoded.comments.begin() + 1, decoded.comments.end()), c.comments);
	EXPECT_EQ(decoded.pcm_total, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTagWords, ::testing::ValuesIn(words_cases()),
                         [](const ::testing::TestParamInfo<WordsCase> &info) { return std::string(info.param.name); });

// From a pipe, "bext" behind the samples is named.
TEST(PcmpressTagWordsPipe, BextBehindTheSamplesIsNamed)
{
	vt::RunOptions options;
	options.feed = vt::Feed::Pipe;
	vt::RunResult run =
	    vt::run_tool("pcmpress", wav_file("", bext("Take 3, room mic", "Studio Nord", "2019:04:01")), options);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "Tags behind the samples were left out (DESCRIPTION, ORGANIZATION, DATE): give pcmpress the "
	                   "file itself to keep them.\nDone.\n");
}

} // namespace
