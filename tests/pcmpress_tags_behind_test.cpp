// SPDX-License-Identifier: ISC
// pcmpress and the tags behind the samples, in every container that reads
// them there (WAV, RF64, RIFX, Wave64, AIFF, CAF): samples of an odd size,
// whose pad byte the read-ahead steps over, then tag chunks of odd sizes,
// whose pad bytes it steps over too; from a regular file, from one that
// standard input was already read into (7 junk bytes in front, taken by
// dd before pcmpress starts: samples and tags come from where standard
// input stood), and from a pipe, where the tags cannot reach the comment
// header and are named in one line before "Done.". The audio is that of
// the same samples without the tags in each case.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "sound_headers.h"
#include "tones.h"
#include "wav.h"

namespace {

const long kRate = 22050;
const long kFrames = 2205; // 8-bit mono: an odd number of bytes

// 8-bit mono tones: unsigned (WAV's) or signed (AIFF's, CAF's).
std::string samples8(bool is_signed)
{
	static const vt::Planar tones = vt::channel_tones(1, kRate, kFrames);
	std::string bytes;
	for (float sample : tones[0]) {
		int value = (int)std::lround(sample * 127);
		bytes += (char)(is_signed ? value : value + 128);
	}
	return bytes;
}

std::string riff_chunk_padded(const std::string &id, const std::string &body)
{
	return id + le_bytes(body.size(), 4) + body + std::string(body.size() & 1, '\0');
}

std::string wav_format8()
{
	return wav_format_body(1, 1, kRate, 1, 8);
}

// The INFO lists behind the samples: INAM and IART of odd sizes in one
// list of an odd size, then ICMT in another.
std::string info_lists(bool big_endian)
{
	auto field = [&](const std::string &id, const std::string &text) {
		return big_endian ? iff_chunk(id, text) : riff_chunk_padded(id, text);
	};
	auto list = [&](const std::string &body) {
		return big_endian ? iff_chunk("LIST", body) : riff_chunk_padded("LIST", body);
	};
	return list("INFO" + field("INAM", "Behind") + field("IART", "Odd")) + list("INFO" + field("ICMT", "Next"));
}

const std::vector<std::string> kInfoTags = {"TITLE=Behind", "ARTIST=Odd", "COMMENT=Next"};

struct Container {
	const char *name;
	std::string (*file)(bool tagged);
	std::vector<std::string> tags;
	const char *named; // what a pipe names
};

std::string wav(bool tagged)
{
	std::string rest = "WAVE" + riff_chunk_padded("fmt ", wav_format8()) + riff_chunk_padded("data", samples8(false)) +
	                   (tagged ? info_lists(false) : "");
	return "RIFF" + le_bytes(rest.size(), 4) + rest;
}

std::string rf64(bool tagged)
{
	const std::string samples = samples8(false);
	std::string rest = "WAVE" +
	                   riff_chunk_padded("ds64", le_bytes(0, 8) + le_bytes(samples.size(), 8) + le_bytes(0, 8) +
	                                                 le_bytes(0, 4)) +
	                   riff_chunk_padded("fmt ", wav_format8()) + "data" + le_bytes(0xffffffff, 4) + samples + '\0' +
	                   (tagged ? info_lists(false) : "");
	return "RF64" + le_bytes(0xffffffff, 4) + rest;
}

std::string rifx(bool tagged)
{
	std::string format = be_bytes(1, 2) + be_bytes(1, 2) + be_bytes(kRate, 4) + be_bytes(kRate, 4) + be_bytes(1, 2) +
	                     be_bytes(8, 2);
	std::string rest = "WAVE" + iff_chunk("fmt ", format) + iff_chunk("data", samples8(false)) +
	                   (tagged ? info_lists(true) : "");
	return "RIFX" + be_bytes(rest.size(), 4) + rest;
}

std::string wave64(bool tagged)
{
	std::string chunks = wave64_chunk("fmt ", wav_format8()) + wave64_chunk("data", samples8(false));
	if (tagged)
		chunks += wave64_chunk("list", "INFO" + riff_chunk_padded("INAM", "Behind") + riff_chunk_padded("IART", "Odd"),
		                       kWave64ListTail) +
		          wave64_chunk("list", "INFO" + riff_chunk_padded("ICMT", "Next"), kWave64ListTail);
	return kWave64Riff + le_bytes(40 + chunks.size(), 8) + "wave" + kWave64GuidTail + chunks;
}

std::string aiff(bool tagged)
{
	std::string chunks = iff_chunk("COMM", aiff_comm(1, 8, kRate)) + iff_chunk("SSND", std::string(8, '\0') + samples8(true));
	if (tagged)
		chunks += iff_chunk("NAME", "Behind!") + iff_chunk("AUTH", "Odd") + iff_chunk("ANNO", "Next");
	return "FORM" + be_bytes(4 + chunks.size(), 4) + "AIFF" + chunks;
}

std::string caf(bool tagged)
{
	const std::string samples = samples8(true);
	std::string desc = caf_desc(kRate, "lpcm", 0, 1, 1, 1, 8);
	std::string file = std::string("caff\x00\x01\x00\x00", 8) + caf_chunk("desc", desc) +
	                   caf_chunk("data", std::string(4, '\0') + samples);
	if (tagged) {
		std::string info = be_bytes(2, 4) + std::string("title\0Behind\0artist\0Odd\0", 24);
		file += caf_chunk("info", info) + caf_chunk("free", "x") +
		        caf_chunk("info", be_bytes(1, 4) + std::string("comments\0Next\0", 14));
	}
	return file;
}

const Container kContainers[] = {
    {"Wav", wav, kInfoTags, "TITLE, ARTIST, COMMENT"},
    {"Rf64", rf64, kInfoTags, "TITLE, ARTIST, COMMENT"},
    {"Rifx", rifx, kInfoTags, "TITLE, ARTIST, COMMENT"},
    {"Wave64", wave64, kInfoTags, "TITLE, ARTIST, COMMENT"},
    {"Aiff", aiff, {"TITLE=Behind!", "ARTIST=Odd", "COMMENT=Next"}, "TITLE, ARTIST, COMMENT"},
    {"Caf", caf, kInfoTags, "TITLE, ARTIST, COMMENT"},
};

void PrintTo(const Container &c, std::ostream *os)
{
	*os << c.name;
}

// Standard input a regular file that 7 bytes were already read from.
vt::RunOptions from_offset()
{
	vt::RunOptions options;
	options.wrapper = {"/bin/sh", "-c", "dd bs=7 count=1 of=/dev/null 2>/dev/null; exec \"$0\" \"$@\""};
	return options;
}

struct Encoded {
	vt::RunResult run;
	vt::Decoded decoded;
	std::vector<std::string> comments; // but ENCODER=pcmpress
};

Encoded encode(const std::string &input, const vt::RunOptions &options)
{
	Encoded e;
	e.run = vt::run_tool("pcmpress", input, options);
	e.decoded = vt::vorbisfile_decode(e.run.out);
	if (e.decoded.open_result == 0 && !e.decoded.comments.empty())
		e.comments.assign(e.decoded.comments.begin() + 1, e.decoded.comments.end());
	return e;
}

std::string behind_note(const std::string &names)
{
	return "Tags behind the samples were left out (" + names + "): give pcmpress the file itself to keep them.\n";
}

class PcmpressTagsBehind : public ::testing::TestWithParam<Container> {};

TEST_P(PcmpressTagsBehind, FromAFileFromAnOffsetAndFromAPipe)
{
	const Container &c = GetParam();
	const std::string tagged = c.file(true), plain = c.file(false);
	Encoded reference = encode(plain, {});
	ASSERT_EQ(reference.run.err, "Done.\n");
	ASSERT_EQ(reference.decoded.pcm_total, kFrames);
	EXPECT_TRUE(reference.comments.empty());

	vt::RunOptions pipe;
	pipe.feed = vt::Feed::Pipe;
	const struct {
		const char *name;
		std::string input;
		vt::RunOptions options;
		std::string err;
		std::vector<std::string> comments;
	} feeds[] = {
	    {"a file", tagged, {}, "Done.\n", c.tags},
	    {"a file read into by 7 junk bytes", std::string("JUNK!!!") + tagged, from_offset(), "Done.\n", c.tags},
	    {"a pipe", tagged, pipe, behind_note(c.named) + "Done.\n", {}},
	};
	for (const auto &feed : feeds) {
		SCOPED_TRACE(std::string("from ") + feed.name);
		Encoded e = encode(feed.input, feed.options);
		EXPECT_EQ(e.run.status, 0);
		EXPECT_EQ(e.run.err, feed.err);
		EXPECT_EQ(e.comments, feed.comments);
		EXPECT_EQ(e.decoded.pcm_total, kFrames);
		EXPECT_TRUE(e.decoded.audio == reference.decoded.audio) << "not the audio of the same samples";
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTagsBehind, ::testing::ValuesIn(kContainers),
                         [](const ::testing::TestParamInfo<Container> &info) { return std::string(info.param.name); });

// A RIFX INFO list in front of the samples: an odd-sized INAM, its pad
// byte, then IART; both come over, from a file and from a pipe.
TEST(PcmpressTagsRifx, OddSizedInfoFieldThenAnother)
{
	std::string format = be_bytes(1, 2) + be_bytes(1, 2) + be_bytes(kRate, 4) + be_bytes(kRate, 4) + be_bytes(1, 2) +
	                     be_bytes(8, 2);
	std::string rest = "WAVE" + iff_chunk("fmt ", format) +
	                   iff_chunk("LIST", "INFO" + iff_chunk("INAM", "Title") + iff_chunk("IART", "Artist")) +
	                   iff_chunk("data", samples8(false));
	const std::string file = "RIFX" + be_bytes(rest.size(), 4) + rest;
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		Encoded e = encode(file, options);
		EXPECT_EQ(e.run.err, "Done.\n");
		EXPECT_EQ(e.comments, (std::vector<std::string>{"TITLE=Title", "ARTIST=Artist"}));
	}
}

// ffmpeg's own AIFF keeps its title in NAME, in front, and in an "ID3 "
// chunk behind the samples with the cover: `cat file | pcmpress` carries
// the title and names what the ID3 chunk held.
TEST(PcmpressTagsBehindFfmpeg, CatIntoPcmpressNamesTheCoverLeftBehind)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const vt::Planar tones = vt::channel_tones(2, kRate, kFrames);
	const std::string in = vt::format("ffmpeg -nostdin -v error -f f64le -ar %ld -ac 2 -i in.raw", kRate);
	const std::string command = "ffmpeg -nostdin -v error -f lavfi -i color=c=blue:s=16x8 -frames:v 1 cover.png && " +
	                            in +
	                            " -i cover.png -map 0 -map 1 -c:v copy -disposition:v attached_pic -metadata title=T "
	                            "-write_id3v2 1 -c:a pcm_s16be -f aiff out.aiff";
	int status;
	std::vector<std::string> written = vt::run_in_dir(command, tones, {"out.aiff"}, &status);
	ASSERT_EQ(status, 0) << command;
	vt::RunOptions cat;
	cat.wrapper = {"/bin/sh", "-c", "cat | exec \"$0\" \"$@\""};
	Encoded piped = encode(written[0], cat), whole = encode(written[0], {});
	EXPECT_EQ(piped.run.status, 0);
	EXPECT_EQ(piped.run.err, behind_note("TITLE, a picture") + "Done.\n");
	EXPECT_EQ(piped.comments, std::vector<std::string>{"TITLE=T"});
	ASSERT_EQ(whole.run.err, "Done.\n");
	ASSERT_EQ(whole.comments.size(), 2u);
	EXPECT_EQ(whole.comments[0], "TITLE=T");
	EXPECT_TRUE(vt::starts_with(whole.comments[1], "METADATA_BLOCK_PICTURE="));
	EXPECT_TRUE(piped.decoded.audio == whole.decoded.audio);
}

} // namespace
