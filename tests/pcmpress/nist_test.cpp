// SPDX-License-Identifier: ISC
// pcmpress and NIST SPHERE (.sph): its recognition by the lead of its text
// header, the walk of the header field by field, and whole files as sox
// writes them to a file (sample_count stated) and to a pipe (not), or of
// sox's A-law and mu-law samples behind a header built here: PCM of 1 to 4
// bytes in either byte order, A-law and mu-law, 1 to 6 channels, from a
// file and from a pipe, each channel decoded in its place at the file's own
// rate; bytes behind the stated samples not encoded; the refusals by name
// of shorten- and wavpack-compressed samples, and of headers that say
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "nist.h"
#include "pcmpress/containers.h"
#include "pcmpress/recognise.h"
#include "pcmpress_input.h"
#include "run.h"
#include "tones.h"

namespace {

// ---------------------------------------------------------------------------
// Recognition: the magic line, 7 characters of a right-aligned size, "\n"

TEST(NistRecognition, TheLeadIsNistAndNearMissesAreBare)
{
	for (const char *lead : {"NIST_1A\n   1024\n", "NIST_1A\n1048576\n", "NIST_1A\n      0\n"}) {
		StringInput input{std::string(lead) + std::string(1024, '\0')};
		struct reader in = string_reader(input);
		EXPECT_EQ(recognise(&in), INPUT_NIST) << lead;
		EXPECT_EQ(reader_rest(in), input.bytes) << "recognition took bytes";
	}
	for (const char *lead : {"NIST_1A\n 1024  \n", "NIST_1A\n  10x4\n", "NIST_1A\n       \n", "NIST_1A\n   1024 ",
	                         "NIST_1B\n   1024\n", "NIST_1A\r   1024\n", "NIST_1A\n   -24\n"}) {
		StringInput input{std::string(lead) + std::string(1024, '\0')};
		struct reader in = string_reader(input);
		EXPECT_EQ(recognise(&in), INPUT_BARE) << lead;
	}
	// The lead alone is 16 bytes: fewer are bare samples.
	StringInput cut{"NIST_1A\n   102"};
	struct reader in = string_reader(cut);
	EXPECT_EQ(recognise(&in), INPUT_BARE);
}

// ---------------------------------------------------------------------------
// The walk, field by field

struct NistFieldCase {
	std::string name;
	std::string input;
	enum outcome walked; // what nist_walk says
	enum outcome laid;   // then what layout_of says of its sound
	enum sound_coding coding;
	bool big_endian;
	uint32_t channels, rate, bits;
	bool limited;
	uint64_t data_bytes;
	const char *compression;
	std::string samples; // what the reader hands out after the walk
};

void PrintTo(const NistFieldCase &c, std::ostream *os)
{
	*os << c.name;
}

const std::string kSamples = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";

std::vector<NistFieldCase> nist_field_cases()
{
	std::vector<NistFieldCase> cases;
	auto add = [&cases](const std::string &name, const std::string &lines, enum outcome walked, enum outcome laid,
	                    enum sound_coding coding, bool big_endian, uint32_t channels, uint32_t rate, uint32_t bits,
	                    bool limited, uint64_t data_bytes, const char *compression = NULL) {
		cases.push_back({name, nist_file(lines, kSamples), walked, laid, coding, big_endian, channels, rate, bits,
		                 limited, data_bytes, compression, kSamples});
	};
	const enum outcome ok = ENCODABLE;
	// PCM of each width, in each byte order; the length is frames times
	// channels times bytes.
	for (unsigned bytes = 1; bytes <= 4; bytes++)
		for (bool big_endian : {false, true}) {
			if (bytes == 1 && big_endian)
				continue;
			add(vt::format("Pcm%u%s", bytes, bytes == 1 ? "" : big_endian ? "Be" : "Le"),
			    nist_pcm_fields(1000, bytes, 2, big_endian, 16000), ok, ok, CODING_SIGNED, big_endian, 2, 16000,
			    bytes * 8, true, 1000 * 2 * bytes);
		}
	add("Ulaw", nist_pcm_fields(8000, 1, 1, false, 8000, "ulaw"), ok, ok, CODING_MULAW, false, 1, 8000, 8, true, 8000);
	add("MuLaw", nist_pcm_fields(8000, 1, 3, false, 8000, "mu-law"), ok, ok, CODING_MULAW, false, 3, 8000, 8, true,
	    24000);
	add("Alaw", nist_pcm_fields(10, 1, 7, false, 11025, "alaw"), ok, ok, CODING_ALAW, false, 7, 11025, 8, true, 70);
	// G.711 is one byte a sample whether or not the header says so.
	add("UlawWithoutSampleBytes",
	    nist_integer_field("sample_rate", 8000) + nist_integer_field("channel_count", 1) +
	        nist_string_field("sample_coding", "ulaw"),
	    ok, ok, CODING_MULAW, false, 1, 8000, 8, false, 0);
	add("UlawOfTwoBytes", nist_pcm_fields(10, 2, 1, true, 8000, "ulaw"), ok, REFUSED_SIZE, CODING_MULAW, true, 1,
	    8000, 16, true, 20);
	// Without sample_coding the samples are linear.
	add("CodingAbsent",
	    nist_integer_field("sample_count", 5) + nist_integer_field("sample_n_bytes", 2) +
	        nist_integer_field("channel_count", 1) + nist_string_field("sample_byte_format", "10") +
	        nist_integer_field("sample_rate", 20000),
	    ok, ok, CODING_SIGNED, true, 1, 20000, 16, true, 10);
	// Compressed samples, named; another coding unnamed.
	add("Shorten", nist_pcm_fields(16000, 2, 1, false, 16000, "pcm,embedded-shorten-v2.00"), ok, REFUSED_COMPRESSED,
	    CODING_COMPRESSED, false, 1, 16000, 16, true, 32000, "shorten");
	add("UlawShorten", nist_pcm_fields(8000, 1, 1, false, 8000, "ulaw,embedded-shorten-v2.00"), ok,
	    REFUSED_COMPRESSED, CODING_COMPRESSED, false, 1, 8000, 8, true, 8000, "shorten");
	add("Wavpack", nist_pcm_fields(100, 2, 2, true, 16000, "pcm,embedded-wavpack-v4.31"), ok, REFUSED_COMPRESSED,
	    CODING_COMPRESSED, true, 2, 16000, 16, true, 400, "wavpack");
	add("OtherCoding", nist_pcm_fields(100, 2, 2, false, 16000, "gsm"), ok, REFUSED_FORMAT, CODING_COMPRESSED, false,
	    2, 16000, 16, true, 400);
	// A string is as long as it says: the rest of the line is not its.
	add("StringOfItsLength",
	    nist_integer_field("sample_n_bytes", 1) + nist_integer_field("channel_count", 1) +
	        nist_integer_field("sample_rate", 8000) + "sample_coding -s4 ulaw,embedded-shorten\n",
	    ok, ok, CODING_MULAW, false, 1, 8000, 8, false, 0);
	// The byte order of samples of more than one byte must be stated.
	add("ByteFormatAbsent",
	    nist_integer_field("sample_n_bytes", 2) + nist_integer_field("channel_count", 1) +
	        nist_integer_field("sample_rate", 8000),
	    ok, REFUSED_FORMAT, CODING_COMPRESSED, false, 1, 8000, 16, false, 0);
	add("ByteFormatOther",
	    nist_integer_field("sample_n_bytes", 4) + nist_integer_field("channel_count", 1) +
	        nist_string_field("sample_byte_format", "0123") + nist_integer_field("sample_rate", 8000),
	    ok, REFUSED_FORMAT, CODING_COMPRESSED, false, 1, 8000, 32, false, 0);
	add("OneByteWithoutByteFormat",
	    nist_integer_field("sample_n_bytes", 1) + nist_integer_field("channel_count", 2) +
	        nist_integer_field("sample_rate", 8000),
	    ok, ok, CODING_SIGNED, false, 2, 8000, 8, false, 0);
	add("SampleBytesAbsent", nist_integer_field("channel_count", 1) + nist_integer_field("sample_rate", 8000), ok,
	    REFUSED_SIZE, CODING_SIGNED, false, 1, 8000, 0, false, 0);
	add("FiveSampleBytes", nist_pcm_fields(10, 5, 1, false, 8000), ok, REFUSED_SIZE, CODING_SIGNED, false, 1, 8000, 0,
	    false, 0);
	// Without sample_count, or with one of 0, the samples run to the end;
	// a length beyond 64 bits is beyond any input, and so is taken as none.
	add("SampleCountAbsent",
	    nist_integer_field("sample_n_bytes", 2) + nist_integer_field("channel_count", 2) +
	        nist_string_field("sample_byte_format", "01") + nist_integer_field("sample_rate", 44100),
	    ok, ok, CODING_SIGNED, false, 2, 44100, 16, false, 0);
	add("SampleCountZero", nist_pcm_fields(0, 2, 2, false, 44100), ok, ok, CODING_SIGNED, false, 2, 44100, 16, false,
	    0);
	add("SampleCountOf2To60", nist_pcm_fields(UINT64_C(1) << 60, 4, 2, false, 8000), ok, ok, CODING_SIGNED, false, 2,
	    8000, 32, true, UINT64_C(1) << 63);
	add("SampleCountBeyond64Bits", nist_pcm_fields(UINT64_C(1) << 62, 4, 2, false, 8000), ok, ok, CODING_SIGNED, false,
	    2, 8000, 32, false, 0);
	// The rate as an integer or a real, to the nearest hertz.
	add("RateReal", nist_pcm_fields(10, 2, 1, false, 0) + nist_real_field("sample_rate", "22050.4"), ok, ok,
	    CODING_SIGNED, false, 1, 22050, 16, true, 20);
	add("RateAbsent",
	    nist_integer_field("sample_n_bytes", 2) + nist_integer_field("channel_count", 1) +
	        nist_string_field("sample_byte_format", "01"),
	    ok, REFUSED_NO_CHANNELS, CODING_SIGNED, false, 1, 0, 16, false, 0);
	add("RateNotANumber", nist_pcm_fields(10, 2, 1, false, 8000) + "sample_rate -r fast\n", ok, REFUSED_NO_CHANNELS,
	    CODING_SIGNED, false, 1, 0, 16, true, 20);
	add("ChannelsAbsent",
	    nist_integer_field("sample_n_bytes", 2) + nist_string_field("sample_byte_format", "01") +
	        nist_integer_field("sample_rate", 8000),
	    ok, REFUSED_NO_CHANNELS, CODING_SIGNED, false, 0, 8000, 16, false, 0);
	add("TooManyChannels", nist_pcm_fields(10, 2, 256, false, 8000), ok, REFUSED_CHANNELS, CODING_SIGNED, false, 256,
	    8000, 16, true, 10 * 256 * 2);
	// Fields of the recording are passed by, strings with spaces in them
	// too; a later field stands for an earlier one; lines may end "\r\n".
	add("OtherFields",
	    nist_string_field("database_id", "TIMIT") + nist_string_field("utterance_id", "dr1 fcjf0 sa1") +
	        nist_integer_field("sample_sig_bits", 16) + nist_integer_field("sample_max", 32767) +
	        nist_pcm_fields(10, 2, 1, true, 8000) + nist_integer_field("sample_rate", 16000),
	    ok, ok, CODING_SIGNED, true, 1, 16000, 16, true, 20);
	add("CrLfLines",
	    "sample_count -i 10\r\nsample_n_bytes -i 2\r\nchannel_count -i 1\r\nsample_byte_format -s2 01\r\n"
	    "sample_rate -i 8000\r\nsample_coding -s4 ulaw\r\nsample_n_bytes -i 1\r\n",
	    ok, ok, CODING_MULAW, false, 1, 8000, 8, true, 10);

	auto add_whole = [&cases](const std::string &name, const std::string &input, enum outcome walked,
	                          const std::string &samples) {
		cases.push_back({name, input, walked, ENCODABLE, CODING_SIGNED, true, 2, 8000, 16, true, 40, NULL, samples});
	};
	const std::string fields = nist_pcm_fields(10, 2, 2, true, 8000);
	// Other header sizes: the samples start where the size says.
	add_whole("HeaderOf2048", nist_file(fields, kSamples, 2048), ENCODABLE, kSamples);
	add_whole("HeaderOf64KiB", nist_file(fields, kSamples, 65536), ENCODABLE, kSamples);
	add_whole("HeaderOfItsLinesAlone", nist_file(fields, kSamples, 16 + fields.size() + 9), ENCODABLE, kSamples);
	// Cut in the padding after end_head: no samples.
	add_whole("CutInThePadding", nist_header(fields).substr(0, 1000), ENCODABLE, "");
	// Refused, the format not stated: a size beyond 64 KiB, one smaller
	// than the lead, end_head beyond the stated size, or not there, or cut
	// away.
	const std::string lead = "NIST_1A\n   1024\n";
	add_whole("HeaderBeyond64KiB", nist_file(fields, kSamples, 65537), REFUSED_NO_FORMAT,
	          nist_file(fields, kSamples, 65537));
	add_whole("HeaderOfNothing", "NIST_1A\n      0\n" + fields + "end_head\n" + kSamples, REFUSED_NO_FORMAT,
	          "NIST_1A\n      0\n" + fields + "end_head\n" + kSamples);
	add_whole("EndHeadBeyondTheSize", nist_file(fields, kSamples, 16 + fields.size() + 4), REFUSED_NO_FORMAT,
	          "head\n" + kSamples);
	std::string without_end = lead + fields + std::string(1024 - lead.size() - fields.size(), '\0');
	add_whole("NoEndHead", without_end + kSamples, REFUSED_NO_FORMAT, kSamples);
	add_whole("CutBeforeEndHead", nist_header(fields).substr(0, 16 + fields.size() + 4), REFUSED_NO_FORMAT, "");
	return cases;
}

class NistFields : public ::testing::TestWithParam<NistFieldCase> {};

TEST_P(NistFields, WalkStatesTheSamplesAndStandsAtThem)
{
	const NistFieldCase &c = GetParam();
	StringInput input{c.input};
	struct reader in = string_reader(input);
	struct walk walk = {};
	ASSERT_EQ(nist_walk(&in, INPUT_NIST, &walk), c.walked);
	if (c.walked == ENCODABLE) {
		const struct sound_format &sound = walk.sound;
		EXPECT_EQ(sound.coding, c.coding);
		EXPECT_EQ(sound.big_endian, c.big_endian);
		EXPECT_EQ(sound.channels, c.channels);
		EXPECT_EQ(sound.rate, c.rate);
		EXPECT_EQ(sound.bits, c.bits);
		EXPECT_EQ(sound.frame_bytes, 0u);
		EXPECT_EQ(sound.channel_mask, 0u);
		EXPECT_EQ(sound.limited, c.limited);
		EXPECT_EQ(sound.data_bytes, c.data_bytes);
		EXPECT_EQ(sound.trailer, 0u);
		if (c.compression == NULL)
			EXPECT_EQ(sound.compression, nullptr);
		else
			EXPECT_STREQ(sound.compression, c.compression);
		struct sample_layout layout;
		EXPECT_EQ(layout_of(&sound, &layout), c.laid);
	}
	EXPECT_EQ(reader_rest(in), c.samples);
	EXPECT_TRUE(walk.held.empty());
	EXPECT_TRUE(walk.tags.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, NistFields, ::testing::ValuesIn(nist_field_cases()),
                         [](const ::testing::TestParamInfo<NistFieldCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Whole files

// sox's file, or sox's bare samples behind a header built here (sox writes
// no A-law into NIST SPHERE).
enum class Made { Sox, SoxSamples };

struct NistFileCase {
	const char *name;
	Made made;
	const char *coding; // sox's options for the samples: of the file, or of the bare samples
	int channels;
	long rate;
	// For SoxSamples: the header's sample_coding, sample_n_bytes and byte order.
	const char *header_coding;
	unsigned sample_bytes;
	bool big_endian;
};

const Made sox = Made::Sox, samples = Made::SoxSamples;

const NistFileCase kNistFileCases[] = {
    {"SoxS8Mono8k", sox, "-e signed-integer -b 8", 1, 8000, NULL, 0, false},
    {"SoxS8Stereo11k", sox, "-e signed-integer -b 8", 2, 11025, NULL, 0, false},
    {"SoxS16LeStereo16k", sox, "-e signed-integer -b 16 -L", 2, 16000, NULL, 0, false},
    {"SoxS16BeThree22k", sox, "-e signed-integer -b 16 -B", 3, 22050, NULL, 0, false},
    {"SoxS24LeSix48k", sox, "-e signed-integer -b 24 -L", 6, 48000, NULL, 0, false},
    {"SoxS24BeMono44k", sox, "-e signed-integer -b 24 -B", 1, 44100, NULL, 0, false},
    {"SoxS32LeFour32k", sox, "-e signed-integer -b 32 -L", 4, 32000, NULL, 0, false},
    {"SoxS32BeFive16k", sox, "-e signed-integer -b 32 -B", 5, 16000, NULL, 0, false},
    {"SoxMulawMono8k", sox, "-e u-law", 1, 8000, NULL, 0, false},
    {"SoxMulawStereo16k", sox, "-e u-law", 2, 16000, NULL, 0, false},
    {"AlawMono8k", samples, "-t al", 1, 8000, "alaw", 1, false},
    {"AlawThree16k", samples, "-t al", 3, 16000, "alaw", 1, false},
    {"MuLawStereo11k", samples, "-t ul", 2, 11025, "mu-law", 1, false},
    {"S16BeWithoutCodingSix22k", samples, "-t raw -e signed-integer -b 16 -B", 6, 22050, NULL, 2, true},
};

void PrintTo(const NistFileCase &c, std::ostream *os)
{
	*os << c.name;
}

// The file as the row says, written to a file and to a pipe (sox then
// states no sample_count). A header built here states sample_count in the
// first, not in the second.
struct NistWritten {
	std::string command;
	int status = -1;
	std::string file, piped;
};

NistWritten write_nist(const NistFileCase &c, const vt::Planar &tones)
{
	NistWritten written;
	const std::string input = vt::format("-t raw -r %ld -c %d -e floating-point -b 64 -L", c.rate, c.channels);
	const std::string output = c.made == Made::Sox ? std::string(c.coding) + " -t sph" : c.coding;
	// sox would seek in a redirected stdout, and take the length from the
	// input file's size: both go through cat.
	written.command = "sox -V1 -D " + input + " in.raw " + output + " file.out && cat in.raw | sox -V1 -D " + input +
	                  " - " + output + " - | cat >piped.out";
	std::vector<std::string> out = vt::run_in_dir(written.command, tones, {"file.out", "piped.out"}, &written.status);
	written.file = out[0];
	written.piped = out[1];
	if (c.made == Made::SoxSamples) {
		const size_t frames = tones[0].size();
		std::string fields = nist_integer_field("sample_n_bytes", c.sample_bytes) +
		                     nist_integer_field("channel_count", c.channels) +
		                     (c.sample_bytes == 1 ? "" : nist_string_field("sample_byte_format", c.big_endian ? "10" : "01")) +
		                     nist_integer_field("sample_rate", c.rate) +
		                     (c.header_coding != NULL ? nist_string_field("sample_coding", c.header_coding) : "");
		written.file = nist_file(nist_integer_field("sample_count", frames) + fields, written.file);
		written.piped = nist_file(fields, written.piped);
	}
	return written;
}

class NistFiles : public ::testing::TestWithParam<NistFileCase> {};

TEST_P(NistFiles, EachChannelDecodesInItsPlace)
{
	const NistFileCase &c = GetParam();
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const long frames = c.rate / 5; // 0.2 s: a whole number of each tone's periods
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);
	NistWritten written = write_nist(c, tones);
	ASSERT_EQ(written.status, 0) << written.command;
	// What the row says: a header of 1,024 bytes, sample_count in the one
	// written to a file alone, and the samples to the end.
	const std::string count_line = vt::format("sample_count -i %ld\n", frames);
	ASSERT_TRUE(vt::starts_with(written.file, "NIST_1A\n   1024\n"));
	EXPECT_NE(written.file.find(count_line), std::string::npos);
	EXPECT_EQ(written.file.size(), written.piped.size());
	EXPECT_EQ(written.piped.find("sample_count"), std::string::npos);
	EXPECT_EQ(written.file.substr(1024), written.piped.substr(1024));

	for (const std::string *bytes : {&written.file, &written.piped}) {
		SCOPED_TRACE(bytes == &written.file ? "written to a file" : "written to a pipe");
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
			for (const std::string &problem : vt::encoding_problems(*bytes, feed, c.rate, tones))
				ADD_FAILURE() << problem;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, NistFiles, ::testing::ValuesIn(kNistFileCases),
                         [](const ::testing::TestParamInfo<NistFileCase> &info) { return std::string(info.param.name); });

// Bytes behind the samples that sample_count states are not encoded; the
// check sees them where no sample_count is stated.
TEST(NistFiles, BytesBehindTheSampleCountAreNotEncoded)
{
	if (!vt::have_sox())
		GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
	const NistFileCase c = {"", sox, "-e signed-integer -b 16 -B", 2, 16000, NULL, 0, false};
	const long frames = c.rate / 5;
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);
	NistWritten written = write_nist(c, tones);
	ASSERT_EQ(written.status, 0) << written.command;
	std::string noise;
	for (uint32_t state = 1; noise.size() < 4096;)
		noise += (char)((state = state * 1664525 + 1013904223) >> 24);
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(written.file + noise, feed, c.rate, tones))
			ADD_FAILURE() << problem;
		vt::RunResult run = vt::run_tool("pcmpress", written.piped + noise, vt::library_leaks_allowed(feed));
		ASSERT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(vt::vorbisfile_decode(run.out).pcm_total, frames + 4096 / 4);
	}
}

// ---------------------------------------------------------------------------
// Refusals: one line, status 1, nothing written

TEST(NistRefusals, SayTheirLineAndWriteNothing)
{
	std::string noise(8192, '\x3c');
	const struct {
		const char *name;
		std::string input;
		const char *line;
	} cases[] = {
	    {"shorten", nist_file(nist_pcm_fields(4096, 2, 1, false, 16000, "pcm,embedded-shorten-v2.00"), noise),
	     "Unsupported NIST SPHERE format: its samples are shorten-compressed.\n"},
	    {"shorten, of mu-law", nist_file(nist_pcm_fields(8192, 1, 1, false, 8000, "ulaw,embedded-shorten-v2.00"), noise),
	     "Unsupported NIST SPHERE format: its samples are shorten-compressed.\n"},
	    {"wavpack", nist_file(nist_pcm_fields(2048, 2, 2, false, 16000, "pcm,embedded-wavpack-v4.31"), noise),
	     "Unsupported NIST SPHERE format: its samples are wavpack-compressed.\n"},
	    {"another coding", nist_file(nist_pcm_fields(4096, 2, 1, false, 16000, "gsm"), noise),
	     "Unsupported NIST SPHERE format: only PCM, float, A-law and mu-law samples.\n"},
	    {"five bytes a sample", nist_file(nist_pcm_fields(1000, 5, 1, false, 16000), noise),
	     "Unsupported NIST SPHERE sample size.\n"},
	    {"no end_head", "NIST_1A\n   1024\n" + nist_pcm_fields(4096, 2, 1, false, 16000) + noise,
	     "NIST SPHERE file has no format chunk before its samples.\n"},
	    {"a header of 1 MiB", nist_file(nist_pcm_fields(4096, 2, 1, false, 16000), noise, 1048576),
	     "NIST SPHERE file has no format chunk before its samples.\n"},
	};
	for (const auto &c : cases) {
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string(c.name) + " from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
			EXPECT_EQ(run.err, c.line);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.out, "");
		}
	}
}

} // namespace
