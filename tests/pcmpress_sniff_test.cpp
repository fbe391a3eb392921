// SPDX-License-Identifier: ISC
// pcmpress's readers of single fields, on their pure helpers: the length of
// an MPEG audio frame and of an ID3v2 tag from their headers (hand-worked
// values, and real files made by ffmpeg), the 80-bit extended rate of AIFF
// read by integer arithmetic, and the format fields of AIFF's COMM, CAF's
// desc and the AU header for every coding each names.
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
#include "pcmpress/aiff.h"
#include "pcmpress/au.h"
#include "pcmpress/caf.h"
#include "pcmpress/id3.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/sniff.h"
#include "pcmpress_input.h"
#include "sound_fields.h"
#include "aiff.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wave64.h"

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

// ---------------------------------------------------------------------------
// AIFF's 80-bit extended rate

struct RateCase {
	const char *name;
	std::string bytes;
	uint32_t hz;
};

std::vector<RateCase> rate_cases()
{
	const std::string zero_mantissa(8, '\0');
	return {
	    {"8000", aiff_extended(8000), 8000},
	    {"11025", aiff_extended(11025), 11025},
	    {"22050", aiff_extended(22050), 22050},
	    {"44100", aiff_extended(44100), 44100},
	    {"44100 as the format notes write it", std::string("\x40\x0e\xac\x44\x00\x00\x00\x00\x00\x00", 10), 44100},
	    {"48000", aiff_extended(48000), 48000},
	    {"96000", aiff_extended(96000), 96000},
	    {"192000", aiff_extended(192000), 192000},
	    {"1", aiff_extended(1), 1},
	    {"2^32 - 1", aiff_extended(0xffffffffu), 0xffffffffu},
	    {"22050.5 rounds up", aiff_extended(44101, 1), 22051},
	    {"22050.25 rounds down", aiff_extended(88201, 2), 22050},
	    {"44099.75 rounds up", aiff_extended(176399, 2), 44100},
	    {"a half rounds up to 1", aiff_extended(1, 1), 1},
	    {"a quarter is 0", aiff_extended(1, 2), 0},
	    {"a mantissa without its integer bit", be_bytes(16383 + 16, 2) + be_bytes((uint64_t)44100 << (63 - 16), 8), 44100},
	    {"0", std::string(10, '\0'), 0},
	    {"0 with an exponent", be_bytes(16383 + 15, 2) + zero_mantissa, 0},
	    {"-44100", be_bytes(0x8000 | (16383 + 15), 2) + be_bytes((uint64_t)44100 << 48, 8), 0},
	    {"-0", be_bytes(0x8000, 2) + zero_mantissa, 0},
	    {"infinity", be_bytes(0x7fff, 2) + be_bytes(1ull << 63, 8), 0},
	    {"NaN", be_bytes(0x7fff, 2) + be_bytes(3ull << 62, 8), 0},
	    {"denormal", be_bytes(0, 2) + be_bytes(1ull << 62, 8), 0},
	    {"tiny", aiff_extended(1, 16000), 0},
	    {"2^32 - 1/2 rounds to 2^32, beyond", aiff_extended(0x1ffffffffull, 1), 0xffffffffu},
	    {"2^32", aiff_extended(1ull << 32), 0xffffffffu},
	    {"2^40", aiff_extended(1ull << 40), 0xffffffffu},
	    {"2^16000", be_bytes(16383 + 16000, 2) + be_bytes(1ull << 63, 8), 0xffffffffu},
	};
}

TEST(PcmpressFormatFields, ExtendedRates)
{
	for (const RateCase &c : rate_cases()) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(c.bytes.size(), 10u);
		EXPECT_EQ(rate_of_extended(bytes_of(c.bytes)), c.hz);
	}
}

// Every whole rate up to 400 kHz, and each with a fraction of 1/8 to 7/8,
// which rounds half up.
TEST(PcmpressFormatFields, EveryRateUpTo400kHz)
{
	for (uint32_t hz = 1; hz <= 400000; hz++) {
		ASSERT_EQ(rate_of_extended(bytes_of(aiff_extended(hz))), hz);
		uint32_t eighths = hz % 7 + 1;
		ASSERT_EQ(rate_of_extended(bytes_of(aiff_extended((uint64_t)hz * 8 + eighths, 3))),
		          eighths >= 4 ? hz + 1 : hz)
		    << hz << " and " << eighths << " eighths";
	}
}

struct DoubleRateCase {
	const char *name;
	double hz;
	uint32_t rate;
};

const double kInf = std::numeric_limits<double>::infinity();

const DoubleRateCase kDoubleRateCases[] = {
    {"44100", 44100.0, 44100},
    {"8000", 8000.0, 8000},
    {"44099.5 rounds up", 44099.5, 44100},
    {"44099.49 rounds down", 44099.49, 44099},
    {"0.5 rounds up to 1", 0.5, 1},
    {"0.49 is 0", 0.49, 0},
    {"0", 0.0, 0},
    {"-0", -0.0, 0},
    {"-44100", -44100.0, 0},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    {"-inf", -kInf, 0},
    {"inf", kInf, 0xffffffffu},
    {"1e300", 1e300, 0xffffffffu},
    {"2^32 - 1", 4294967295.0, 0xffffffffu},
    {"2^32 - 1.5 rounds up", 4294967293.5, 4294967294u},
    {"2^32 - 0.5, beyond", 4294967295.5, 0xffffffffu},
    {"denormal", 4.9e-324, 0},
};

TEST(PcmpressFormatFields, RatesOfCafRoundedOrLimited)
{
	for (const DoubleRateCase &c : kDoubleRateCases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(rate_of_hz(c.hz), c.rate);
	}
}

// ---------------------------------------------------------------------------
// COMM, desc and the AU header

struct ParsedCase {
	const char *name;
	std::string body;
	struct sound_fields sound;
};

TEST(PcmpressFormatFields, AiffCommByCompressionType)
{
	const enum sound_coding s = CODING_SIGNED, u = CODING_UNSIGNED, f = CODING_FLOAT, a = CODING_ALAW,
	                        mu = CODING_MULAW, x = CODING_COMPRESSED;
	const ParsedCase aifc[] = {
	    {"NONE", aiff_comm(2, 16, 44100, "NONE"), {s, true, 2, 44100, 16, 0}},
	    {"twos", aiff_comm(1, 24, 48000, "twos"), {s, true, 1, 48000, 24, 0}},
	    {"sowt", aiff_comm(2, 16, 44100, "sowt"), {s, false, 2, 44100, 16, 0}},
	    {"sowt of 24 bits", aiff_comm(2, 24, 44100, "sowt"), {s, false, 2, 44100, 24, 0}},
	    {"in24 of sample size 16", aiff_comm(2, 16, 96000, "in24"), {s, true, 2, 96000, 24, 0}},
	    {"in32", aiff_comm(2, 32, 96000, "in32"), {s, true, 2, 96000, 32, 0}},
	    {"fl32", aiff_comm(2, 32, 44100, "fl32"), {f, true, 2, 44100, 32, 0}},
	    {"FL32", aiff_comm(2, 0, 44100, "FL32"), {f, true, 2, 44100, 32, 0}},
	    {"fl64", aiff_comm(1, 64, 22050, "fl64"), {f, true, 1, 22050, 64, 0}},
	    {"FL64", aiff_comm(1, 32, 22050, "FL64"), {f, true, 1, 22050, 64, 0}},
	    {"alaw of sample size 16", aiff_comm(1, 16, 8000, "alaw"), {a, true, 1, 8000, 8, 0}},
	    {"ALAW", aiff_comm(1, 16, 8000, "ALAW"), {a, true, 1, 8000, 8, 0}},
	    {"ulaw of sample size 16", aiff_comm(1, 16, 8000, "ulaw"), {mu, true, 1, 8000, 8, 0}},
	    {"ULAW", aiff_comm(2, 8, 8000, "ULAW"), {mu, true, 2, 8000, 8, 0}},
	    {"raw", aiff_comm(1, 8, 11025, "raw "), {u, true, 1, 11025, 8, 0}},
	    {"ima4", aiff_comm(2, 16, 44100, "ima4"), {x, true, 0, 0, 0, 0}},
	    {"MAC3", aiff_comm(2, 8, 22050, "MAC3"), {x, true, 0, 0, 0, 0}},
	    {"GSM", aiff_comm(1, 16, 8000, "GSM "), {x, true, 0, 0, 0, 0}},
	    {"QDM2", aiff_comm(2, 16, 44100, "QDM2"), {x, true, 0, 0, 0, 0}},
	    {"sowt in other case", aiff_comm(2, 16, 44100, "SOWT"), {x, true, 0, 0, 0, 0}},
	    {"raw without its space", aiff_comm(2, 16, 44100, std::string("raw\0", 4)), {x, true, 0, 0, 0, 0}},
	    {"COMM of 21 bytes", aiff_comm(2, 16, 44100, "NONE").substr(0, 21), {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : aifc) {
		SCOPED_TRACE(c.name);
		expect_sound(aiff_comm(bytes_of(c.body), c.body.size() > 24 ? 24 : c.body.size(), true), c.sound);
	}
	const ParsedCase aiff[] = {
	    {"AIFF 16-bit stereo", aiff_comm(2, 16, 44100), {s, true, 2, 44100, 16, 0}},
	    {"AIFF 8-bit", aiff_comm(1, 8, 8000), {s, true, 1, 8000, 8, 0}},
	    {"AIFF 24-bit 5.1", aiff_comm(6, 24, 48000), {s, true, 6, 48000, 24, 0}},
	    {"AIFF of 65535 channels", aiff_comm(65535, 16, 44100), {s, true, 65535, 44100, 16, 0}},
	    {"AIFF ignores a type", aiff_comm(2, 16, 44100, "fl32").substr(0, 22), {s, true, 2, 44100, 16, 0}},
	    {"AIFF COMM of 17 bytes", aiff_comm(2, 16, 44100).substr(0, 17), {x, true, 0, 0, 0, 0}},
	    {"AIFF COMM empty", "", {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : aiff) {
		SCOPED_TRACE(c.name);
		expect_sound(aiff_comm(bytes_of(c.body), c.body.size(), false), c.sound);
	}
}

TEST(PcmpressFormatFields, CafDescByFormat)
{
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, a = CODING_ALAW, mu = CODING_MULAW,
	                        x = CODING_COMPRESSED;
	const ParsedCase cases[] = {
	    {"lpcm integer big-endian", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 44100, 16, 4}},
	    {"lpcm integer little-endian", caf_desc(48000, "lpcm", 2, 6, 1, 2, 24), {s, false, 2, 48000, 24, 6}},
	    {"lpcm float big-endian", caf_desc(96000, "lpcm", 1, 8, 1, 2, 32), {f, true, 2, 96000, 32, 8}},
	    {"lpcm float little-endian", caf_desc(22050, "lpcm", 3, 8, 1, 1, 64), {f, false, 1, 22050, 64, 8}},
	    {"lpcm packed, aligned-high flags ignored", caf_desc(44100, "lpcm", 0xc, 4, 1, 2, 16),
	     {s, true, 2, 44100, 16, 4}},
	    {"lpcm at 44099.5 Hz", caf_desc(44099.5, "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 44100, 16, 4}},
	    {"lpcm at 0 Hz", caf_desc(0, "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 0, 16, 4}},
	    {"lpcm at NaN Hz", caf_desc(std::nan(""), "lpcm", 0, 4, 1, 2, 16), {s, true, 2, 0, 16, 4}},
	    {"alaw states 16 bits", caf_desc(8000, "alaw", 0, 1, 1, 1, 16), {a, true, 1, 8000, 8, 1}},
	    {"ulaw", caf_desc(8000, "ulaw", 0, 2, 1, 2, 8), {mu, true, 2, 8000, 8, 2}},
	    {"lpcm of 2 frames a packet", caf_desc(44100, "lpcm", 0, 8, 2, 2, 16), {x, true, 0, 0, 0, 0}},
	    {"lpcm of 0 frames a packet", caf_desc(44100, "lpcm", 0, 4, 0, 2, 16), {x, true, 0, 0, 0, 0}},
	    {"ima4", caf_desc(44100, "ima4", 0, 34, 64, 1, 0), {x, true, 0, 0, 0, 0}},
	    {"aac", caf_desc(44100, "aac ", 0, 0, 1024, 2, 0), {x, true, 0, 0, 0, 0}},
	    {"alac", caf_desc(44100, "alac", 0, 0, 4096, 2, 0), {x, true, 0, 0, 0, 0}},
	    {"mp3 of one frame a packet", caf_desc(44100, ".mp3", 0, 0, 1, 2, 0), {x, true, 0, 0, 0, 0}},
	    {"LPCM in other case", caf_desc(44100, "LPCM", 0, 4, 1, 2, 16), {x, true, 0, 0, 0, 0}},
	    {"desc of 31 bytes", caf_desc(44100, "lpcm", 0, 4, 1, 2, 16).substr(0, 31), {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : cases) {
		SCOPED_TRACE(c.name);
		expect_sound(caf_desc(bytes_of(c.body), c.body.size()), c.sound);
	}
}

// data size, encoding, sampleRate, channels.
std::string au_fields(uint32_t encoding, uint32_t rate, uint32_t channels)
{
	return be_bytes(1000, 4) + be_bytes(encoding, 4) + be_bytes(rate, 4) + be_bytes(channels, 4);
}

TEST(PcmpressFormatFields, AuHeaderByEncoding)
{
	const enum sound_coding s = CODING_SIGNED, f = CODING_FLOAT, a = CODING_ALAW, mu = CODING_MULAW,
	                        x = CODING_COMPRESSED;
	const ParsedCase cases[] = {
	    {"1: mu-law", au_fields(1, 8000, 1), {mu, true, 1, 8000, 8, 0}},
	    {"2: 8-bit signed", au_fields(2, 8000, 2), {s, true, 2, 8000, 8, 0}},
	    {"3: 16-bit", au_fields(3, 44100, 2), {s, true, 2, 44100, 16, 0}},
	    {"4: 24-bit", au_fields(4, 48000, 6), {s, true, 6, 48000, 24, 0}},
	    {"5: 32-bit", au_fields(5, 96000, 1), {s, true, 1, 96000, 32, 0}},
	    {"6: float", au_fields(6, 44100, 2), {f, true, 2, 44100, 32, 0}},
	    {"7: double", au_fields(7, 22050, 1), {f, true, 1, 22050, 64, 0}},
	    {"27: A-law", au_fields(27, 8000, 1), {a, true, 1, 8000, 8, 0}},
	    {"rate and channels as they stand", au_fields(3, 0xffffffffu, 70000), {s, true, 70000, 0xffffffffu, 16, 0}},
	    {"0", au_fields(0, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"8: fragmented", au_fields(8, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"23: ADPCM", au_fields(23, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"26: ADPCM", au_fields(26, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"0x01000003", au_fields(0x01000003, 8000, 1), {x, true, 0, 0, 0, 0}},
	    {"fields of 15 bytes", au_fields(3, 44100, 2).substr(0, 15), {x, true, 0, 0, 0, 0}},
	};
	for (const ParsedCase &c : cases) {
		SCOPED_TRACE(c.name);
		expect_sound(au_header(bytes_of(c.body), c.body.size(), true), c.sound);
	}
}

} // namespace
