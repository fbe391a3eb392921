// SPDX-License-Identifier: ISC
// Containers as ffmpeg and sox write them, for the tests of each container:
// a file written once to a file, its sizes stated, and once to a pipe,
// where the writer cannot go back to fill them in; what its header says of
// the sound data (where the samples start, the size field as it stands and
// the bytes of samples it counts), for AIFF, AIFF-C, CAF, Wave64, AU and
// RIFX; and the two checks that the containers' tables run: every channel
// decodes in its place, at its level, to the input's length, from a file
// and from a pipe; and bytes behind the sound data that a file states the
// size of are not encoded. Header-only.
#ifndef TESTS_SUPPORT_CONTAINER_FILES_H
#define TESTS_SUPPORT_CONTAINER_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "tones.h"
#include "wave64.h"
#include "wav.h"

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

inline const Maker ffmpeg = Maker::Ffmpeg, sox = Maker::Sox;
inline const PipedSize unknown = PipedSize::Unknown, beyond = PipedSize::Beyond, no_pipe = PipedSize::None;

inline bool have_maker(Maker maker)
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
inline Written write_container(const ContainerCase &c, const vt::Planar &tones, const std::string &options = "")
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

inline SoundData sound_data(const std::string &f)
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
inline uint64_t unknown_size(const std::string &container)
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
inline std::string with_size_field(const std::string &file, const SoundData &data, uint64_t value)
{
	std::string out = file;
	out.replace(data.field_at, data.field_bytes,
	            data.little_endian ? le_bytes(value, data.field_bytes) : be_bytes(value, data.field_bytes));
	return out;
}

// Measured over the tables: correlations of 0.992 and more with the
// channel's own tone, 0.004 at most with another; levels within 1.3 %, but
// for the LFE of 5.1, which libvorbisenc codes coarsely: up to 1.20.

inline void PrintTo(const ContainerCase &c, std::ostream *os)
{
	*os << c.name;
}

// The check of a row of a containers' table: what the row's writer wrote,
// to a file and to a pipe, encodes each channel in its place, from a file
// and from a pipe.
inline void expect_each_channel_in_place(const ContainerCase &c)
{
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

inline void PrintTo(const TrailerCase &c, std::ostream *os)
{
	*os << c.name;
}

// `count` bytes of loud noise: were they taken as samples, the stream would
// be longer.
inline std::string noise_bytes(size_t count)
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
inline std::string with_chunk_behind(const std::string &file, const std::string &container, const std::string &body)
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

// The check of a row of a trailers' table: the samples encode and the bytes
// behind them do not, which they would with the size unknown.
inline void expect_bytes_behind_not_encoded(const TrailerCase &c)
{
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

#endif
