// SPDX-License-Identifier: ISC
// pcmpress on FLAC and Ogg FLAC as FFmpeg and SoX write them: every bit
// depth, channel count and rate encodes in its own rate and channel count,
// each channel in its place, from a file and through a pipe; tags and the
// cover picture come over into the Vorbis comments; an ID3v2 tag in front,
// with or without a footer, is skipped; and a damaged frame, a stream cut short or one whose MD5
// signature does not match is named, the Vorbis stream still complete,
// with status 1. Streams that libFLAC's encoder makes here, which those
// tools do not write, hold the rest: 12, 20 and 32 bits a sample, a
// picture whose sides differ, a STREAMINFO that states more or fewer
// samples than there are, each kind of damage that libFLAC reports, a read
// error part way, and frames whose channel count changes.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "fixtures.h"
#include "flac.h"
#include "helpers.h"
#include "run.h"
#include "tones.h"
#include "wav.h"

namespace {

// The `out` file that a shell command writes from the tones in `in.raw`.
std::string make_file(const vt::Planar &tones, const std::string &command, int *status)
{
	return vt::run_in_dir(command, tones, {"out"}, status)[0];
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
	std::string flac = make_file(tones,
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
				if (!vt::starts_with(entry, "ENCODER=") && !vt::starts_with(entry, "encoder="))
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
		got.push_back(vt::starts_with(comment, "METADATA_BLOCK_PICTURE=") ? "picture " + vt::base64_decode(comment.substr(23))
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
	std::string flac = make_file(vt::channel_tones(3, 44100, 11025),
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
		EXPECT_EQ(run.err, "Input is already an Ogg stream: pcmpress takes PCM in WAV, AIFF, CAF, Wave64, AU, 8SVX, IRCAM or NIST SPHERE "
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
	std::string flac = make_file(vt::channel_tones(2, 48000, frames), sox_command(16, 2, 48000), &status);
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

// ---------------------------------------------------------------------------
// Streams made here by libFLAC's encoder, down to the bit: depths that are
// not whole bytes and 32 bits, a picture whose sides differ, a STREAMINFO
// that states more or fewer samples than the stream holds, each kind of
// damage that libFLAC reports, a read error part way, and frames whose
// channel count changes.

// Every frame is 4,096 samples a channel, but the last (FlacPlan's
// blocksize).
const unsigned kFlacBlock = 4096;

// STREAMINFO's fields, from its body at offset 8 of a native stream.
struct Streaminfo {
	unsigned channels = 0, bits = 0;
	uint64_t total = 0;
	std::string md5;
};

Streaminfo streaminfo(const std::string &flac)
{
	Streaminfo info;
	if (flac.size() < 8 + 34)
		return info;
	auto byte = [&](size_t at) { return (unsigned)(unsigned char)flac[8 + at]; };
	info.channels = (byte(12) >> 1 & 7) + 1;
	info.bits = ((byte(12) & 1) << 4 | byte(13) >> 4) + 1;
	info.total = (uint64_t)(byte(13) & 0xf) << 32 | be_at(flac, 8 + 14, 4);
	info.md5 = flac.substr(8 + 18, 16);
	return info;
}

// `flac` with STREAMINFO's sample count set to `total`.
std::string with_total(const std::string &flac, uint64_t total)
{
	std::string out = flac;
	out[8 + 13] = (char)(((unsigned char)out[8 + 13] & 0xf0) | (total >> 32 & 0xf));
	out.replace(8 + 14, 4, be_bytes(total & 0xffffffff, 4));
	return out;
}

// What libFLAC itself makes of a stream, asked for the blocks that
// pcmpress asks for and left to decode it to its end by its own loop: each
// error it reports, with the samples a channel that it had handed over by
// then, and every frame's channel count.
struct LibflacDecoding {
	std::vector<FLAC__StreamDecoderErrorStatus> errors;
	std::vector<uint64_t> error_at;
	std::vector<unsigned> frame_channels;
	uint64_t samples = 0;
};

struct DecoderInput {
	const std::string *bytes;
	size_t at;
	LibflacDecoding decoding;
};

FLAC__StreamDecoderReadStatus decoder_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                           void *data)
{
	DecoderInput *in = (DecoderInput *)data;
	size_t count = std::min(*bytes, in->bytes->size() - in->at);
	std::memcpy(buffer, in->bytes->data() + in->at, count);
	in->at += count;
	*bytes = count;
	return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__bool decoder_eof(const FLAC__StreamDecoder *, void *data)
{
	DecoderInput *in = (DecoderInput *)data;
	return in->at >= in->bytes->size();
}

FLAC__StreamDecoderWriteStatus decoder_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                             const FLAC__int32 *const[], void *data)
{
	DecoderInput *in = (DecoderInput *)data;
	in->decoding.frame_channels.push_back(frame->header.channels);
	in->decoding.samples += frame->header.blocksize;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void decoder_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	DecoderInput *in = (DecoderInput *)data;
	in->decoding.errors.push_back(status);
	in->decoding.error_at.push_back(in->decoding.samples);
}

LibflacDecoding libflac_decode(const std::string &flac)
{
	DecoderInput in = {&flac, 0, {}};
	FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
	if (decoder == nullptr)
		return {};
	FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
	FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_PICTURE);
	FLAC__StreamDecoderInitStatus status =
	    FLAC__stream_decoder_init_stream(decoder, decoder_read, nullptr, nullptr, nullptr, decoder_eof,
	                                     decoder_write, nullptr, decoder_error, &in);
	if (status == FLAC__STREAM_DECODER_INIT_STATUS_OK)
		FLAC__stream_decoder_process_until_end_of_stream(decoder);
	FLAC__stream_decoder_finish(decoder);
	FLAC__stream_decoder_delete(decoder);
	return in.decoding;
}

// ---------------------------------------------------------------------------
// Depths that are no whole number of bytes, and 32 bits: each is scaled by
// its own width, so that the tones decode at their level (a scale off by
// the 4 or 8 bits to the next whole byte is a factor of 16 or 256), and
// 32 bits encode with no damage line.

struct DepthCase {
	const char *name;
	unsigned bits;
	int channels;
	unsigned rate;
	vt::Feed feed;
};

const DepthCase kDepthCases[] = {
    {"Mono12Bit16k", 12, 1, 16000, vt::Feed::File},
    {"Stereo12Bit44k", 12, 2, 44100, vt::Feed::Pipe},
    {"Stereo20Bit48k", 20, 2, 48000, vt::Feed::File},
    {"Three20Bit32k", 20, 3, 32000, vt::Feed::Pipe},
    {"Stereo32Bit44k", 32, 2, 44100, vt::Feed::File},
    {"Mono32Bit22k", 32, 1, 22050, vt::Feed::Pipe},
};

void PrintTo(const DepthCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFlacDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(PcmpressFlacDepth, ScaledByItsOwnWidth)
{
	const DepthCase &c = GetParam();
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, c.rate / 4);
	FlacPlan plan;
	plan.bits = c.bits;
	plan.rate = c.rate;
	FlacStream flac = flac_encode(tones, plan);
	ASSERT_FALSE(flac.bytes.empty()) << "libFLAC refused the stream";
	Streaminfo info = streaminfo(flac.bytes);
	ASSERT_EQ(info.bits, c.bits);
	ASSERT_EQ(info.channels, (unsigned)c.channels);
	ASSERT_TRUE(libflac_decode(flac.bytes).errors.empty());

	// The fixture: the tones' peaks stand within a step of half full scale,
	// the level that the decoded tones are held to.
	double peak = 0;
	for (const std::vector<float> &channel : tones)
		for (float value : channel)
			peak = std::max(peak, std::fabs((double)flac_sample(value, c.bits)));
	EXPECT_NEAR(peak / std::ldexp(1.0, (int)c.bits - 1), 0.5, 1e-3);

	for (const std::string &problem : vt::encoding_problems(flac.bytes, c.feed, c.rate, tones))
		ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFlacDepth, ::testing::ValuesIn(kDepthCases),
                         [](const ::testing::TestParamInfo<DepthCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A picture whose every number differs: width, height, depth and colours
// come back each in its own field of METADATA_BLOCK_PICTURE.

TEST(PcmpressFlacPicture, UnequalSidesComeBackInTheirOwnFields)
{
	const std::string mime = "image/png", description = "sixteen by eight";
	std::string data;
	for (int i = 0; i < 37; i++)
		data += (char)(i * 7 + 1);
	FLAC__StreamMetadata *picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
	ASSERT_NE(picture, nullptr);
	picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
	bool set = FLAC__metadata_object_picture_set_mime_type(picture, (char *)mime.c_str(), true) &&
	           FLAC__metadata_object_picture_set_description(picture, (FLAC__byte *)description.c_str(), true) &&
	           FLAC__metadata_object_picture_set_data(picture, (FLAC__byte *)data.data(), (FLAC__uint32)data.size(),
	                                                  true);
	picture->data.picture.width = 16;
	picture->data.picture.height = 8;
	picture->data.picture.depth = 4;
	picture->data.picture.colors = 11;
	FlacPlan plan;
	plan.blocks = {picture};
	FlacStream flac = set ? flac_encode(vt::channel_tones(2, 44100, 11025), plan) : FlacStream{};
	FLAC__metadata_object_delete(picture);
	ASSERT_TRUE(set);
	ASSERT_FALSE(flac.bytes.empty()) << "libFLAC refused the stream";
	// The block as the file holds it: the same bytes must come back.
	std::string block;
	for (const auto &b : flac_blocks(flac.bytes))
		if (b.first == 6)
			block = b.second;
	ASSERT_FALSE(block.empty()) << "no PICTURE block written";

	vt::RunResult run = vt::run_tool("pcmpress", flac.bytes);
	EXPECT_EQ(run.err, "Done.\n");
	ASSERT_EQ(run.status, 0);
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	std::vector<std::string> pictures;
	for (const std::string &comment : decoded.comments)
		if (vt::starts_with(comment, "METADATA_BLOCK_PICTURE="))
			pictures.push_back(vt::base64_decode(comment.substr(23)));
	ASSERT_EQ(pictures.size(), 1u);
	const std::string &got = pictures[0];
	EXPECT_TRUE(got == block) << got.size() << " bytes, the block " << block.size();

	// Field by field.
	vt::PictureFields fields = vt::picture_fields(got);
	ASSERT_TRUE(fields.whole);
	EXPECT_EQ(fields.type, 3u);
	EXPECT_EQ(fields.mime, mime);
	EXPECT_EQ(fields.description, description);
	EXPECT_EQ(fields.width, 16u);
	EXPECT_EQ(fields.height, 8u);
	EXPECT_EQ(fields.depth, 4u);
	EXPECT_EQ(fields.colours, 11u);
	EXPECT_EQ(fields.data, data);
}

// ---------------------------------------------------------------------------
// A STREAMINFO that states another sample count than the stream holds:
// fewer or more, either is named with status 1, and what libFLAC decodes
// is encoded. The streams carry no MD5 signature, so that the count alone
// speaks.

struct CountCase {
	const char *name;
	long stated_less; // how many samples fewer STREAMINFO states than the stream holds (less than 0: more)
};

// 4,096 * 4 + 1,000 samples: five frames, the last of 1,000.
const long kCountFrames = 4 * 4096 + 1000;

const CountCase kCountCases[] = {
    {"FewerThanStated", -5000},
    {"OneFewerThanStated", -1},
    {"OneMoreThanStated", 1},
    {"MoreThanStatedInTheLastFrame", 900},
    // libFLAC may stop once it has what STREAMINFO states: the first frame
    // holds more.
    {"MoreThanStatedInTheFirstFrame", kCountFrames - 4000},
};

void PrintTo(const CountCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFlacCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(PcmpressFlacCount, OtherThanStatedIsNamed)
{
	const CountCase &c = GetParam();
	vt::Planar tones = vt::channel_tones(2, 44100, kCountFrames);
	FlacPlan plan;
	plan.md5 = false;
	FlacStream flac = flac_encode(tones, plan);
	ASSERT_FALSE(flac.bytes.empty()) << "libFLAC refused the stream";
	ASSERT_EQ(streaminfo(flac.bytes).total, (uint64_t)kCountFrames);
	ASSERT_EQ(streaminfo(flac.bytes).md5, std::string(16, '\0'));
	// As written, the stream is clean.
	vt::RunResult clean = vt::run_tool("pcmpress", flac.bytes);
	EXPECT_EQ(clean.err, "Done.\n");
	EXPECT_EQ(clean.status, 0);

	const uint64_t stated = (uint64_t)(kCountFrames - c.stated_less);
	const std::string input = with_total(flac.bytes, stated);
	LibflacDecoding decoding = libflac_decode(input);
	ASSERT_TRUE(decoding.errors.empty());
	ASSERT_NE(decoding.samples, stated);
	ASSERT_EQ(decoding.samples > stated, c.stated_less > 0) << decoding.samples << " samples decoded";
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunResult run = vt::run_tool("pcmpress", input, vt::library_leaks_allowed(feed));
		EXPECT_EQ(run.err, vt::format("FLAC stream holds %llu of the %llu samples that its STREAMINFO states.\n",
		                              (unsigned long long)decoding.samples, (unsigned long long)stated));
		EXPECT_EQ(run.status, 1);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.pcm_total, (int64_t)decoding.samples);
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFlacCount, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A later block of STREAMINFO's type, as a damaged stream may seem to hold:
// the first STREAMINFO holds, whatever the later one states.

// `flac` with a STREAMINFO stating `total` after its own metadata blocks,
// which now end with it.
std::string with_later_streaminfo(const std::string &flac, uint64_t total)
{
	std::string out = "fLaC";
	for (const auto &block : flac_blocks(flac))
		out += flac_block((unsigned)block.first, block.second, false);
	return out + flac_block(0, flac_streaminfo(44100, 2, 16, total), true) + flac.substr(audio_start(flac));
}

TEST(PcmpressFlacStreaminfo, LaterOneOfNoLengthLeavesTheFirstCountStanding)
{
	const std::string input = "fLaC" + flac_block(0, flac_streaminfo(44100, 2, 16, 1000), false) +
	                          flac_block(4, flac_comments("tests", {"TITLE=two streaminfos"}), false) +
	                          flac_block(0, flac_streaminfo(44100, 2, 16, 0), true);
	ASSERT_EQ(flac_blocks(input).size(), 3u);
	ASSERT_EQ(audio_start(input), input.size()) << "no frames";
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunResult run = vt::run_tool("pcmpress", input, vt::library_leaks_allowed(feed));
		EXPECT_EQ(run.err, "FLAC stream holds 0 of the 1000 samples that its STREAMINFO states.\n");
		EXPECT_EQ(run.status, 1);
	}
}

TEST(PcmpressFlacStreaminfo, LaterOneStatingManyLeavesTheFirstUnknownCountStanding)
{
	const long frames = 3 * 4096 + 500;
	vt::Planar tones = vt::channel_tones(2, 44100, frames);
	FlacPlan plan;
	plan.count = false; // as to a pipe: STREAMINFO states 0, not known
	FlacStream flac = flac_encode(tones, plan);
	ASSERT_FALSE(flac.bytes.empty()) << "libFLAC refused the stream";
	ASSERT_EQ(streaminfo(flac.bytes).total, 0u);
	const std::string input = with_later_streaminfo(flac.bytes, 1000000);
	ASSERT_EQ(flac_blocks(input).back().first, 0);
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunResult run = vt::run_tool("pcmpress", input, vt::library_leaks_allowed(feed));
		EXPECT_EQ(run.err, "Done.\n");
		EXPECT_EQ(run.status, 0);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.pcm_total, frames);
	}
}

// ---------------------------------------------------------------------------
// Each kind of damage that libFLAC reports, in its own words: a stream as
// written to a pipe (no sample count, no MD5 signature, which is how
// FFmpeg writes one there), damaged in its third frame or in a metadata
// block. The damage line alone must set status 1.

// FLAC's frame header checksum: CRC-8, polynomial 0x07, initial value 0.
unsigned char crc8(const std::string &bytes, size_t at, size_t count)
{
	unsigned crc = 0;
	for (size_t i = at; i < at + count; i++) {
		crc ^= (unsigned char)bytes[i];
		for (int bit = 0; bit < 8; bit++)
			crc = crc & 0x80 ? (crc << 1 ^ 0x07) & 0xff : crc << 1 & 0xff;
	}
	return (unsigned char)crc;
}

// The length of the header of the frame at `at`, its CRC-8 included: the
// first length whose last byte is the checksum of the ones before it.
size_t frame_header_size(const std::string &flac, size_t at)
{
	for (size_t size = 5; size <= 16 && at + size <= flac.size(); size++)
		if (crc8(flac, at, size - 1) == (unsigned char)flac[at + size - 1])
			return size;
	return 0;
}

const size_t kDamagedFrame = 2;

struct KindCase {
	const char *name;
	FLAC__StreamDecoderErrorStatus kind; // what libFLAC reports first
	bool picture;                        // the stream holds a PICTURE block
	std::string (*damage)(const FlacStream &flac);
	const char *lines; // all that pcmpress says: the kind, then libFLAC's search for the next frame
};

const KindCase kKindCases[] = {
    // Bytes that are no frame where the third frame should start.
    {"LostSync", FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC, false,
     [](const FlacStream &flac) {
	     return vt::insert_bytes(flac.bytes, flac.frames[kDamagedFrame], std::string(100, '\0'));
     },
     "FLAC stream damaged at sample 8192: lost sync.\n"},
    // The frame header's CRC-8 no longer matches it.
    {"BadFrameHeader", FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER, false,
     [](const FlacStream &flac) {
	     size_t at = flac.frames[kDamagedFrame], size = frame_header_size(flac.bytes, at);
	     return size == 0 ? std::string() : vt::flip_byte(flac.bytes, at + size - 1, 0x01);
     },
     "FLAC stream damaged at sample 8192: bad frame header.\n"
     "FLAC stream damaged at sample 8192: lost sync.\n"},
    // The frame's CRC-16, its last two bytes, no longer matches it.
    {"FrameCrcMismatch", FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH, false,
     [](const FlacStream &flac) { return vt::flip_byte(flac.bytes, flac.frames[kDamagedFrame + 1] - 1, 0x01); },
     "FLAC stream damaged at sample 8192: frame CRC mismatch, frame silenced.\n"
     "FLAC stream damaged at sample 8192: lost sync.\n"},
    // The first subframe's type is a reserved one (0b000010), its
    // header's checksum kept.
    {"UnparseableFrame", FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM, false,
     [](const FlacStream &flac) {
	     size_t at = flac.frames[kDamagedFrame], size = frame_header_size(flac.bytes, at);
	     std::string out = flac.bytes;
	     if (size == 0)
		     return std::string();
	     out[at + size] = (char)(0x02 << 1);
	     return out;
     },
     "FLAC stream damaged at sample 8192: unparseable frame.\n"
     "FLAC stream damaged at sample 8192: lost sync.\n"
     "FLAC stream damaged at sample 8192: lost sync.\n"},
    // The PICTURE block's MIME type is longer than the block.
    {"BadMetadataBlock", FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA, true,
     [](const FlacStream &flac) {
	     size_t at = 4;
	     for (const auto &block : flac_blocks(flac.bytes)) {
		     if (block.first == 6) {
			     std::string out = flac.bytes;
			     out.replace(at + 4 + 4, 4, be_bytes(block.second.size(), 4));
			     return out;
		     }
		     at += 4 + block.second.size();
	     }
	     return std::string();
     },
     "FLAC stream damaged at sample 0: bad metadata block.\n"
     "FLAC stream damaged at sample 0: lost sync.\n"},
};

void PrintTo(const KindCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressFlacDamageKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(PcmpressFlacDamageKind, NamedInItsOwnWordsWithStatus1)
{
	const KindCase &c = GetParam();
	const long frames = 5 * 4096 + 1000;
	FlacPlan plan;
	plan.count = false;
	FLAC__StreamMetadata *picture = nullptr;
	if (c.picture) {
		picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
		ASSERT_NE(picture, nullptr);
		ASSERT_TRUE(FLAC__metadata_object_picture_set_mime_type(picture, (char *)"image/png", true));
		ASSERT_TRUE(
		    FLAC__metadata_object_picture_set_data(picture, (FLAC__byte *)"not really a picture", 20, true));
		plan.blocks = {picture};
	}
	FlacStream flac = flac_encode(vt::channel_tones(2, 44100, frames), plan);
	if (picture != nullptr)
		FLAC__metadata_object_delete(picture);
	ASSERT_EQ(flac.frames.size(), 6u) << "libFLAC refused the stream";
	for (size_t at : flac.frames)
		ASSERT_EQ(flac.bytes.compare(at, 2, "\xff\xf8"), 0) << "a frame starts at " << at;
	Streaminfo info = streaminfo(flac.bytes);
	ASSERT_EQ(info.total, 0u);
	ASSERT_EQ(info.md5, std::string(16, '\0'));

	const std::string input = c.damage(flac);
	ASSERT_FALSE(input.empty());
	// The fixture: libFLAC reports this kind first, where the damage is.
	LibflacDecoding decoding = libflac_decode(input);
	ASSERT_FALSE(decoding.errors.empty());
	EXPECT_EQ(decoding.errors[0], c.kind);
	EXPECT_EQ(decoding.error_at[0], c.picture ? 0 : kDamagedFrame * kFlacBlock);

	// Every sample comes over: libFLAC hands each frame on, a damaged one
	// as silence.
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunResult run = vt::run_tool("pcmpress", input, vt::library_leaks_allowed(feed));
		EXPECT_EQ(run.err, c.lines);
		EXPECT_EQ(run.status, 1);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.pcm_total, frames);
		std::vector<vt::Page> pages = vt::parse_pages(run.out);
		ASSERT_FALSE(pages.empty());
		EXPECT_TRUE(pages.back().eos);
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressFlacDamageKind, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A read error part way through the frames is a read error, not a stream
// cut short: the same bytes from a pipe that ends there are one.

TEST(PcmpressFlacInput, ReadErrorInTheFramesIsNamed)
{
	const long frames = 5 * 4096 + 1000;
	FlacPlan plan;
	plan.md5 = false;
	FlacStream flac = flac_encode(vt::channel_tones(2, 44100, frames), plan);
	ASSERT_EQ(flac.frames.size(), 6u) << "libFLAC refused the stream";
	// Half way through the fourth frame.
	const size_t cut = (flac.frames[3] + flac.frames[4]) / 2;
	const std::string head = flac.bytes.substr(0, cut);

	vt::RunResult ended = vt::run_tool("pcmpress", head, vt::library_leaks_allowed(vt::Feed::Pipe));
	EXPECT_EQ(ended.err, vt::format("FLAC stream holds %u of the %ld samples that its STREAMINFO states.\n",
	                                3 * kFlacBlock, frames));
	EXPECT_EQ(ended.status, 1);

	vt::RunResult failed = vt::run_tool("pcmpress", head, vt::library_leaks_allowed(vt::Feed::PipeThenError));
	EXPECT_EQ(failed.err, "Error reading standard input.\n");
	EXPECT_EQ(failed.status, 1);
	EXPECT_EQ(failed.signal, 0);
}

// ---------------------------------------------------------------------------
// Frames of another channel count part way: a stereo stream's frames, then
// a mono stream's. Each mono frame is named as damage at the count of
// stereo samples, and none of its samples is encoded.

TEST(PcmpressFlacInput, FramesOfAnotherChannelCountAreDropped)
{
	const long stereo_frames = 3 * 4096 + 1000, mono_frames = 2 * 4096 + 500;
	FlacPlan plan;
	plan.count = false;
	FlacStream stereo = flac_encode(vt::channel_tones(2, 44100, stereo_frames), plan);
	FlacStream mono = flac_encode(vt::channel_tones(1, 44100, mono_frames), plan);
	ASSERT_EQ(stereo.frames.size(), 4u) << "libFLAC refused the stereo stream";
	ASSERT_EQ(mono.frames.size(), 3u) << "libFLAC refused the mono stream";
	const std::string input = stereo.bytes + mono.bytes.substr(mono.frames[0]);
	// libFLAC hands over every frame, as its header has it.
	LibflacDecoding decoding = libflac_decode(input);
	EXPECT_TRUE(decoding.errors.empty());
	EXPECT_EQ(decoding.frame_channels, (std::vector<unsigned>{2, 2, 2, 2, 1, 1, 1}));

	std::string expected;
	for (int i = 0; i < 3; i++)
		expected += vt::format("FLAC stream damaged at sample %ld: frame of another channel count or sample size "
		                       "dropped.\n",
		                       stereo_frames);
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(vt::feed_name(feed));
		vt::RunResult run = vt::run_tool("pcmpress", input, vt::library_leaks_allowed(feed));
		EXPECT_EQ(run.err, expected);
		EXPECT_EQ(run.status, 1);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.open_result, 0);
		EXPECT_EQ(decoded.channels, 2);
		EXPECT_EQ(decoded.pcm_total, stereo_frames);
	}
}

} // namespace
