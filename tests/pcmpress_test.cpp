// SPDX-License-Identifier: ISC
// pcmpress run as a process, from a regular file and from a pipe: the
// foreign and compressed inputs it refuses, the shape of the Ogg stream it
// writes, how sample bytes become audio, the serial number, and the
// failures of its standard streams. Where the header search leaves bare
// samples is tested in pcmpress/bare_test.cpp, the walk over a WAV file's
// chunks and its format refusals in pcmpress/wav_test.cpp.
//
// Vorbis is lossy, so no sample is compared exactly. What is exact is the
// length: the encoder ends the stream with the granule position of the last
// frame, so the decoded frame count (ov_pcm_total) is the number of frames
// encoded. Where encoding starts is read from that count, and confirmed on
// the audio by cross-correlation with the bytes expected to be encoded, or
// by the stream itself: the same samples encode to the same packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <set>

#include <vorbis/vorbisenc.h>

#include "audio.h"
#include "fixtures.h"
#include "helpers.h"
#include "pcmpress_runs.h"
#include "run.h"
#include "aiff.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wave64.h"
#include "wav.h"

namespace {

using vt::best_lag;
using vt::correlation;
using vt::pcm_bytes;
using vt::rms;
using vt::stereo_tones;

const double kPi = 3.14159265358979323846;
const int kRate = 44100;

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

// ---------------------------------------------------------------------------
// Compressed audio, other containers, and containers whose samples cannot be
// encoded: refused by what the first bytes say, whichever way they come.

const std::string kTakes =
    ": pcmpress takes PCM in WAV, AIFF, CAF, Wave64, AU, 8SVX, IRCAM or NIST SPHERE files, FLAC, or bare 16-bit stereo samples.\n";

// An ID3v2 tag whose size field says `size`: a title frame, then padding.
// Version 4 may carry a footer, a copy of the header with "3DI" for "ID3",
// which the size does not count.
std::string titled_id3_tag(uint32_t size, int version = 3, bool footer = false)
{
	std::string header = id3_header(version, footer ? 0x10 : 0, size);
	std::string body = id3_frame(3, "TIT2", std::string(1, '\0') + "refused");
	body.resize(size, '\0');
	return header + body + (footer ? "3DI" + header.substr(3) : "");
}

// What a fixture must be for its row to test what the row names: a
// description and a test on the bytes.
struct Looks {
	const char *what;
	std::function<bool(const std::string &)> holds;
};

Looks begins_with(const char *what, const std::string &prefix)
{
	return {what, [prefix](const std::string &bytes) { return bytes.compare(0, prefix.size(), prefix) == 0; }};
}

Looks holds_at(const char *what, size_t at, const std::string &part)
{
	return {what, [at, part](const std::string &bytes) { return bytes.compare(at, part.size(), part) == 0; }};
}

// A RIFF WAVE file's format tag and, for WAVE_FORMAT_EXTENSIBLE, its
// channel mask: 0 and 0 where the "fmt " chunk is not found.
std::pair<unsigned, unsigned long> wav_tag_and_mask(const std::string &wav)
{
	size_t fmt = wav.find("fmt ");
	if (fmt == std::string::npos || wav.size() < fmt + 8 + 24)
		return {0, 0};
	unsigned tag = (unsigned)le_at(wav, fmt + 8, 2);
	return {tag, tag == 0xfffe ? (unsigned long)le_at(wav, fmt + 8 + 20, 4) : 0};
}

Looks found_within(const char *what, const std::string &part, size_t limit)
{
	return {what, [part, limit](const std::string &bytes) { return bytes.find(part) < limit; }};
}

Looks wav_tag(const char *what, unsigned tag)
{
	return {what, [tag](const std::string &bytes) { return wav_tag_and_mask(bytes).first == tag; }};
}

Looks wav_mask(const char *what, unsigned long mask)
{
	return {what, [mask](const std::string &bytes) {
		        return wav_tag_and_mask(bytes) == std::make_pair(0xfffeu, mask);
	        }};
}


Looks wave64_tag(const char *what, unsigned tag)
{
	return {what, [tag](const std::string &bytes) {
		        size_t fmt = bytes.find("fmt " + kWave64GuidTail);
		        return bytes.compare(0, 4, "riff") == 0 && fmt != std::string::npos &&
		               bytes.compare(fmt + 24, 2, le_bytes(tag, 2)) == 0;
	        }};
}

struct ForeignCase {
	const char *name;
	const char *encoder; // ffmpeg's encoder for it, or nullptr where the test builds the bytes
	const char *options; // ffmpeg's output options
	std::string bytes;   // the whole input, or what is put in front of ffmpeg's output
	Looks looks;
	std::string message; // the whole of standard error
};

// `frames` of stereo tones, each sample big-endian.
std::string pcm_bytes_be(size_t frames)
{
	std::string bytes;
	for (int16_t sample : stereo_tones(frames))
		bytes += be_bytes((uint16_t)sample, 2);
	return bytes;
}

// What pcmpress refuses, with its message. FLAC and Ogg FLAC, also behind
// an ID3v2 tag, are decoded instead: tests/pcmpress_flac_test.cpp.
std::vector<ForeignCase> foreign_cases()
{
	const std::string mp3 = "Input is MP3 audio" + kTakes, mp4 = "Input is an MP4 or M4A file" + kTakes,
	                  matroska = "Input is a Matroska or WebM file" + kTakes,
	                  ogg = "Input is already an Ogg stream" + kTakes;
	const std::string audio = pcm_bytes(stereo_tones(4410)), audio_be = pcm_bytes_be(4410);
	const std::string tag = titled_id3_tag(10 * 1024);
	std::vector<ForeignCase> cases = {
	    {"MP3 with ffmpeg's ID3v2 tag", "libmp3lame", "-c:a libmp3lame -f mp3", "", begins_with("an ID3 tag", "ID3"),
	     mp3},
	    {"MP3 without a tag", "libmp3lame", "-c:a libmp3lame -id3v2_version 0 -f mp3", "",
	     begins_with("a layer III sync word", "\xff\xfb"), mp3},
	    {"MP3 behind a 10 KB ID3v2 tag", "libmp3lame", "-c:a libmp3lame -id3v2_version 0 -f mp3", tag,
	     holds_at("a layer III sync word behind the tag", tag.size(), "\xff\xfb"), mp3},
	    {"MP3 behind an ID3v2.4 tag with a footer", "libmp3lame", "-c:a libmp3lame -id3v2_version 0 -f mp3",
	     titled_id3_tag(100, 4, true), holds_at("a layer III sync word behind the footer", 120, "\xff\xfb"), mp3},
	    {"MPEG layer II", "mp2", "-c:a mp2 -f mp2", "", begins_with("a layer II sync word", "\xff\xfd"), mp3},
	    {"MPEG layer II behind a 10 KB ID3v2 tag", "mp2", "-c:a mp2 -f mp2", tag,
	     holds_at("a layer II sync word behind the tag", tag.size(), "\xff\xfd"), mp3},
	    {"bare bytes with an MPEG frame header where the first one's length says", nullptr, nullptr,
	     overwritten(kMpeg44k + audio, 417, kMpeg44k), holds_at("a second header at 417", 417, kMpeg44k), mp3},
	    {"bare bytes with a padded MPEG frame and the next header a byte later", nullptr, nullptr,
	     overwritten(kMpeg44kPadded + audio, 418, kMpeg44k), holds_at("a second header at 418", 418, kMpeg44k),
	     mp3},
	    {"MP4 with AAC", "aac", "-c:a aac -f mp4", "", holds_at("ftyp at offset 4", 4, "ftyp"), mp4},
	    {"M4A with AAC", "aac", "-c:a aac -f ipod", "", holds_at("ftyp M4A", 4, "ftypM4A"), mp4},
	    {"WebM with Opus", "libopus", "-c:a libopus -f webm", "", begins_with("an EBML header", "\x1a\x45\xdf\xa3"),
	     matroska},
	    {"Matroska with PCM", "pcm_s16le", "-c:a pcm_s16le -f matroska", "",
	     begins_with("an EBML header", "\x1a\x45\xdf\xa3"), matroska},
	    {"Ogg Opus", "libopus", "-c:a libopus -f ogg", "", holds_at("OpusHead", 28, "OpusHead"), ogg},
	    {"pcmpress's own Ogg Vorbis", nullptr, nullptr, vt::run_tool("pcmpress", audio).out,
	     holds_at("a Vorbis identification header", 28, "\x01vorbis"), ogg},
	    {"AIFF-C with IMA ADPCM", "adpcm_ima_qt", "-c:a adpcm_ima_qt -f aiff", "",
	     found_within("AIFF-C with ima4", "ima4", 64),
	     "Unsupported AIFF-C format: only PCM, float, A-law and mu-law samples.\n"},
	    {"CAF with ALAC", "alac", "-c:a alac -f caf", "", found_within("CAF with alac", "alac", 64),
	     "Unsupported CAF format: only PCM, float, A-law and mu-law samples.\n"},
	    {"WAV with MS ADPCM", "adpcm_ms", "-c:a adpcm_ms -f wav", "", wav_tag("format tag 2", 2),
	     "Unsupported WAV format: only PCM, float, A-law and mu-law samples.\n"},
	    {"Wave64 with MS ADPCM", "adpcm_ms", "-c:a adpcm_ms -f w64", "",
	     wave64_tag("a Wave64 fmt chunk with format tag 2", 2),
	     "Unsupported Wave64 format: only PCM, float, A-law and mu-law samples.\n"},
	    {"WAV of 3 channels, 2.1", "pcm_s16le", "-c:a pcm_s16le -ac 3 -f wav", "",
	     wav_mask("EXTENSIBLE with mask 0xB", 0xb),
	     "WAV channel mask 0xb names speakers that Vorbis's order for 3 channels has no place for.\n"},
	    {"WAV of 4 channels, 4.0", "pcm_s16le", "-c:a pcm_s16le -ch_layout 4.0 -f wav", "",
	     wav_mask("EXTENSIBLE with mask 0x107", 0x107),
	     "WAV channel mask 0x107 names speakers that Vorbis's order for 4 channels has no place for.\n"},
	};

	// Sound data before any format chunk: a walk that reads forward only
	// cannot know what the samples are. AIFF allows COMM after SSND.
	std::string comm = "COMM" + be_bytes(18, 4) + aiff_comm(2, 16, 44100);
	std::string ssnd = "SSND" + be_bytes(8 + audio_be.size(), 4) + be_bytes(0, 8) + audio_be;
	cases.push_back({"RIFX with data before fmt", nullptr, nullptr,
	                 "RIFX" + be_bytes(12 + audio_be.size(), 4) + "WAVEdata" + be_bytes(audio_be.size(), 4) +
	                     audio_be,
	                 begins_with("RIFX", "RIFX"), "WAV file has no format chunk before its samples.\n"});
	cases.push_back({"AIFF with COMM after SSND", nullptr, nullptr,
	                 "FORM" + be_bytes(4 + ssnd.size() + comm.size(), 4) + "AIFF" + ssnd + comm,
	                 begins_with("FORM", "FORM"), "AIFF file has no format chunk before its samples.\n"});
	cases.push_back({"AIFF-C without COMM", nullptr, nullptr,
	                 "FORM" + be_bytes(16 + ssnd.size(), 4) + "AIFCFVER" + be_bytes(4, 4) + be_bytes(0xa2805140, 4) +
	                     ssnd,
	                 begins_with("FORM", "FORM"), "AIFF-C file has no format chunk before its samples.\n"});
	cases.push_back({"CAF with data before desc", nullptr, nullptr,
	                 std::string("caff\0\x01\0\0data", 12) + be_bytes(4 + audio_be.size(), 8) + be_bytes(0, 4) +
	                     audio_be,
	                 begins_with("caff", "caff"), "CAF file has no format chunk before its samples.\n"});
	cases.push_back({"Wave64 with data before fmt", nullptr, nullptr,
	                 kWave64Riff + le_bytes(64 + audio.size(), 8) + "wave" + kWave64GuidTail + "data" +
	                     kWave64GuidTail + le_bytes(24 + audio.size(), 8) + audio,
	                 begins_with("the riff GUID", kWave64Riff), "Wave64 file has no format chunk before its samples.\n"});

	// Compressed audio and other containers that ffmpeg writes, refused by
	// their signatures and, for the frame formats, a second frame header
	// where the first one's length says.
	const std::string aac = "Input is AAC audio (ADTS)" + kTakes, asf = "Input is an ASF file (WMA or WMV)" + kTakes,
	                  wavpack = "Input is WavPack audio" + kTakes, tta = "Input is TTA audio" + kTakes,
	                  ac3 = "Input is AC-3 or E-AC-3 audio" + kTakes, dts = "Input is DTS audio" + kTakes,
	                  riff_other = "Input is a RIFF file of another form than WAVE (AVI, ...)" + kTakes;
	const std::string asf_guid("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16);
	// AC-3 and E-AC-3 share their sync word; the bitstream id tells them
	// apart: up to 10 for AC-3, 11 to 16 for E-AC-3.
	auto ac3_sync = [](const char *what, bool enhanced) {
		return Looks{what, [enhanced](const std::string &bytes) {
			             return bytes.size() > 6 && bytes.compare(0, 2, "\x0b\x77") == 0 &&
			                    ((unsigned char)bytes[5] >> 3 > 10) == enhanced;
		             }};
	};
	std::vector<ForeignCase> more = {
	    {"AAC in ADTS", "aac", "-c:a aac -f adts", "", begins_with("an ADTS sync word", "\xff\xf1"), aac},
	    {"WMA in ASF", "wmav2", "-c:a wmav2 -f asf", "", begins_with("the ASF header GUID", asf_guid), asf},
	    {"WavPack", "wavpack", "-c:a wavpack -f wv", "", begins_with("a WavPack block", "wvpk"), wavpack},
	    {"TTA", "tta", "-c:a tta -f tta", "", begins_with("a TTA1 header", "TTA1"), tta},
	    {"AC-3", "ac3", "-c:a ac3 -f ac3", "", ac3_sync("an AC-3 sync frame", false), ac3},
	    {"E-AC-3", "eac3", "-c:a eac3 -f eac3", "", ac3_sync("an E-AC-3 sync frame", true), ac3},
	    {"DTS", "dca", "-c:a dca -strict -2 -f dts", "", begins_with("a DTS core sync word", "\x7f\xfe\x80\x01"),
	     dts},
	    {"AVI with PCM", "pcm_s16le", "-c:a pcm_s16le -f avi", "", holds_at("RIFF of form AVI", 8, "AVI "),
	     riff_other},
	};
	cases.insert(cases.end(), more.begin(), more.end());

	// Formats that ffmpeg writes no file of here, built by hand: their
	// signature and a few plausible bytes behind it.
	std::string midi_track = std::string("\x00\x90\x3c\x40\x60\x80\x3c\x00\x00\xff\x2f\x00", 12);
	cases.push_back({"MIDI", nullptr, nullptr,
	                 "MThd" + be_bytes(6, 4) + be_bytes(0, 2) + be_bytes(1, 2) + be_bytes(96, 2) + "MTrk" +
	                     be_bytes(midi_track.size(), 4) + midi_track,
	                 begins_with("MThd", "MThd"), "Input is a MIDI file, which holds no audio" + kTakes});
	// AMR's storage format: the magic line, then frames, each a header
	// byte (mode 7 of AMR, 8 of AMR-WB) and its bits.
	std::string amr = "#!AMR\n", amr_wb = "#!AMR-WB\n";
	for (int frame = 0; frame < 4; frame++) {
		amr += '\x3c' + std::string(31, (char)(0x11 * frame));
		amr_wb += '\x44' + std::string(60, (char)(0x11 * frame));
	}
	cases.push_back({"AMR", nullptr, nullptr, amr, begins_with("the AMR magic", "#!AMR\n"), "Input is AMR audio" + kTakes});
	cases.push_back({"AMR-WB", nullptr, nullptr, amr_wb, begins_with("the AMR-WB magic", "#!AMR-WB\n"),
	                 "Input is AMR audio" + kTakes});
	// Monkey's Audio 3.99: version, descriptor and header sizes, ...
	cases.push_back({"Monkey's Audio", nullptr, nullptr,
	                 "MAC " + le_bytes(3990, 2) + le_bytes(0, 2) + le_bytes(52, 4) + le_bytes(24, 4) +
	                     le_bytes(0, 4) + le_bytes(4410 * 4, 4) + std::string(28, '\0') + audio,
	                 begins_with("MAC and a space", "MAC "), "Input is Monkey's Audio" + kTakes});
	// Musepack SV8: the magic, then the stream header packet "SH"; SV7:
	// "MP+" and the stream version in the low nibble of the fourth byte.
	cases.push_back({"Musepack SV8", nullptr, nullptr,
	                 "MPCK" + std::string("SH\x10\x12\x34\x56\x78\x08\x82\x34\x00\x13\x00\x00\x00\x00", 16) +
	                     audio,
	                 begins_with("MPCK", "MPCK"), "Input is Musepack audio" + kTakes});
	cases.push_back({"Musepack SV7", nullptr, nullptr,
	                 "MP+" + std::string("\x17", 1) + le_bytes(100, 4) + std::string(20, '\0') + audio,
	                 holds_at("MP+ of stream version 7", 0, "MP+\x17"), "Input is Musepack audio" + kTakes});
	return cases;
}

TEST(PcmpressRefusal, ForeignAndCompressedInputsEndWithTheirMessage)
{
	std::vector<ForeignCase> cases = foreign_cases();
	std::string dir = vt::make_temp_dir();
	std::set<std::string> encoders = vt::ffmpeg_encoders();

	// One ffmpeg run writes every fixture that it can: its start-up is
	// most of the time it takes.
	std::vector<const ForeignCase *> runnable;
	std::vector<std::string> skipped;
	std::string command = "ffmpeg -nostdin -v error -f s16le -ar 44100 -ac 2 -i '" + dir + "/in.raw'";
	std::vector<std::string> outputs(cases.size());
	std::vector<size_t> made; // the rows whose bytes ffmpeg writes
	for (size_t i = 0; i < cases.size(); i++) {
		const ForeignCase &c = cases[i];
		if (c.encoder && !encoders.count(c.encoder)) {
			skipped.push_back(std::string(c.name) + (encoders.empty() ? ": ffmpeg is not installed"
			                                                          : std::string(": ffmpeg has no ") + c.encoder +
			                                                                " encoder"));
			continue;
		}
		runnable.push_back(&c);
		if (c.encoder) {
			command += vt::format(" %s '%s/out%zu'", c.options, dir.c_str(), i);
			made.push_back(i);
		}
	}
	int status = 0;
	if (!made.empty()) {
		vt::write_file(dir + "/in.raw", pcm_bytes(stereo_tones(8820)));
		status = std::system(command.c_str());
		for (size_t i : made)
			outputs[i] = vt::read_file(dir + vt::format("/out%zu", i));
	}
	vt::remove_tree(dir);
	ASSERT_EQ(status, 0) << command;
	for (const std::string &row : skipped)
		std::cout << "[ skipped  ] " << row << "\n";

	for (const ForeignCase *c : runnable) {
		std::string input = c->bytes + outputs[c - &cases[0]];
		SCOPED_TRACE(c->name);
		ASSERT_TRUE(c->looks.holds(input)) << "the fixture is not " << c->looks.what;
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", input, options);
			EXPECT_EQ(run.err, c->message);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.signal, 0);
			EXPECT_EQ(run.out.size(), 0u);
		}
	}
}

// ---------------------------------------------------------------------------
// The stream

// The checks every stream pcmpress writes must pass, for `frames` frames of input.
void expect_whole_stream(const vt::RunResult &run, size_t frames)
{
	Stream stream = expect_normal_run(run);
	const std::vector<vt::Page> &pages = stream.pages;
	ASSERT_GE(pages.size(), 3u) << "identification page, setup page, last page";

	for (size_t i = 0; i < pages.size(); i++) {
		SCOPED_TRACE("page " + std::to_string(i));
		EXPECT_EQ(pages[i].serial, pages[0].serial);
		EXPECT_EQ(pages[i].sequence, (uint32_t)i);
		EXPECT_EQ(pages[i].bos, i == 0);
		EXPECT_EQ(pages[i].eos, i + 1 == pages.size());
	}

	// The identification packet alone on the first page.
	ASSERT_EQ(stream.packets[0].size(), 1u);
	EXPECT_EQ(stream.packets[0][0].substr(0, 7), std::string("\x01vorbis"));

	// Exactly three header packets (odd type byte), on pages holding no
	// audio packet and at granule 0; the first audio page starts with a
	// packet of its own, not a continued one.
	std::vector<std::string> packets;
	size_t first_audio_page = pages.size();
	for (size_t i = 0; i < pages.size(); i++) {
		for (const std::string &packet : stream.packets[i]) {
			bool header = !packet.empty() && (packet[0] & 1);
			if (packets.size() < 3) {
				EXPECT_TRUE(header) << "packet " << packets.size() << " is no header";
				EXPECT_EQ(pages[i].granule, 0) << "header page " << i;
			} else {
				EXPECT_FALSE(header) << "packet " << packets.size() << " is a header";
				if (first_audio_page == pages.size())
					first_audio_page = i;
			}
			packets.push_back(packet);
		}
	}
	ASSERT_GE(packets.size(), 4u) << "three headers and at least one audio packet";
	EXPECT_EQ(packets[1].substr(0, 7), std::string("\x03vorbis"));
	EXPECT_EQ(packets[2].substr(0, 7), std::string("\x05vorbis"));
	ASSERT_LT(first_audio_page, pages.size());
	EXPECT_FALSE(pages[first_audio_page].continued);
	for (size_t i = 0; i < first_audio_page; i++)
		for (const std::string &packet : stream.packets[i])
			EXPECT_TRUE(packet[0] & 1) << "audio packet on header page " << i;
	EXPECT_EQ(pages.back().granule, (int64_t)frames);

	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	EXPECT_EQ(decoded.streams, 1);
	EXPECT_EQ(decoded.channels, 2);
	EXPECT_EQ(decoded.rate, 44100);
	EXPECT_EQ(decoded.serial, (long)(int32_t)pages[0].serial);
	EXPECT_EQ(decoded.comments, std::vector<std::string>{"ENCODER=pcmpress"});
	EXPECT_FALSE(decoded.vendor.empty());
	// The identification header carries the bit rates that the encoder
	// set-up derives from the quality: set one up here the same way.
	vorbis_info reference;
	vorbis_info_init(&reference);
	ASSERT_EQ(vorbis_encode_init_vbr(&reference, 2, 44100, 0.1f), 0);
	EXPECT_EQ(decoded.bitrate_nominal, reference.bitrate_nominal);
	EXPECT_EQ(decoded.bitrate_upper, reference.bitrate_upper);
	EXPECT_EQ(decoded.bitrate_lower, reference.bitrate_lower);
	vorbis_info_clear(&reference);
	EXPECT_EQ(decoded.pcm_total, (int64_t)frames);
	ASSERT_EQ(decoded.audio.size(), 2u);
	EXPECT_EQ(decoded.audio[0].size(), frames);
	EXPECT_EQ(decoded.audio[1].size(), frames);
}

TEST(PcmpressStream, TonesMakeOneWholeStreamCloseToTheInput)
{
	const size_t frames = 2 * 44100;
	std::string audio = pcm_bytes(stereo_tones(frames));
	std::vector<std::vector<float>> expected = vt::planar_floats(audio, 2);
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		vt::RunResult run = vt::run_tool("pcmpress", input_header(audio.size()) + audio, options);
		expect_whole_stream(run, frames);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.audio.size(), 2u);
		// Measured at quality 0.1: 31.8 dB and 0.9997 in each channel.
		for (int channel = 0; channel < 2; channel++) {
			EXPECT_GT(vt::snr_db(decoded.audio[channel], expected[channel]), 20.0) << "channel " << channel;
			EXPECT_GT(correlation(decoded.audio[channel], expected[channel], 0), 0.99) << "channel " << channel;
		}
	}
}

TEST(PcmpressStream, EmptyInputStillMakesAWholeStream)
{
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		expect_whole_stream(vt::run_tool("pcmpress", "", options), 0);
	}
}

// ---------------------------------------------------------------------------
// Sample conversion

// A slow sine at half scale in the left channel and its negative in the
// right. A wrong byte order turns it into noise, a high byte taken unsigned
// folds the negative half up, and either loses the sign relation.
TEST(PcmpressConversion, KeepsSignAndLevelOfASlowSine)
{
	const size_t frames = 44100;
	std::vector<int16_t> samples;
	for (size_t i = 0; i < frames; i++) {
		int value = (int)std::lround(16384 * std::sin(2 * kPi * 110 * i / kRate));
		samples.push_back((int16_t)value);
		samples.push_back((int16_t)-value);
	}
	std::string input = input_header(frames * 4) + pcm_bytes(samples);
	vt::RunResult run = vt::run_tool("pcmpress", input);
	expect_normal_run(run);
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.audio.size(), 2u);
	ASSERT_EQ(decoded.audio[0].size(), frames);
	const double level = 16384 / 32768.0 / std::sqrt(2.0);
	// Measured: correlations 0.9987 and -0.9987+, levels within 0.3 %.
	for (int channel = 0; channel < 2; channel++) {
		SCOPED_TRACE("channel " + std::to_string(channel));
		std::vector<float> sine(frames);
		for (size_t i = 0; i < frames; i++)
			sine[i] = (float)(0.5 * std::sin(2 * kPi * 110 * i / kRate));
		double sign = channel == 0 ? 1 : -1;
		EXPECT_GT(sign * correlation(decoded.audio[channel], sine, 0), 0.99);
		EXPECT_NEAR(rms(decoded.audio[channel]), level, 0.05 * level);
	}
	EXPECT_LT(correlation(decoded.audio[0], decoded.audio[1], 0), -0.99);
}

// Square waves between two sample byte pairs, with the values each pair
// stands for. The smallest values tell a low byte taken as signed (0xFF 0xFF
// would become -257) or a swapped byte order (0x01 0x00 would become 256)
// apart by a factor above 100 in level; the extremes tell an unsigned high
// byte (0x00 0x80 would become +1.0) apart by the sign of the correlation.
struct ConversionCase {
	const char *name;
	unsigned char high[2], low[2]; // bytes as stored, low byte first
	double high_value, low_value;
};

const ConversionCase kConversionCases[] = {
    {"full scale: 0xFF 0x7F and 0x00 0x80", {0xff, 0x7f}, {0x00, 0x80}, 32767 / 32768.0, -1.0},
    {"one step: 0x01 0x00 and 0xFF 0xFF", {0x01, 0x00}, {0xff, 0xff}, 1 / 32768.0, -1 / 32768.0},
};

TEST(PcmpressConversion, SampleBytesBecomeTheirValues)
{
	const size_t frames = 44100, half_period = 200;
	for (const ConversionCase &c : kConversionCases) {
		SCOPED_TRACE(c.name);
		std::string input;
		std::vector<float> expected;
		for (size_t i = 0; i < frames; i++) {
			bool high = i / half_period % 2 == 0;
			const unsigned char *pair = high ? c.high : c.low;
			for (int channel = 0; channel < 2; channel++)
				input.append((const char *)pair, 2);
			expected.push_back((float)(high ? c.high_value : c.low_value));
		}
		vt::RunResult run = vt::run_tool("pcmpress", std::string(60, '\0') + input);
		expect_normal_run(run);
		vt::Decoded decoded = vt::vorbisfile_decode(run.out);
		ASSERT_EQ(decoded.audio.size(), 2u);
		ASSERT_EQ(decoded.audio[0].size(), frames);
		// Measured: 0.998 and level ratio 1.000 at full scale; 0.941 and
		// 1.09 one step from zero, where the codec is near its floor.
		for (int channel = 0; channel < 2; channel++) {
			SCOPED_TRACE("channel " + std::to_string(channel));
			EXPECT_GT(correlation(decoded.audio[channel], expected, 0), 0.8);
			double ratio = rms(decoded.audio[channel]) / rms(expected);
			EXPECT_GT(ratio, 0.5);
			EXPECT_LT(ratio, 2.0);
		}
	}
}

// ---------------------------------------------------------------------------
// Serial number

// The serial number is the first rand() after srand(time(NULL)): it is the
// value that rand() gives first for one of the calendar seconds that the
// run spans, whichever way the input comes.
TEST(PcmpressSerial, IsTheFirstRandomNumberOfTheSecond)
{
	std::string input = pcm_bytes(stereo_tones(4410));
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		time_t before = time(nullptr);
		vt::RunResult run = vt::run_tool("pcmpress", input, options);
		time_t after = time(nullptr);
		std::vector<vt::Page> pages = expect_normal_run(run).pages;
		ASSERT_FALSE(pages.empty());
		std::vector<uint32_t> drawn;
		for (time_t second = before; second <= after; second++) {
			srand((unsigned)second);
			drawn.push_back((uint32_t)rand());
		}
		EXPECT_NE(std::find(drawn.begin(), drawn.end(), pages[0].serial), drawn.end())
		    << "serial " << pages[0].serial << " is no first rand() of the seconds " << before << " to "
		    << after;
	}
}

} // namespace
