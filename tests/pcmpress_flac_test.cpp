// SPDX-License-Identifier: ISC
// pcmpress on FLAC and Ogg FLAC as FFmpeg and SoX write them: every bit
// depth, channel count and rate encodes in its own rate and channel count,
// each channel in its place, from a file and through a pipe; tags and the
// cover picture come over into the Vorbis comments; an ID3v2 tag in front,
// with or without a footer, is skipped; and a damaged frame, a stream cut short or one whose MD5
// signature does not match is named, the Vorbis stream still complete,
// with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "fixtures.h"
#include "helpers.h"
#include "run.h"
#include "tones.h"
#include "wav.h"

namespace {

// Runs a shell command in a fresh directory holding `in.raw` (the tones as
// 64-bit floats) and returns the bytes of the `out` file it writes there.
std::string make_file(const std::string &raw, const std::string &command, int *status)
{
	std::string dir = vt::make_temp_dir();
	vt::write_file(dir + "/in.raw", raw);
	*status = std::system(("cd '" + dir + "' && " + command).c_str());
	std::string out = *status == 0 ? vt::read_file(dir + "/out") : "";
	vt::remove_tree(dir);
	return out;
}

// The commands that write a FLAC file `out` from `in.raw`.
std::string ffmpeg_command(const char *container, int bits, int channels, long rate)
{
	const char *format = bits == 16 ? "-sample_fmt s16" : "-sample_fmt s32 -bits_per_raw_sample 24";
	return vt::format("ffmpeg -nostdin -v error -f f64le -ar %ld %s -i in.raw -c:a flac %s -f %s out", rate,
	                  vt::ffmpeg_input_channels(channels).c_str(), format, container);
}

std::string sox_command(int bits, int channels, long rate)
{
	return vt::format("sox -t raw -e floating-point -b 64 -r %ld -c %d in.raw -b %d -t flac out", rate,
	                  channels, bits);
}

// ---------------------------------------------------------------------------
// Bit depths, channel counts, rates, native and Ogg FLAC

struct FlacCase {
	const char *name;
	const char *tool;      // "ffmpeg" or "sox"
	const char *container; // ffmpeg's muxer: "flac" or "ogg"
	int bits;
	int channels;
	long rate;
	vt::Feed feed;
};

const FlacCase kFlacCases[] = {
    {"Sox8BitMono8k", "sox", "flac", 8, 1, 8000, vt::Feed::File},
    {"Sox16BitStereo22k", "sox", "flac", 16, 2, 22050, vt::Feed::Pipe},
    {"Sox24BitStereo96k", "sox", "flac", 24, 2, 96000, vt::Feed::File},
    {"Ffmpeg16BitMono16k", "ffmpeg", "flac", 16, 1, 16000, vt::Feed::Pipe},
    {"Ffmpeg16BitStereo44k", "ffmpeg", "flac", 16, 2, 44100, vt::Feed::File},
    {"Ffmpeg24BitStereo48k", "ffmpeg", "flac", 24, 2, 48000, vt::Feed::Pipe},
    {"Ffmpeg16BitSix48k", "ffmpeg", "flac", 16, 6, 48000, vt::Feed::File},
    {"Ffmpeg24BitThree32k", "ffmpeg", "flac", 24, 3, 32000, vt::Feed::Pipe},
    {"OggFlac16BitStereo44k", "ffmpeg", "ogg", 16, 2, 44100, vt::Feed::Pipe},
    {"OggFlac24BitSix96k", "ffmpeg", "ogg", 24, 6, 96000, vt::Feed::File},
};

void PrintTo(const FlacCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFlac : public ::testing::TestWithParam<FlacCase> {};

TEST_P(PcmpressFlac, EachChannelDecodesInItsPlace)
{
	const FlacCase &c = GetParam();
	bool sox = std::string(c.tool) == "sox";
	if (sox ? !vt::have_sox() : !vt::have_ffmpeg())
		GTEST_SKIP() << c.tool << " is not installed (scripts/setup.sh installs it)";
	const long frames = c.rate / 4; // 0.25 s
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);
	int status;
	std::string flac = make_file(vt::raw_f64(tones),
	                             sox ? sox_command(c.bits, c.channels, c.rate)
	                                 : ffmpeg_command(c.container, c.bits, c.channels, c.rate),
	                             &status);
	ASSERT_EQ(status, 0);
	ASSERT_EQ(flac.compare(0, 4, std::string(c.container) == "ogg" ? "OggS" : "fLaC"), 0);

	for (const std::string &problem : vt::encoding_problems(flac, c.feed, c.rate, tones))
		ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFlac, ::testing::ValuesIn(kFlacCases),
                         [](const ::testing::TestParamInfo<FlacCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Tags and pictures

// The metadata blocks of a native FLAC file: type and body.
std::vector<std::pair<int, std::string>> flac_blocks(const std::string &flac)
{
	std::vector<std::pair<int, std::string>> blocks;
	size_t at = 4;
	bool last = false;
	while (!last && at + 4 <= flac.size()) {
		unsigned char head = (unsigned char)flac[at];
		size_t length = (unsigned char)flac[at + 1] << 16 | (unsigned char)flac[at + 2] << 8 |
		                (unsigned char)flac[at + 3];
		last = head & 0x80;
		blocks.push_back({head & 0x7f, flac.substr(at + 4, length)});
		at += 4 + length;
	}
	return blocks;
}

// The comments of a VORBIS_COMMENT body, without its vendor string.
std::vector<std::string> comment_entries(const std::string &body)
{
	std::vector<std::string> entries;
	size_t at = 4 + (uint32_t)le_at(body, 0, 4);
	uint32_t count = (uint32_t)le_at(body, at, 4);
	at += 4;
	for (uint32_t i = 0; i < count; i++) {
		uint32_t length = (uint32_t)le_at(body, at, 4);
		entries.push_back(body.substr(at + 4, length));
		at += 4 + length;
	}
	return entries;
}

std::string base64_decode(const std::string &text)
{
	static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	uint32_t group = 0;
	int bits = 0;
	for (char c : text) {
		size_t value = alphabet.find(c);
		if (value == std::string::npos)
			break;
		group = group << 6 | (uint32_t)value;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out += (char)(group >> bits & 0xff);
		}
	}
	return out;
}

bool starts_with(const std::string &text, const std::string &head)
{
	return text.compare(0, head.size(), head) == 0;
}

TEST(PcmpressFlacTags, TagsAndCoverComeOverIntoTheVorbisComments)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	std::string dir = vt::make_temp_dir();
	std::string command = "cd '" + dir + "' && " +
	                      "ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 cover.png && "
	                      "ffmpeg -nostdin -v error -f lavfi -i sine=f=440:d=0.25:r=44100 -c:a flac "
	                      "-metadata TITLE='A title' -metadata ARTIST='Sigur Rós' -metadata ALBUM='Ágætis byrjun' "
	                      "-metadata TRACKNUMBER=3 in.flac && "
	                      "ffmpeg -nostdin -v error -i in.flac -i cover.png -map 0 -map 1 -c copy "
	                      "-disposition:v attached_pic out.flac";
	int status = std::system(command.c_str());
	std::string flac = status == 0 ? vt::read_file(dir + "/out.flac") : "";
	std::string cover = status == 0 ? vt::read_file(dir + "/cover.png") : "";
	ASSERT_EQ(status, 0) << command;

	// What the file holds, read from its blocks in their order: the comments
	// but ENCODER, and a picture as its block's bytes.
	std::vector<std::string> expected = {"ENCODER=pcmpress"};
	int pictures = 0;
	for (const auto &block : flac_blocks(flac)) {
		if (block.first == 4) {
			for (const std::string &entry : comment_entries(block.second))
				if (!starts_with(entry, "ENCODER=") && !starts_with(entry, "encoder="))
					expected.push_back(entry);
		} else if (block.first == 6) {
			expected.push_back("picture " + block.second);
			pictures++;
		}
	}
	EXPECT_EQ(pictures, 1);
	for (const char *tag : {"TITLE=A title", "ARTIST=Sigur Rós", "ALBUM=Ágætis byrjun", "TRACKNUMBER=3"})
		EXPECT_NE(std::find(expected.begin(), expected.end(), tag), expected.end()) << tag;

	vt::RunResult run = vt::run_tool("pcmpress", flac);
	EXPECT_EQ(run.err, "Done.\n");
	ASSERT_EQ(run.status, 0);
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	std::vector<std::string> got;
	for (const std::string &comment : decoded.comments)
		got.push_back(starts_with(comment, "METADATA_BLOCK_PICTURE=") ? "picture " + base64_decode(comment.substr(23))
		                                                            : comment);
	EXPECT_EQ(got, expected);

	// FFmpeg reads the cover back from the Ogg Vorbis file, the same bytes.
	vt::write_file(dir + "/out.ogg", run.out);
	command = "cd '" + dir + "' && ffmpeg -nostdin -v error -i out.ogg -an -c:v copy -f image2 back.png";
	status = std::system(command.c_str());
	std::string back = status == 0 ? vt::read_file(dir + "/back.png") : "";
	vt::remove_tree(dir);
	EXPECT_EQ(status, 0) << command;
	EXPECT_EQ(back, cover);
}

// ---------------------------------------------------------------------------
// What stands in front, and a channel mask that does not fit

// A short FLAC file of three channels, 0.25 s at 44.1 kHz.
std::string ffmpeg_flac(const std::string &options)
{
	int status;
	std::string flac = make_file(vt::raw_f64(vt::channel_tones(3, 44100, 11025)),
	                             "ffmpeg -nostdin -v error -f f64le -ar 44100 -ac 3 " + options +
	                                 " -i in.raw -c:a flac -f flac out 2>/dev/null",
	                             &status);
	EXPECT_EQ(status, 0);
	return flac;
}

// ID3v2 tags that stand in front of "fLaC": the walk skips the tag by its
// size, and by 10 bytes more for the footer that flag 0x10 announces.
struct TagCase {
	const char *name;
	std::string tag;
};

const TagCase kTagCases[] = {
    // ID3v2.3, 16 bytes of tag body: a TIT2 frame.
    {"Id3v23TitleFrame",
     std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + std::string("TIT2\x00\x00\x00\x06\x00\x00\x00" "Title", 16)},
    // ID3v2.3 of 10,240 bytes (the size 80 * 128 in 7-bit bytes), all
    // padding.
    {"Id3v23Of10KB", std::string("ID3\x03\x00\x00\x00\x00\x50\x00", 10) + std::string(10240, '\0')},
    // ID3v2.4 of 100 bytes with a footer: a copy of the header with "3DI"
    // for "ID3", which the size does not count.
    {"Id3v24WithFooter", std::string("ID3\x04\x00\x10\x00\x00\x00\x64", 10) + std::string(100, '\0') +
                             std::string("3DI\x04\x00\x10\x00\x00\x00\x64", 10)},
};

void PrintTo(const TagCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFlacBehindTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(PcmpressFlacBehindTag, TheTagIsSkippedAndTheStreamEncodes)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const TagCase &c = GetParam();
	std::string flac = ffmpeg_flac("-ch_layout 3.0");
	ASSERT_EQ(flac.compare(0, 4, "fLaC"), 0);
	std::string input = c.tag + flac;
	// "fLaC" stands where the tag's size, and a footer's 10 bytes, say.
	auto byte = [&](size_t at) { return (size_t)(unsigned char)input[at]; };
	size_t size = byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9);
	bool footer = input[5] & 0x10;
	ASSERT_EQ(c.tag.size(), 10 + size + (footer ? 10 : 0));
	if (footer) {
		ASSERT_NE(input.compare(10 + size, 4, "fLaC"), 0) << "the footer is not in the way";
	}
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		for (const std::string &problem :
		     vt::encoding_problems(input, feed, 44100, vt::channel_tones(3, 44100, 11025)))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFlacBehindTag, ::testing::ValuesIn(kTagCases),
                         [](const ::testing::TestParamInfo<TagCase> &info) { return std::string(info.param.name); });

TEST(PcmpressFlacInput, ChannelMaskWithoutAPlaceInVorbisOrderIsRefused)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	// 2.1: left, right, LFE, which Vorbis's order for 3 (left, centre,
	// right) has no place for. FFmpeg writes the mask as a tag.
	std::string flac = ffmpeg_flac("-ch_layout 2.1");
	ASSERT_NE(flac.find("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0xb"), std::string::npos);
	vt::RunResult run = vt::run_tool("pcmpress", flac);
	EXPECT_EQ(run.err, "FLAC channel mask 0xb names speakers that Vorbis's order for 3 channels has no place "
	                   "for.\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
}

// Without a STREAMINFO block there is no format to encode in: nothing on
// standard output. The bytes are made here: "fLaC", then a block header
// (last block, type 0, 34 bytes) and fewer bytes than it states, or junk
// where block headers should be.
TEST(PcmpressFlacInput, WithoutStreaminfoNothingIsWritten)
{
	const std::string cut = std::string("fLaC\x80\x00\x00\x22", 8) + std::string(10, '\x11');
	const std::string junk = "fLaC" + std::string(4000, '\xff');
	for (const std::string &input : {cut, junk}) {
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(vt::feed_name(feed));
			vt::RunResult run = vt::run_tool("pcmpress", input, vt::library_leaks_allowed(feed));
			EXPECT_NE(run.err.find("FLAC stream has no STREAMINFO block.\n"), std::string::npos) << run.err;
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.out, "");
		}
	}
}

TEST(PcmpressFlacInput, OggStreamOfAnotherCodecIsStillRefused)
{
	// A Vorbis stream: pcmpress's own output.
	std::string vorbis = vt::run_tool("pcmpress", std::string(4000, '\0')).out;
	ASSERT_EQ(vorbis.compare(0, 4, "OggS"), 0);
	for (size_t length : {vorbis.size(), (size_t)8, (size_t)27, (size_t)30}) {
		SCOPED_TRACE(length);
		vt::RunResult run = vt::run_tool("pcmpress", vorbis.substr(0, length));
		EXPECT_EQ(run.err, "Input is already an Ogg stream: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU "
		                   "files, FLAC, or bare 16-bit stereo samples.\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
	}
}

// ---------------------------------------------------------------------------
// Damage: named, the Vorbis stream complete, status 1

struct DamageCase {
	const char *name;
	std::string (*damage)(const std::string &flac, size_t audio_at);
	const char *message; // a line of standard error that must be there
};

// Where the first frame starts: after the last metadata block.
size_t audio_start(const std::string &flac)
{
	size_t at = 4;
	for (const auto &block : flac_blocks(flac))
		at += 4 + block.second.size();
	return at;
}

const DamageCase kDamageCases[] = {
    {"FlippedBytesInAMiddleFrame",
     [](const std::string &flac, size_t audio_at) {
	     std::string damaged = flac;
	     size_t middle = audio_at + (flac.size() - audio_at) / 2;
	     for (size_t i = middle; i < middle + 16; i++)
		     damaged[i] = (char)(damaged[i] ^ 0x5a);
	     return damaged;
     },
     "FLAC stream damaged at sample "},
    {"CutShort",
     [](const std::string &flac, size_t audio_at) { return flac.substr(0, audio_at + (flac.size() - audio_at) / 2); },
     "FLAC stream holds "},
    {"Md5Differs",
     [](const std::string &flac, size_t) {
	     std::string damaged = flac;
	     damaged[8 + 18] = (char)(damaged[8 + 18] ^ 0x01); // STREAMINFO's MD5 starts at its byte 18
	     return damaged;
     },
     "FLAC stream's audio does not match the MD5 signature in its STREAMINFO.\n"},
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFlacDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PcmpressFlacDamage, IsNamedAndTheStreamStillEnds)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const DamageCase &c = GetParam();
	int status;
	const long frames = 48000 * 3 / 10; // 0.3 s: several FLAC frames of 4,096
	std::string flac = make_file(vt::raw_f64(vt::channel_tones(2, 48000, frames)), sox_command(16, 2, 48000), &status);
	ASSERT_EQ(status, 0);

	// Undamaged, the file is clean.
	vt::RunResult clean = vt::run_tool("pcmpress", flac);
	EXPECT_EQ(clean.err, "Done.\n");
	EXPECT_EQ(clean.status, 0);

	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunResult run = vt::run_tool("pcmpress", c.damage(flac, audio_start(flac)), vt::library_leaks_allowed(feed));
		EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
		EXPECT_EQ(run.err.find("Done."), std::string::npos) << run.err;
		EXPECT_EQ(run.status, 1);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.channels, 2);
		EXPECT_GT(decoded.pcm_total, 0);
		EXPECT_LE(decoded.pcm_total, frames);
		// Complete: whole pages to the one that ends the stream.
		std::vector<vt::Page> pages = vt::parse_pages(run.out);
		ASSERT_FALSE(pages.empty());
		EXPECT_TRUE(pages.back().eos);
		EXPECT_EQ(pages.back().end(), run.out.size());
		// A damaged frame is named at a sample within the stream.
		unsigned long long at = 0;
		if (sscanf(run.err.c_str(), "FLAC stream damaged at sample %llu:", &at) == 1) {
			EXPECT_GT(at, 0u);
			EXPECT_LT(at, (unsigned long long)frames);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFlacDamage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

} // namespace
