// SPDX-License-Identifier: ISC
// pcmpress and the containers besides RIFF WAV as ffmpeg and sox write
// them: AIFF, AIFF-C, CAF, Sony Wave64, Sun AU and RIFX, in their sample
// types, from mono to 5.1 and from 8 to 96 kHz. Each file is written once
// to a file, its sizes stated, and once to a pipe, where the writer cannot
// go back to fill them in; pcmpress reads both from a file and from a pipe,
// and every channel must decode in its place, at its level, to the input's
// length. Bytes behind the sound data that a file states the size of are
// not samples and must not be encoded. Files made here hold the sizes that
// say nothing: a Wave64 data chunk smaller than its own header, an AIFF
// SSND chunk of its fields alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "tones.h"
#include "sound_headers.h"
#include "wav.h"

namespace {

enum class Maker { Ffmpeg, Sox };

// What the header of the file written to a pipe says of the samples' size.
enum class PipedSize {
	Unknown, // the container's own value for "not known": the samples run to the end
	Beyond,  // sox's guess, far beyond the samples: the input ends first
	None,    // not written to a pipe; sox's Wave64 and CAF writers, which
	         // cannot seek back, write a second header behind the samples
	         // there, and the first states no room for them (CAF: data of 0
	         // samples; Wave64: a data chunk smaller than its own header)
};

struct ContainerCase {
	const char *name;   // the test's name
	Maker maker;
	const char *format; // ffmpeg's muxer (-f), or sox's file type (-t)
	const char *coding; // ffmpeg's encoder (-c:a), or sox's options for the samples
	int channels;
	long rate;
	PipedSize piped;
};

const Maker ffmpeg = Maker::Ffmpeg, sox = Maker::Sox;
const PipedSize unknown = PipedSize::Unknown, beyond = PipedSize::Beyond, no_pipe = PipedSize::None;

// ffmpeg's AIFF muxer writes AIFF-C for the codings that plain AIFF has not
// (sowt for little-endian, fl32, fl64, alaw, ulaw, and 'raw ' for unsigned
// bytes). Its CAF muxer names G.711 "alaw" and "ulaw", the rest "lpcm";
// its Wave64 and AU muxers take WAV's and AU's own codings. 3 channels go
// in as 3.0 and 6 as 5.1 (Wave64: channel masks 0x7 and 0x3F); AIFF, CAF
// and AU name no speakers that pcmpress reads, so it takes WAV's default
// order for their count.
const ContainerCase kContainerCases[] = {
    {"AiffS16Stereo44k", ffmpeg, "aiff", "pcm_s16be", 2, 44100, unknown},
    {"AiffS24Mono96k", ffmpeg, "aiff", "pcm_s24be", 1, 96000, unknown},
    {"AiffS32Six48k", ffmpeg, "aiff", "pcm_s32be", 6, 48000, unknown},
    {"AiffS8Mono8k", ffmpeg, "aiff", "pcm_s8", 1, 8000, unknown},
    {"AifcSowtThree32k", ffmpeg, "aiff", "pcm_s16le", 3, 32000, unknown},
    {"AifcF32Stereo22k", ffmpeg, "aiff", "pcm_f32be", 2, 22050, unknown},
    {"AifcF64Six44k", ffmpeg, "aiff", "pcm_f64be", 6, 44100, unknown},
    {"AifcAlawMono8k", ffmpeg, "aiff", "pcm_alaw", 1, 8000, unknown},
    {"AifcMulawStereo11k", ffmpeg, "aiff", "pcm_mulaw", 2, 11025, unknown},
    {"AifcRawU8Stereo16k", ffmpeg, "aiff", "pcm_u8", 2, 16000, unknown},
    {"CafS16BeStereo48k", ffmpeg, "caf", "pcm_s16be", 2, 48000, unknown},
    {"CafS16LeSix22k", ffmpeg, "caf", "pcm_s16le", 6, 22050, unknown},
    {"CafS24LeThree44k", ffmpeg, "caf", "pcm_s24le", 3, 44100, unknown},
    {"CafF32LeMono16k", ffmpeg, "caf", "pcm_f32le", 1, 16000, unknown},
    {"CafF64BeStereo96k", ffmpeg, "caf", "pcm_f64be", 2, 96000, unknown},
    {"CafAlawStereo8k", ffmpeg, "caf", "pcm_alaw", 2, 8000, unknown},
    {"CafMulawMono11k", ffmpeg, "caf", "pcm_mulaw", 1, 11025, unknown},
    {"Wave64S16Stereo44k", ffmpeg, "w64", "pcm_s16le", 2, 44100, unknown},
    {"Wave64S24Three48k", ffmpeg, "w64", "pcm_s24le", 3, 48000, unknown},
    {"Wave64F32Mono22k", ffmpeg, "w64", "pcm_f32le", 1, 22050, unknown},
    {"Wave64U8Stereo8k", ffmpeg, "w64", "pcm_u8", 2, 8000, unknown},
    {"Wave64S16Six32k", ffmpeg, "w64", "pcm_s16le", 6, 32000, unknown},
    {"AuS16Stereo44k", ffmpeg, "au", "pcm_s16be", 2, 44100, unknown},
    {"AuS24Mono48k", ffmpeg, "au", "pcm_s24be", 1, 48000, unknown},
    {"AuS32Three16k", ffmpeg, "au", "pcm_s32be", 3, 16000, unknown},
    {"AuS8Mono8k", ffmpeg, "au", "pcm_s8", 1, 8000, unknown},
    {"AuF32Six48k", ffmpeg, "au", "pcm_f32be", 6, 48000, unknown},
    {"AuF64Stereo22k", ffmpeg, "au", "pcm_f64be", 2, 22050, unknown},
    {"AuAlawMono8k", ffmpeg, "au", "pcm_alaw", 1, 8000, unknown},
    {"AuMulawFour11k", ffmpeg, "au", "pcm_mulaw", 4, 11025, unknown},
    {"SoxAiffS16Stereo48k", sox, "aiff", "-b 16 -e signed-integer", 2, 48000, beyond},
    {"SoxAifcS24Mono22k", sox, "aifc", "-b 24 -e signed-integer", 1, 22050, beyond},
    {"SoxAuS24Three16k", sox, "au", "-b 24 -e signed-integer", 3, 16000, unknown},
    {"SoxAuMulawMono8k", sox, "au", "-e mu-law", 1, 8000, unknown},
    {"SoxWave64S24Six44k", sox, "w64", "-b 24 -e signed-integer", 6, 44100, no_pipe},
    {"SoxCafS16Stereo32k", sox, "caf", "-b 16 -e signed-integer", 2, 32000, no_pipe},
    {"SoxCafF32Five48k", sox, "caf", "-b 32 -e floating-point", 5, 48000, no_pipe},
    {"SoxRifxS16Stereo44k", sox, "wav", "-B -b 16 -e signed-integer", 2, 44100, beyond},
    {"SoxRifxU8Stereo11k", sox, "wav", "-B -b 8 -e unsigned-integer", 2, 11025, beyond},
    {"SoxRifxF32Mono96k", sox, "wav", "-B -b 32 -e floating-point", 1, 96000, beyond},
    // 24 bits make sox write WAVE_FORMAT_EXTENSIBLE, its GUID's bytes as in
    // a little-endian file.
    {"SoxRifxS24Stereo96k", sox, "wav", "-B -b 24 -e signed-integer", 2, 96000, beyond},
};

bool have_maker(Maker maker)
{
	return maker == Maker::Ffmpeg ? vt::have_ffmpeg() : vt::have_sox();
}

// The file written to a file and, unless the row has none, to a pipe.
struct Written {
	std::string command; // the last one run, for the failure message
	int status = -1;     // of the writer, 0 when it succeeded
	std::string file, piped;
};

// Writes `tones` as the row says, in a directory of its own: in.raw, the
// file written to a file (file.out) and to a pipe (piped.out). `options` go
// to ffmpeg's file output alone. ffmpeg's output "pipe:1" is a pipe to
// ffmpeg whatever stdout is, so it never seeks; sox would seek in a
// redirected stdout, so its output goes through cat, and so does its input,
// lest it take the length from the input file's size.
Written write_container(const ContainerCase &c, const vt::Planar &tones, const std::string &options = "")
{
	Written written;
	std::string dir = vt::make_temp_dir();
	std::string cd = "cd '" + dir + "' && ";
	vt::write_file(dir + "/in.raw", vt::raw_f64(tones));
	if (c.maker == Maker::Ffmpeg) {
		std::string output = vt::format("-c:a %s -f %s", c.coding, c.format);
		written.command = cd + vt::format("ffmpeg -nostdin -v error -f f64le -ar %ld %s -i in.raw ", c.rate,
		                                  vt::ffmpeg_input_channels(c.channels).c_str()) +
		                  options + " " + output + " file.out";
		if (c.piped != PipedSize::None)
			written.command += " " + output + " pipe:1 >piped.out";
		written.status = std::system(written.command.c_str());
	} else {
		std::string input = vt::format("-t raw -r %ld -c %d -e floating-point -b 64 -L", c.rate, c.channels);
		std::string output = vt::format("%s -t %s", c.coding, c.format);
		written.command = cd + "sox -V1 -D " + input + " in.raw " + output + " file.out";
		written.status = std::system(written.command.c_str());
		if (written.status == 0 && c.piped != PipedSize::None) {
			written.command = cd + "cat in.raw | sox -V1 -D " + input + " - " + output + " - | cat >piped.out";
			written.status = std::system(written.command.c_str());
		}
	}
	written.file = vt::read_file(dir + "/file.out");
	if (c.piped != PipedSize::None)
		written.piped = vt::read_file(dir + "/piped.out");
	vt::remove_tree(dir);
	return written;
}

// What a file's header says of its samples: where they start, the size
// field as it stands, and the bytes of samples that it counts (AIFF's
// counts 8 bytes of fields and the offset too, CAF's 4 bytes of edit
// count, Wave64's its 24-byte chunk header).
struct SoundData {
	std::string container; // as pcmpress names it; empty when not one of these
	bool found = false;
	uint64_t field = 0, start = 0, stated = 0;
	size_t field_at = 0; // where the size field stands, in how many bytes
	int field_bytes = 0;
	bool little_endian = false;
};

SoundData sound_data(const std::string &f)
{
	SoundData d;
	if (f.size() < 24)
		return d;
	if (f.compare(0, 4, ".snd") == 0) {
		d.container = "AU";
		d.found = true;
		d.field = d.stated = be_at(f, 8, 4);
		d.start = be_at(f, 4, 4);
		d.field_at = 8;
		d.field_bytes = 4;
	} else if (f.compare(0, 4, "FORM") == 0) {
		d.container = f.compare(8, 4, "AIFC") == 0 ? "AIFF-C" : "AIFF";
		for (size_t at = 12; at + 16 <= f.size() && !d.found;) {
			uint64_t size = be_at(f, at + 4, 4), offset = be_at(f, at + 8, 4);
			if (f.compare(at, 4, "SSND") == 0) {
				d.found = true;
				d.field = size;
				d.start = at + 16 + offset;
				d.stated = size - 8 - offset;
				d.field_at = at + 4;
				d.field_bytes = 4;
			}
			at += 8 + size + (size & 1);
		}
	} else if (f.compare(0, 4, "caff") == 0) {
		d.container = "CAF";
		for (size_t at = 8; at + 12 <= f.size() && !d.found;) {
			uint64_t size = be_at(f, at + 4, 8);
			if (f.compare(at, 4, "data") == 0) {
				d.found = true;
				d.field = size;
				d.start = at + 16;
				d.stated = size - 4;
				d.field_at = at + 4;
				d.field_bytes = 8;
			}
			at += 12 + size;
		}
	} else if (f.compare(0, 16, kWave64Riff) == 0) {
		d.container = "Wave64";
		for (size_t at = 40; at + 24 <= f.size() && !d.found;) {
			uint64_t size = le_at(f, at + 16, 8);
			if (f.compare(at, 4, "data") == 0) {
				d.found = true;
				d.field = size;
				d.start = at + 24;
				d.stated = size - 24;
				d.field_at = at + 16;
				d.field_bytes = 8;
				d.little_endian = true;
			}
			if (size < 24)
				break;
			at += (size + 7) / 8 * 8;
		}
	} else if (f.compare(0, 4, "RIFX") == 0) {
		d.container = "RIFX";
		for (size_t at = 12; at + 8 <= f.size() && !d.found;) {
			uint64_t size = be_at(f, at + 4, 4);
			if (f.compare(at, 4, "data") == 0) {
				d.found = true;
				d.field = d.stated = size;
				d.start = at + 8;
				d.field_at = at + 4;
				d.field_bytes = 4;
			}
			at += 8 + size + (size & 1);
		}
	}
	return d;
}

// The size field of a container streamed through a pipe: AIFF's SSND 0,
// CAF's data -1, AU's 0xFFFFFFFF; ffmpeg's Wave64 data 2^63 - 1 (its file
// size is all ones); WAV's 0xFFFFFFFF, which no writer here puts in RIFX.
uint64_t unknown_size(const std::string &container)
{
	if (container == "AIFF" || container == "AIFF-C")
		return 0;
	if (container == "CAF")
		return UINT64_MAX;
	if (container == "AU")
		return 0xffffffff;
	if (container == "Wave64")
		return INT64_MAX;
	return 0xffffffff;
}

// `file` with the size field of its samples set to `value`.
std::string with_size_field(const std::string &file, const SoundData &data, uint64_t value)
{
	std::string out = file;
	out.replace(data.field_at, data.field_bytes,
	            data.little_endian ? le_bytes(value, data.field_bytes) : be_bytes(value, data.field_bytes));
	return out;
}

// Measured over the tables: correlations of 0.992 and more with the
// channel's own tone, 0.004 at most with another; levels within 1.3 %, but
// for the LFE of 5.1, which libvorbisenc codes coarsely: up to 1.20.

void PrintTo(const ContainerCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PcmpressContainers, EachChannelDecodesInItsPlace)
{
	const ContainerCase &c = GetParam();
	if (!have_maker(c.maker)) {
		GTEST_SKIP() << (c.maker == Maker::Ffmpeg ? "ffmpeg" : "sox")
		             << " is not installed (scripts/setup.sh installs it)";
	}
	const long frames = c.rate / 5; // 0.2 s: a whole number of each tone's periods
	vt::Planar tones = vt::channel_tones(c.channels, c.rate, frames);
	Written written = write_container(c, tones);
	ASSERT_EQ(written.status, 0) << written.command;

	struct Variant {
		const char *name;
		const std::string *bytes;
		bool piped;
	};
	std::vector<Variant> variants = {{"written to a file", &written.file, false}};
	if (c.piped != PipedSize::None)
		variants.push_back({"written to a pipe", &written.piped, true});
	for (const Variant &variant : variants) {
		SCOPED_TRACE(variant.name);
		const std::string &bytes = *variant.bytes;
		// The row tests what it says: sizes stated in the file, unknown or
		// beyond the end in the one from a pipe.
		SoundData data = sound_data(bytes);
		ASSERT_TRUE(data.found) << "no sound data in what " << (c.maker == Maker::Ffmpeg ? "ffmpeg" : "sox")
		                        << " wrote";
		ASSERT_LE(data.start, bytes.size());
		uint64_t present = bytes.size() - data.start;
		if (!variant.piped)
			EXPECT_EQ(data.stated, present) << "the file's size field is " << data.field;
		else if (c.piped == PipedSize::Unknown)
			EXPECT_EQ(data.field, unknown_size(data.container)) << data.container;
		else
			EXPECT_GT(data.stated, present) << "the piped file's size field is " << data.field;
		// ffmpeg's Wave64 "fmt " comes first and names the speakers of
		// 3.0 and 5.1, which pcmpress maps rather than taking the default.
		if (data.container == "Wave64" && c.maker == Maker::Ffmpeg && (c.channels == 3 || c.channels == 6)) {
			ASSERT_EQ(bytes.compare(40, 4, "fmt "), 0);
			EXPECT_EQ(le_at(bytes, 64, 2), 0xfffeu);
			EXPECT_EQ(le_at(bytes, 84, 4), c.channels == 3 ? 0x7u : 0x3fu) << "channel mask";
		}

		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
			for (const std::string &problem : vt::encoding_problems(bytes, feed, c.rate, tones))
				ADD_FAILURE() << problem;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainers, ::testing::ValuesIn(kContainerCases),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Chunks and bytes behind the sound data

enum class Trailer {
	Written,  // the writer put a chunk there itself
	Appended, // the test appends one (AU: bare bytes), the file's size grown to hold it
};

struct TrailerCase {
	const char *name;
	ContainerCase source; // written to a file only; its name is not used
	const char *options;  // more options for ffmpeg
	Trailer trailer;
};

// ffmpeg writes an AIFF file's ID3 tag as an "ID3 " chunk after SSND, once
// it knows the size of the samples (to a file, not to a pipe).
const TrailerCase kTrailerCases[] = {
    {"AiffId3Chunk", {"", ffmpeg, "aiff", "pcm_s16be", 2, 44100, no_pipe}, "-write_id3v2 1 -metadata title=tones",
     Trailer::Written},
    {"AifcId3Chunk", {"", ffmpeg, "aiff", "pcm_f32be", 6, 22050, no_pipe}, "-write_id3v2 1 -metadata title=tones",
     Trailer::Written},
    {"CafFreeChunk", {"", ffmpeg, "caf", "pcm_s24le", 3, 48000, no_pipe}, "", Trailer::Appended},
    {"Wave64JunkChunk", {"", ffmpeg, "w64", "pcm_s16le", 6, 32000, no_pipe}, "", Trailer::Appended},
    {"AuBytes", {"", ffmpeg, "au", "pcm_s16be", 2, 16000, no_pipe}, "", Trailer::Appended},
    // 2,205 bytes of samples: a pad byte, then the chunk.
    {"RifxJunkChunk", {"", sox, "wav", "-B -b 8 -e unsigned-integer", 1, 11025, no_pipe}, "", Trailer::Appended},
};

// `count` bytes of loud noise: were they taken as samples, the stream would
// be longer.
std::string noise_bytes(size_t count)
{
	std::string bytes;
	uint32_t state = 0x9e3779b9;
	for (size_t i = 0; i < count; i++) {
		state = state * 1664525 + 1013904223;
		bytes += (char)(state >> 24);
	}
	return bytes;
}

// `file` with a chunk of `body` after its samples, in its container's form,
// and the size of the whole file grown to hold it where the container
// states one. AU has no chunks: the bytes alone.
std::string with_chunk_behind(const std::string &file, const std::string &container, const std::string &body)
{
	std::string out = file;
	if (container == "AU") {
		out += body;
	} else if (container == "CAF") {
		out += "free" + be_bytes(body.size(), 8) + body;
	} else if (container == "Wave64") {
		const std::string junk = "junk" + kWave64GuidTail;
		out += junk + le_bytes(24 + body.size(), 8) + body;
		out.replace(16, 8, le_bytes(le_at(file, 16, 8) + 24 + body.size(), 8));
	} else if (container == "RIFX") {
		out += "junk" + be_bytes(body.size(), 4) + body;
		out.replace(4, 4, be_bytes(be_at(file, 4, 4) + 8 + body.size(), 4));
	}
	return out;
}

void PrintTo(const TrailerCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PcmpressTrailers, BytesBehindTheSoundDataAreNotEncoded)
{
	const TrailerCase &c = GetParam();
	if (!have_maker(c.source.maker)) {
		GTEST_SKIP() << (c.source.maker == Maker::Ffmpeg ? "ffmpeg" : "sox")
		             << " is not installed (scripts/setup.sh installs it)";
	}
	const long frames = c.source.rate / 5; // 0.2 s: a whole number of each tone's periods
	vt::Planar tones = vt::channel_tones(c.source.channels, c.source.rate, frames);
	Written written = write_container(c.source, tones, c.options);
	ASSERT_EQ(written.status, 0) << written.command;
	std::string file = written.file;
	SoundData data = sound_data(file);
	ASSERT_TRUE(data.found);
	if (c.trailer == Trailer::Appended)
		file = with_chunk_behind(file, data.container, noise_bytes(4096));
	// The file goes on behind the samples it states, by a chunk (AU: bytes).
	ASSERT_GT(file.size(), data.start + data.stated + 8) << "nothing behind the samples";
	if (c.trailer == Trailer::Written) {
		EXPECT_EQ(file.substr(data.start + data.stated, 4), "ID3 ");
	}

	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		// From a pipe the title behind the samples is named, not carried.
		const std::string notes =
		    feed == vt::Feed::Pipe && c.trailer == Trailer::Written
		        ? "Tags behind the samples were left out (TITLE): give pcmpress the file itself to keep them.\n"
		        : "";
		for (const std::string &problem : vt::encoding_problems(file, feed, c.source.rate, tones, notes))
			ADD_FAILURE() << problem;
	}

	// The check sees a fault: with its size unknown the same file decodes
	// longer, the bytes behind taken for samples.
	std::string unsized = with_size_field(file, data, unknown_size(data.container));
	vt::RunResult run = vt::run_tool("pcmpress", unsized, vt::library_leaks_allowed(vt::Feed::File));
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_GT(vt::vorbisfile_decode(run.out).pcm_total, frames) << "the bytes behind add no frames";
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTrailers, ::testing::ValuesIn(kTrailerCases),
                         [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sizes that say nothing, in files made here: a Wave64 data chunk smaller
// than its own 24-byte header runs to the end of the input, as one of all
// ones does; an AIFF SSND chunk that holds its offset and block size alone
// (what ffmpeg writes for an empty input, its "ID3 " chunk behind) holds
// no samples, and the chunk behind is not read as samples.

// A Wave64 file of 16-bit PCM: "fmt ", then "data" with `data_size` in its
// size field (which counts the chunk's 24-byte header) and `samples`.
std::string wave64_file(int channels, uint32_t rate, uint64_t data_size, const std::string &samples)
{
	std::string format = wav_format_body(1, channels, rate, channels * 2, 16);
	std::string fmt = "fmt " + kWave64GuidTail + le_bytes(24 + format.size(), 8) + format;
	std::string data = "data" + kWave64GuidTail + le_bytes(data_size, 8) + samples;
	std::string wave = "wave" + kWave64GuidTail;
	return kWave64Riff + le_bytes(16 + 8 + wave.size() + fmt.size() + data.size(), 8) + wave + fmt + data;
}

struct Wave64SizeCase {
	const char *name;
	uint64_t data_size;
};

// Sizes below 24, and all ones, the size of a Wave64 file that a writer
// streamed: each must encode the same samples, to the end.
const Wave64SizeCase kWave64SizeCases[] = {
    {"Zero", 0},
    {"One", 1},
    {"Sixteen", 16},
    {"TwentyThree", 23},
    {"AllOnes", UINT64_MAX},
};

void PrintTo(const Wave64SizeCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressWave64DataSize : public ::testing::TestWithParam<Wave64SizeCase> {};

TEST_P(PcmpressWave64DataSize, SaysNothingSoSamplesRunToTheEnd)
{
	const Wave64SizeCase &c = GetParam();
	const long rate = 44100;
	vt::Planar tones = vt::channel_tones(2, rate, rate / 5);
	const std::string samples = vt::s16_samples(tones, false);
	const std::string file = wave64_file(2, rate, c.data_size, samples);
	SoundData data = sound_data(file);
	ASSERT_TRUE(data.found);
	EXPECT_EQ(data.container, "Wave64");
	EXPECT_EQ(data.field, c.data_size);
	EXPECT_EQ(data.start + samples.size(), file.size());

	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		for (const std::string &problem : vt::encoding_problems(file, feed, rate, tones))
			ADD_FAILURE() << problem;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressWave64DataSize, ::testing::ValuesIn(kWave64SizeCases),
                         [](const ::testing::TestParamInfo<Wave64SizeCase> &info) { return std::string(info.param.name); });

// The table's check sees a fault: a size of 24, the header alone, states no
// samples, and none are encoded.
TEST(PcmpressWave64DataSize, OfTheHeaderAloneHoldsNoSamples)
{
	const long rate = 44100;
	const std::string samples = vt::s16_samples(vt::channel_tones(2, rate, rate / 5), false);
	vt::RunResult run = vt::run_tool("pcmpress", wave64_file(2, rate, 24, samples));
	EXPECT_EQ(run.err, "Done.\n");
	ASSERT_EQ(run.status, 0);
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	EXPECT_EQ(decoded.pcm_total, 0);
}

// An AIFF or AIFF-C file as ffmpeg writes one for an empty input: NAME,
// COMM of 0 frames, SSND of its 8 bytes of fields alone (offset and block
// size 0), then an "ID3 " chunk, here of 4,096 bytes: the tag's header and
// noise, which taken as samples would be 1,024 frames.
std::string aiff_without_frames(bool aifc, uint32_t ssnd_size)
{
	std::string comm = aiff_comm(2, 16, 44100, aifc ? "NONE" : "");
	comm.replace(2, 4, be_bytes(0, 4)); // numSampleFrames
	std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x1f\x76", 10) + noise_bytes(4096 - 10);
	std::string chunks = std::string("NAME") + be_bytes(2, 4) + "x" + std::string(1, '\0') + "COMM" +
	                     be_bytes(comm.size(), 4) + comm + "SSND" + be_bytes(ssnd_size, 4) + std::string(8, '\0') +
	                     "ID3 " + be_bytes(id3.size(), 4) + id3;
	if (aifc)
		chunks = "FVER" + be_bytes(4, 4) + be_bytes(0xa2805140, 4) + chunks;
	return "FORM" + be_bytes(4 + chunks.size(), 4) + (aifc ? "AIFC" : "AIFF") + chunks;
}

TEST(PcmpressAiffWithoutFrames, NothingIsEncodedAndTheChunkBehindIsNotRead)
{
	for (bool aifc : {false, true}) {
		const std::string file = aiff_without_frames(aifc, 8);
		SoundData data = sound_data(file);
		ASSERT_TRUE(data.found);
		EXPECT_EQ(data.container, aifc ? "AIFF-C" : "AIFF");
		EXPECT_EQ(data.stated, 0u);
		EXPECT_EQ(file.substr(data.start, 4), "ID3 ");
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string(aifc ? "AIFF-C" : "AIFF") + " from a " + vt::feed_name(feed));
			vt::RunResult run = vt::run_tool("pcmpress", file, vt::library_leaks_allowed(feed));
			EXPECT_EQ(run.err, "Done.\n");
			ASSERT_EQ(run.status, 0);
			vt::Decoded decoded = vt::vorbisfile_decode(run.out);
			ASSERT_EQ(decoded.open_result, 0);
			EXPECT_EQ(decoded.channels, 2);
			EXPECT_EQ(decoded.pcm_total, 0);
		}
		// The check sees a fault: with its size unknown (0) the chunk
		// behind is read as samples.
		vt::RunResult unsized = vt::run_tool("pcmpress", aiff_without_frames(aifc, 0));
		ASSERT_EQ(unsized.status, 0) << unsized.err;
		// The chunk's header and body, 4 bytes a frame.
		EXPECT_EQ(vt::vorbisfile_decode(unsized.out).pcm_total, (int64_t)(8 + 4096) / 4);
	}
}

} // namespace
