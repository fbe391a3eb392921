// SPDX-License-Identifier: ISC
// pcmpress run as a process on inputs whose samples start where a header
// or the search leaves them, for the tests of the containers and of bare
// samples: a normal run's checks (whole pages, "Done.", status 0) and the
// packets of a stream, which two runs on the same samples agree in; a case
// of an input and the offset of its first sample, encoded from a file or a
// pipe; and the bytes such inputs are made of (WAV's header of 16-bit
// stereo, "da" planted in bare tones, a RIFX of another form, MPEG frame
// headers). Header-only.
#ifndef TESTS_SUPPORT_PCMPRESS_RUNS_H
#define TESTS_SUPPORT_PCMPRESS_RUNS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "fixtures.h"
#include "helpers.h"
#include "run.h"
#include "wav.h"

// pcmpress's output: its pages, and the packets that end on each.
struct Stream {
	std::vector<vt::Page> pages;
	std::vector<std::vector<std::string>> packets;
};

// Every normal run: "Done.\n" and status 0, and standard output nothing
// but whole Ogg pages with valid checksums, one right after the other.
inline Stream expect_normal_run(const vt::RunResult &run)
{
	EXPECT_EQ(run.err, "Done.\n");
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.signal, 0);
	Stream stream;
	stream.pages = vt::parse_pages(run.out);
	size_t end = 0;
	for (const vt::Page &page : stream.pages) {
		EXPECT_EQ(page.offset, end) << "bytes that are no page before offset " << page.offset;
		EXPECT_TRUE(vt::page_crc_ok(run.out, page)) << "page at offset " << page.offset;
		end = page.end();
	}
	EXPECT_EQ(end, run.out.size()) << "standard output does not end with a whole page";
	stream.packets = vt::packets_by_page(run.out, stream.pages);
	return stream;
}

// Every packet of a stream pcmpress wrote, in order: two runs that encoded
// the same samples agree in all of them; only the serial number differs.
inline std::vector<std::string> packets_of(const std::string &stream)
{
	std::vector<std::string> packets;
	for (const std::vector<std::string> &ended : vt::packets_by_page(stream, vt::parse_pages(stream)))
		packets.insert(packets.end(), ended.begin(), ended.end());
	return packets;
}

// pcmpress's bare input format: 16-bit stereo at 44,100 Hz, and WAV's
// header of it.
inline const int kBareRate = 44100;

inline std::string input_header(size_t data_bytes, const std::string &between = "")
{
	return wav_header((uint32_t)data_bytes, 2, kBareRate, between);
}

// Bare tones with the bytes of frame `frame`, channel `channel` replaced by
// the sample 0x6164: the bytes 0x64 0x61, "da", at offset 4 * frame + 2 * channel.
inline std::string tones_with_da(size_t frames, size_t frame, int channel)
{
	std::vector<int16_t> samples = vt::stereo_tones(frames);
	samples[2 * frame + channel] = 0x6164;
	return vt::pcm_bytes(samples);
}

// A WAV header turned into a big-endian RIFX file of another form ("AVI "
// for "WAVE"), which is not walked (a little-endian RIFF of another form is
// refused): only the search applies to it.
inline std::string other_form(std::string header)
{
	header.replace(0, 4, "RIFX");
	header.replace(8, 4, "AVI ");
	return header;
}

struct SearchCase {
	const char *name;
	std::string input;
	size_t start; // offset of the first byte that must be encoded
};

// The bytes from the case's first sample on.
inline std::string samples_of(const SearchCase &c)
{
	return c.input.size() > c.start ? c.input.substr(c.start) : "";
}

// pcmpress on the case's input, fed from `feed`: a normal run whose stream
// decodes to as many frames as the samples hold. The stream goes to `stream`.
inline vt::Decoded encode_case(const SearchCase &c, vt::Feed feed, std::string &stream)
{
	vt::RunOptions options;
	options.feed = feed;
	vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
	expect_normal_run(run);
	stream = run.out;
	vt::Decoded decoded = vt::vorbisfile_decode(run.out);
	EXPECT_EQ(decoded.open_result, 0);
	EXPECT_EQ(decoded.pcm_total, (int64_t)(samples_of(c).size() / 4));
	return decoded;
}


// MPEG-1 layer III frame headers, 128 kbit/s, no CRC: at 44,100 Hz the
// frame is 417 bytes, 418 with the padding bit; the same at 48,000 Hz
// belongs to another stream.
inline const std::string kMpeg44k = "\xff\xfb\x90\x64";
inline const std::string kMpeg44kPadded = "\xff\xfb\x92\x64";
inline const std::string kMpeg48k = "\xff\xfb\x94\x64";

// `bytes` with `part` written over them at `at`.
inline std::string overwritten(std::string bytes, size_t at, const std::string &part)
{
	bytes.replace(at, part.size(), part);
	return bytes;
}

#endif
