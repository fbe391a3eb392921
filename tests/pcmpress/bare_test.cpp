// SPDX-License-Identifier: ISC
// pcmpress on bare samples, run as a process from a regular file and from a
// pipe: any input that is no container the walk takes is searched as
// pcmpress always searched it (the first "da" at an even offset below 60,
// then 6 bytes more, or 60 bytes skipped), and encoding starts at the byte
// after; bare samples whose first bytes look like the start of another
// format (MPEG, ADTS, AC-3, DTS frame headers, near misses of the
// containers' signatures) are read ahead of to rule it out and encode as
// the search alone would have had them, the bytes read ahead included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "fixtures.h"
#include "helpers.h"
#include "pcmpress_runs.h"
#include "run.h"
#include "wave64.h"
#include "wav.h"

namespace {

using vt::best_lag;
using vt::correlation;
using vt::pcm_bytes;
using vt::stereo_tones;

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

// ---------------------------------------------------------------------------
// Header search: any input but a container the walk takes

std::vector<SearchCase> search_cases()
{
	const size_t frames = 22050; // half a second of audio behind each header
	const std::string audio = pcm_bytes(stereo_tones(frames));
	std::vector<SearchCase> cases;

	cases.push_back({"44-byte header of another RIFF form: da at 36",
	                 other_form(input_header(audio.size())) + audio, 44});

	// A 6-byte chunk puts "data" at 36 + 14 = 50; a 14-byte one at 58, the
	// last offset looked at.
	cases.push_back({"data at even offset 50 behind an extra chunk",
	                 other_form(input_header(audio.size(), riff_chunk("fact", std::string(6, 'x')))) + audio, 50 + 8});
	cases.push_back({"data at even offset 58, the last probe",
	                 other_form(input_header(audio.size(), riff_chunk("LIST", std::string(14, 'x')))) + audio, 58 + 8});

	// Beyond 58 or odd: never seen, so the first 60 bytes go and the rest
	// of the header is encoded as samples.
	cases.push_back({"data at even offset 60, beyond the search",
	                 other_form(input_header(audio.size(), riff_chunk("LIST", std::string(16, 'x')))) + audio, 60});
	// "data" at 51, its length at 55, one stray byte at 59: the samples
	// still start at 60, where a match at 51 would start at 59.
	cases.push_back({"data at odd offset 51",
	                 other_form(input_header(audio.size(), riff_chunk("LIST", std::string(7, 'x')))) + '\0' + audio, 60});

	// "da" at offset 44, the first content byte of a chunk before "data".
	cases.push_back({"earlier da inside another chunk ends the search",
	                 other_form(input_header(audio.size(), riff_chunk("LIST", "dabbling"))) + audio, 44 + 8});

	cases.push_back({"bare PCM without da: 15 frames skipped", audio, 60});
	cases.push_back({"bare PCM, da as the left sample of frame 5", tones_with_da(frames, 5, 0), 20 + 8});
	cases.push_back({"bare PCM, da as the right sample of frame 7 (frames then straddle)",
	                 tones_with_da(frames, 7, 1), 30 + 8});
	cases.push_back({"bare PCM, da as the right sample of frame 14, offset 58", tones_with_da(frames, 14, 1),
	                 58 + 8});
	cases.push_back({"bare PCM, da as the left sample of frame 15, offset 60: missed",
	                 tones_with_da(frames, 15, 0), 60});
	// 0x6400 then 0x0061: bytes 00 64 61 00, "da" at odd offset 21 only.
	std::vector<int16_t> odd = stereo_tones(frames);
	odd[10] = 0x6400, odd[11] = 0x0061;
	cases.push_back({"bare PCM, da at odd offset 21: missed", pcm_bytes(odd), 60});

	for (size_t extra = 1; extra <= 3; extra++) {
		cases.push_back({extra == 1 ? "WAV with 1 trailing byte" : extra == 2 ? "WAV with 2 trailing bytes"
		                                                                    : "WAV with 3 trailing bytes",
		                 input_header(audio.size()) + audio + std::string(extra, '\x7f'), 44});
	}

	cases.push_back({"empty input", "", 0});
	cases.push_back({"40 bytes without da: all consumed", pcm_bytes(stereo_tones(10)), 60});
	cases.push_back({"32 bytes with da at offset 8: 4 frames", tones_with_da(8, 2, 0), 8 + 8});
	cases.push_back({"da with fewer than 6 bytes after it", tones_with_da(3, 2, 0).substr(0, 13), 8 + 8});
	return cases;
}

TEST(PcmpressHeaderSearch, EncodesFromTheByteAfterTheDataChunkHeader)
{
	for (const SearchCase &c : search_cases()) {
		size_t frames = samples_of(c).size() / 4;
		std::vector<std::vector<float>> expected = vt::planar_floats(samples_of(c), 2);
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			std::string stream;
			vt::Decoded decoded = encode_case(c, feed, stream);
			ASSERT_EQ(decoded.audio.size(), 2u);
			ASSERT_EQ(decoded.audio[0].size(), frames);
			if (frames < 4096)
				continue; // too short for a telling correlation
			// The audio must line up with the expected bytes at lag 0: a
			// start 4 bytes off shows as lag +-1, 2 bytes off as the other
			// channel's tones, an odd offset as noise. Measured: at least
			// 0.999 in every case here.
			for (int channel = 0; channel < 2; channel++) {
				EXPECT_EQ(best_lag(decoded.audio[channel], expected[channel], 8), 0) << "channel " << channel;
				EXPECT_GT(correlation(decoded.audio[channel], expected[channel], 0), 0.99)
				    << "channel " << channel;
			}
		}
	}
}

// ---------------------------------------------------------------------------
// Bare samples whose first bytes look like the start of something else: the
// walk reads on to rule it out, then encodes what the search alone would
// have, the bytes it read ahead included.

// Where the search alone starts the samples: 8 bytes after the first "da"
// at an even offset below 60, or at 60.
size_t search_start(const std::string &input)
{
	for (size_t at = 0; at < 60 && at + 1 < input.size(); at += 2)
		if (input[at] == 'd' && input[at + 1] == 'a')
			return at + 8;
	return 60;
}

// ADTS headers of AAC-LC, stereo, no CRC, a frame of 32 bytes: at 44,100
// Hz, and the same at 48,000 Hz, which belongs to another stream.
const std::string kAdts32("\xff\xf1\x50\x80\x04\x1f\xfc", 7);
const std::string kAdts32Other("\xff\xf1\x4c\x80\x04\x1f\xfc", 7);

std::vector<SearchCase> lookalike_cases()
{
	const std::string audio = pcm_bytes(stereo_tones(4410));
	std::string junk_guid = "junk" + kWave64GuidTail;
	// MPEG-1 layer I, 32 kbit/s, 48,000 Hz: a frame of 32 bytes, so the
	// place of the next header lies inside the search.
	const std::string layer1 = std::string("\xff\xff\x14\x00", 4);
	// MPEG-2.5 layer II, 160 kbit/s, 8,000 Hz, padded: 2,881 bytes, the
	// longest frame, so the walk reads furthest ahead.
	const std::string longest = std::string("\xff\xe5\xea\x00", 4);
	return {
	    {"MPEG frame header, no second one where its length says", kMpeg44k + audio, 60},
	    {"MPEG frame header, a second one of another sampling rate where its length says",
	     overwritten(kMpeg44k + audio, 417, kMpeg48k), 60},
	    {"padded MPEG frame header, a second one a byte early", overwritten(kMpeg44kPadded + audio, 417, kMpeg44k),
	     60},
	    {"MPEG frame header, da at 58", overwritten(kMpeg44k + audio, 58, "da"), 66},
	    {"MPEG layer I header, frame of 32 bytes, da at 40", overwritten(layer1 + audio, 40, "da"), 48},
	    {"header of the longest MPEG frame", longest + audio, 60},
	    {"MPEG frame header, input ends before the second one's place", (kMpeg44k + audio).substr(0, 300), 60},
	    {"MPEG frame header, 40 bytes in all", (kMpeg44k + audio).substr(0, 40), 60},
	    {"FORM of form 16SV", "FORM" + be_bytes(4 + audio.size(), 4) + "16SV" + audio, 60},
	    {"FORM with a size reading da", "FORMda" + std::string(2, '\0') + "16SV" + audio, 12},
	    {"RIFX of form AVI", "RIFX" + be_bytes(4 + audio.size(), 4) + "AVI " + audio, 60},
	    {"RIFX with da where the form would be", "RIFX" + be_bytes(4 + audio.size(), 4) + "data" + audio, 16},
	    {"caff of version 2", std::string("caff\0\x02\0\0", 8) + audio, 60},
	    {".snd with a data offset of 16", ".snd" + be_bytes(16, 4) + audio, 60},
	    {"ID3 of version 5", std::string("ID3\x05\0\0\0\0\x10\0", 10) + audio, 60},
	    {"ID3 with a size byte over 127", std::string("ID3\x03\0\0\0\x80\0\0", 10) + audio, 60},
	    {"riff GUID of Wave64 without the wave GUID", kWave64Riff + le_bytes(40 + audio.size(), 8) + junk_guid + audio,
	     60},
	    {"samples of -1", std::string(audio.size(), '\xff'), 60},
	    // ADTS, 44,100 Hz stereo, a frame of 32 bytes: no header at 32, or
	    // one of another sampling rate (48,000 Hz).
	    {"ADTS header, no second one where its length says", kAdts32 + audio, 60},
	    {"ADTS header, a second one of another sampling rate where its length says",
	     overwritten(kAdts32 + audio, 32, kAdts32Other), 60},
	    // AC-3 at 48,000 Hz, frame size code 0: 128 bytes.
	    {"AC-3 sync frame, no second one where its length says", std::string("\x0b\x77\x12\x34\x00\x40", 6) + audio,
	     60},
	    // A DTS core frame of 2,048 bytes, as ffmpeg's first.
	    {"DTS sync word, no second one where its length says", std::string("\x7f\xfe\x80\x01\xfc\x3c\x7f\xf0", 8) + audio,
	     60},
	    {"wvpk of version 0x401", "wvpk" + le_bytes(audio.size(), 4) + le_bytes(0x401, 2) + audio, 60},
	    {"wvpk of version 0x411", "wvpk" + le_bytes(audio.size(), 4) + le_bytes(0x411, 2) + audio, 60},
	    {"TTA1 of format 3", "TTA1" + le_bytes(3, 2) + le_bytes(2, 2) + le_bytes(16, 2) + le_bytes(44100, 4) + audio,
	     60},
	    {"MP+ of stream version 8", "MP+" + std::string("\x08", 1) + audio, 60},
	    {"MThd of size 7", "MThd" + be_bytes(7, 4) + audio, 60},
	    {"#!AMR followed by x", "#!AMRx" + audio, 60},
	    {"RIFF whose form is binary", "RIFF" + le_bytes(4 + audio.size(), 4) + std::string("\x01\x02\x03\x04", 4) + audio,
	     60},
	    {"RIFF of form AVI and a binary chunk name",
	     "RIFF" + le_bytes(4 + audio.size(), 4) + "AVI " + std::string("\x00\x01\x02\x03", 4) + audio, 60},
	    {"RIFF of form AVI with a size below 8", "RIFF" + le_bytes(4, 4) + "AVI LIST" + audio, 60},
	    {"ASF GUID's first 8 bytes, then others",
	     std::string("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6d", 16) + audio, 60},
	    {"dns. with a data offset of 16", "dns." + le_bytes(16, 4) + audio, 60},
	    {"\\0ds. with a data offset of 23", std::string("\0ds.", 4) + le_bytes(23, 4) + audio, 60},
	};
}

TEST(PcmpressHeaderSearch, BareSamplesThatLookLikeAnotherFormatEncodeAsBefore)
{
	std::vector<SearchCase> cases = lookalike_cases();
	for (const SearchCase &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(search_start(c.input), c.start) << "the case's start is not the search's";
		// The ruled-out MPEG header must not have a second one at 417.
		if (c.input.compare(0, 4, kMpeg44k) == 0 && c.input.size() > 420) {
			ASSERT_NE(c.input.compare(417, 4, kMpeg44k), 0);
		}
		vt::RunResult reference = vt::run_tool("pcmpress", std::string(60, '\0') + samples_of(c));
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
			std::string stream;
			encode_case(c, feed, stream);
			EXPECT_TRUE(packets_of(stream) == packets_of(reference.out))
			    << "not the stream of the samples from offset " << c.start;
		}
	}
	// The comparison sees a start one frame late.
	vt::RunResult late = vt::run_tool("pcmpress", std::string(64, '\0') + samples_of(cases[0]));
	vt::RunResult right = vt::run_tool("pcmpress", cases[0].input);
	EXPECT_FALSE(packets_of(late.out) == packets_of(right.out));
}

} // namespace
