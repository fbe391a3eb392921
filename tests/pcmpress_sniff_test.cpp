// SPDX-License-Identifier: ISC
// pcmpress's readers of single fields that recognition uses, on their pure
// helpers: the length of an MPEG audio frame and of an ID3v2 tag from their
// headers (hand-worked values, and real files made by ffmpeg). The fields
// of each container stand in its own test in tests/pcmpress/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "audio.h"
#include "run.h"
#include "pcmpress/id3.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/sniff.h"
#include "pcmpress_input.h"
#include "id3.h"
#include "wav.h"

namespace {

const unsigned char *bytes_of(const std::string &bytes)
{
	return (const unsigned char *)bytes.data();
}

// ---------------------------------------------------------------------------
// MPEG audio frames and ID3v2 tags

struct FrameCase {
	const char *name;
	std::string header;
	uint32_t length; // 0: no frame header
};

// Each length worked out by hand from the header's fields: layer I is
// (12 * bit rate / rate + padding) slots of 4 bytes; layer II and MPEG-1
// layer III 144 * bit rate / rate + padding bytes, layer III of MPEG-2 and
// 2.5 half that.
const FrameCase kFrameCases[] = {
    // FF FB: MPEG-1 layer III without CRC; 90: 128 kbit/s, 44,100 Hz.
    {"MPEG-1 layer III 128 kbit/s 44.1 kHz", std::string("\xff\xfb\x90\x00", 4), 417},  // 417.96
    {"MPEG-1 layer III 128 kbit/s 44.1 kHz padded", std::string("\xff\xfb\x92\x00", 4), 418},
    {"MPEG-1 layer III with CRC", std::string("\xff\xfa\x90\x00", 4), 417},
    {"MPEG-1 layer III 320 kbit/s 48 kHz", std::string("\xff\xfb\xe4\x00", 4), 960},
    {"MPEG-1 layer III 32 kbit/s 32 kHz", std::string("\xff\xfb\x18\x00", 4), 144},
    // FF FF: layer I. 32 kbit/s at 44.1 kHz: 8.7 slots, so 8, 32 bytes.
    {"MPEG-1 layer I 32 kbit/s 44.1 kHz", std::string("\xff\xff\x10\x00", 4), 32},
    {"MPEG-1 layer I 32 kbit/s 44.1 kHz padded", std::string("\xff\xff\x12\x00", 4), 36},
    {"MPEG-1 layer I 384 kbit/s 48 kHz", std::string("\xff\xff\xc4\x00", 4), 384},
    {"MPEG-1 layer I 448 kbit/s 32 kHz", std::string("\xff\xff\xe8\x00", 4), 672},
    // FF FD: layer II. 192 kbit/s at 48 kHz: 576.
    {"MPEG-1 layer II 192 kbit/s 48 kHz", std::string("\xff\xfd\xa4\x00", 4), 576},
    {"MPEG-1 layer II 384 kbit/s 32 kHz", std::string("\xff\xfd\xe8\x00", 4), 1728},
    // FF F3: MPEG-2 layer III. 64 kbit/s at 22,050 Hz: 72 * 64000 / 22050 = 208.98.
    {"MPEG-2 layer III 64 kbit/s 22.05 kHz", std::string("\xff\xf3\x80\x00", 4), 208},
    {"MPEG-2 layer III 8 kbit/s 16 kHz padded", std::string("\xff\xf3\x1a\x00", 4), 37},
    {"MPEG-2 layer II 160 kbit/s 24 kHz", std::string("\xff\xf5\xe4\x00", 4), 960},
    {"MPEG-2 layer I 256 kbit/s 16 kHz", std::string("\xff\xf7\xe8\x00", 4), 768},
    // FF E3: MPEG-2.5 layer III. 8 kbit/s at 8 kHz: 72.
    {"MPEG-2.5 layer III 8 kbit/s 8 kHz", std::string("\xff\xe3\x18\x00", 4), 72},
    {"MPEG-2.5 layer III 64 kbit/s 11.025 kHz", std::string("\xff\xe3\x80\x00", 4), 417},
    {"MPEG-2.5 layer II 160 kbit/s 8 kHz padded, the longest", std::string("\xff\xe5\xea\x00", 4), 2881},
    // The last byte (mode, copyright, emphasis) changes nothing.
    {"mono, copyright and emphasis", std::string("\xff\xfb\x90\xcf", 4), 417},
    {"reserved version", std::string("\xff\xeb\x90\x00", 4), 0},
    {"reserved layer", std::string("\xff\xf9\x90\x00", 4), 0},
    {"free format (bit rate 0)", std::string("\xff\xfb\x00\x00", 4), 0},
    {"bit rate index 15", std::string("\xff\xfb\xf0\x00", 4), 0},
    {"rate index 3", std::string("\xff\xfb\x9c\x00", 4), 0},
    {"10 sync bits", std::string("\xff\xdb\x90\x00", 4), 0},
    {"first byte FE", std::string("\xfe\xfb\x90\x00", 4), 0},
};

// The longest MPEG audio frame: layer II at 160 kbit/s and 8,000 Hz.
const uint32_t kLongestMpegFrame = 2881;

TEST(PcmpressSniff, MpegFrameLengths)
{
	for (const FrameCase &c : kFrameCases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(sniff_mpeg_frame_length(bytes_of(c.header)), c.length);
	}
	// The reader's look-ahead holds a longest frame and the next header,
	// which telling MP3 from bare samples looks at.
	static_assert(reader_room >= kLongestMpegFrame + 4, "the look-ahead holds a frame and the next header");
}

// Every frame header, by the 13 bits after the sync bits that its length
// depends on or not: none longer than the longest, none shorter than a
// header, and as many valid as there are combinations of valid fields.
TEST(PcmpressSniff, NoFrameIsLongerThanTheLongest)
{
	uint32_t longest = 0;
	long frames = 0;
	for (uint32_t bits = 0; bits < 1u << 13; bits++) {
		unsigned char header[4] = {0xff, (unsigned char)(0xe0 | bits >> 8), (unsigned char)(bits & 0xff), 0};
		uint32_t length = sniff_mpeg_frame_length(header);
		if (length == 0)
			continue;
		ASSERT_GE(length, 4u);
		longest = std::max(longest, length);
		frames++;
	}
	EXPECT_EQ(longest, kLongestMpegFrame);
	// 3 versions x 3 layers x 14 bit rates x 3 rates x 2 paddings x 2 (CRC)
	// x 2 (private bit).
	EXPECT_EQ(frames, 3 * 3 * 14 * 3 * 2 * 2 * 2);
}

struct Id3Case {
	const char *name;
	std::string header;
	uint32_t length; // 0: no tag header
};

const Id3Case kId3Cases[] = {
    {"v2.4, size 257", std::string("ID3\x04\x00\x00\x00\x00\x02\x01", 10), 10 + 257},
    {"v2.3, size 0", std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10), 10},
    {"v2.2", std::string("ID3\x02\x00\x00\x00\x00\x00\x23", 10), 10 + 35},
    {"footer flag", std::string("ID3\x04\x00\x10\x00\x00\x02\x01", 10), 10 + 257 + 10},
    {"other flags", std::string("ID3\x04\x00\xef\x00\x00\x02\x01", 10), 10 + 257},
    {"largest size", std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10), 10 + 0x0fffffff},
    {"each size byte its 7 bits", std::string("ID3\x04\x00\x00\x01\x02\x03\x04", 10),
     10 + (1 << 21 | 2 << 14 | 3 << 7 | 4)},
    {"revision 1", std::string("ID3\x04\x01\x00\x00\x00\x02\x01", 10), 10 + 257},
    {"size byte 0x80", std::string("ID3\x04\x00\x00\x00\x00\x80\x01", 10), 0},
    {"size byte 0xFF first", std::string("ID3\x04\x00\x00\xff\x00\x00\x00", 10), 0},
    {"last size byte 0x80", std::string("ID3\x04\x00\x00\x00\x00\x00\x80", 10), 0},
    {"version 5", std::string("ID3\x05\x00\x00\x00\x00\x02\x01", 10), 0},
    {"version 1", std::string("ID3\x01\x00\x00\x00\x00\x02\x01", 10), 0},
    {"version 0xFF", std::string("ID3\xff\x00\x00\x00\x00\x02\x01", 10), 0},
    {"revision 0xFF", std::string("ID3\x04\xff\x00\x00\x00\x02\x01", 10), 0},
    {"lower case", std::string("id3\x04\x00\x00\x00\x00\x02\x01", 10), 0},
    {"ID3v1's TAG", std::string("TAG\x04\x00\x00\x00\x00\x02\x01", 10), 0},
};

TEST(PcmpressSniff, Id3TagLengths)
{
	for (const Id3Case &c : kId3Cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(sniff_id3_length(bytes_of(c.header)), c.length);
	}
}

struct EncodedCase {
	const char *name;
	const char *options; // of the output, after the input
	const char *file;    // its extension sets the muxer
	int version;         // as the frame headers' version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
	int layer;           // as the header's layer bits: 1 layer III, 2 layer II
};

// The files of one encoder, made by one ffmpeg command.
struct EncoderCases {
	const char *encoder;
	std::vector<EncodedCase> files;
};

const EncoderCases kEncoders[] = {
    {"libmp3lame",
     {
         {"MP3 at 44.1 kHz with an ID3v2 tag and a Xing frame", "-ar 44100 -ac 2 -b:a 128k", "tagged.mp3", 3, 1},
         {"MP3 at 44.1 kHz bare", "-ar 44100 -ac 2 -b:a 128k -id3v2_version 0 -write_xing 0", "bare.mp3", 3, 1},
         {"MP3 at 22.05 kHz, MPEG-2", "-ar 22050 -ac 1 -b:a 32k -id3v2_version 0", "mpeg2.mp3", 2, 1},
         {"MP3 at 8 kHz, MPEG-2.5", "-ar 8000 -ac 1 -b:a 16k -id3v2_version 0", "mpeg25.mp3", 0, 1},
     }},
    {"mp2",
     {
         {"MP2 at 48 kHz", "-ar 48000 -ac 2 -b:a 192k", "layer2.mp2", 3, 2},
         {"MP2 at 22.05 kHz, MPEG-2", "-ar 22050 -ac 1 -b:a 64k", "mpeg2.mp2", 2, 2},
     }},
};

// Real files of a second of a tone: after the ID3v2 tag, if any, each
// frame header's length leads to the next header of the same stream, the
// last to the end of the file; and recognise() refuses each as MP3 (behind
// the tag, which id3_front() takes).
TEST(PcmpressSniff, FramesOfFfmpegFilesFollowEachOther)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const std::set<std::string> encoders = vt::ffmpeg_encoders();
	int encoded = 0;
	for (const EncoderCases &encoder : kEncoders) {
		SCOPED_TRACE(encoder.encoder);
		if (!encoders.count(encoder.encoder)) {
			printf("ffmpeg has no encoder %s: its files not made\n", encoder.encoder);
			continue;
		}
		std::string dir = vt::make_temp_dir();
		std::string command = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1";
		for (const EncodedCase &c : encoder.files)
			command += std::string(" -c:a ") + encoder.encoder + " " + c.options + " '" + dir + "/" + c.file + "'";
		int status = std::system(command.c_str());
		std::vector<std::string> files;
		for (const EncodedCase &c : encoder.files)
			files.push_back(vt::read_file(dir + "/" + c.file));
		vt::remove_tree(dir);
		ASSERT_EQ(status, 0) << command;

		for (size_t i = 0; i < files.size(); i++) {
			const EncodedCase &c = encoder.files[i];
			const std::string &file = files[i];
			SCOPED_TRACE(c.name);
			ASSERT_GT(file.size(), 1000u);
			encoded++;

			const unsigned char *bytes = bytes_of(file);
			size_t at = sniff_id3_length(bytes);
			EXPECT_EQ(at != 0, file.compare(0, 3, "ID3") == 0);
			ASSERT_LT(at + 4, file.size());
			EXPECT_EQ(bytes[at + 1] >> 3 & 3, c.version);
			EXPECT_EQ(bytes[at + 1] >> 1 & 3, c.layer);
			const size_t first = at;
			long frames = 0, padded = 0;
			while (at < file.size()) {
				ASSERT_LE(at + 4, file.size()) << "a frame header cut at " << at;
				uint32_t length = sniff_mpeg_frame_length(bytes + at);
				ASSERT_NE(length, 0u) << "no frame header at " << at << " after " << frames << " frames";
				ASSERT_EQ(sniff_mpeg_stream(bytes + at), sniff_mpeg_stream(bytes + first)) << "frame " << frames;
				padded += bytes[at + 2] >> 1 & 1;
				at += length;
				frames++;
			}
			EXPECT_EQ(at, file.size()) << "the last frame runs past the end";
			EXPECT_GT(frames, 10);
			if (c.version == 3 && c.layer == 1) {
				EXPECT_GT(padded, 0) << "44.1 kHz frames come padded and unpadded";
			}

			// An ID3v2 tag in front is taken to see what stands behind it.
			StringInput input{file};
			struct reader in = string_reader(input);
			enum input_kind kind = recognise(&in);
			EXPECT_EQ(kind, first != 0 ? INPUT_ID3V2 : INPUT_MP3);
			std::vector<unsigned char> front;
			if (kind == INPUT_ID3V2)
				kind = id3_front(&in, &front);
			EXPECT_EQ(kind, INPUT_MP3);
			EXPECT_EQ(in.taken, first);
		}
	}
	EXPECT_GT(encoded, 0) << "ffmpeg made neither MP3 nor MP2";
}

} // namespace
