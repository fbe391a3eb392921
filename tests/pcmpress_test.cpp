// SPDX-License-Identifier: ISC
// pcmpress run as a process, from a regular file and from a pipe: where the
// header search, or the walk over a WAV file's chunks, leaves standard
// input, the inputs it refuses, the shape of the Ogg stream it writes, how
// sample bytes become audio, the serial number, and the failures of its
// standard streams.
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

// pcmpress's output: its pages, and the packets that end on each.
struct Stream {
	std::vector<vt::Page> pages;
	std::vector<std::vector<std::string>> packets;
};

// Every normal run: "Done.\n" and status 0, and standard output nothing
// but whole Ogg pages with valid checksums, one right after the other.
Stream expect_normal_run(const vt::RunResult &run)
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

// pcmpress's input format: 16-bit stereo at 44,100 Hz.
std::string input_header(size_t data_bytes, const std::string &between = "")
{
	return wav_header((uint32_t)data_bytes, 2, kRate, between);
}

void put16(std::string &bytes, unsigned value)
{
	bytes += le_bytes(value, 2);
}

void put32(std::string &bytes, unsigned long value)
{
	bytes += le_bytes(value, 4);
}

// ---------------------------------------------------------------------------
// Header search: any input but a RIFF WAVE file

// Bare tones with the bytes of frame `frame`, channel `channel` replaced by
// the sample 0x6164: the bytes 0x64 0x61, "da", at offset 4 * frame + 2 * channel.
std::string tones_with_da(size_t frames, size_t frame, int channel)
{
	std::vector<int16_t> samples = stereo_tones(frames);
	samples[2 * frame + channel] = 0x6164;
	return pcm_bytes(samples);
}

// A WAV header turned into a big-endian RIFX file of another form ("AVI "
// for "WAVE"), which is not walked (a little-endian RIFF of another form is
// refused): only the search applies to it.
std::string other_form(std::string header)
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

// The bytes from the case's first sample on.
std::string samples_of(const SearchCase &c)
{
	return c.input.size() > c.start ? c.input.substr(c.start) : "";
}

// pcmpress on the case's input, fed from `feed`: a normal run whose stream
// decodes to as many frames as the samples hold. The stream goes to `stream`.
vt::Decoded encode_case(const SearchCase &c, vt::Feed feed, std::string &stream)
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
// A RIFF WAVE file: its chunks are walked up to "data"

// A RIFF file: `magic` ("RIFF" or "RF64"), the 32-bit size field, the form
// type "WAVE", then `chunks` as they are.
std::string riff_wave(const char *magic, unsigned long size, const std::string &chunks)
{
	std::string bytes = magic;
	put32(bytes, size);
	return bytes + "WAVE" + chunks;
}

// "fmt " for 16-bit stereo at 44,100 Hz, plain (16 bytes) or as
// WAVE_FORMAT_EXTENSIBLE (40 bytes: the extension names the PCM subformat).
std::string fmt_chunk(bool extensible)
{
	std::string format;
	put16(format, extensible ? 0xfffe : 1);
	put16(format, 2);
	put32(format, kRate);
	put32(format, kRate * 4);
	put16(format, 4);
	put16(format, 16);
	if (extensible) {
		put16(format, 22);  // extension size
		put16(format, 16);  // valid bits per sample
		put32(format, 3);   // channel mask: front left, front right
		put32(format, 1);   // subformat GUID 00000001-0000-0010-8000-00aa00389b71: PCM
		put16(format, 0);
		put16(format, 0x10);
		format += std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
	}
	return riff_chunk("fmt ", format);
}

// The header of the "data" chunk, with the size field given.
std::string data_header(unsigned long size)
{
	std::string bytes = "data";
	put32(bytes, size);
	return bytes;
}

// RF64's "ds64" chunk: 64-bit RIFF and data sizes and sample count, and an
// empty table of other chunk sizes.
std::string ds64_chunk(uint64_t riff_size, uint64_t data_size, uint64_t frames)
{
	std::string body;
	for (uint64_t value : {riff_size, data_size, frames}) {
		put32(body, (unsigned long)(value & 0xffffffff));
		put32(body, (unsigned long)(value >> 32));
	}
	put32(body, 0);
	return riff_chunk("ds64", body);
}

// Every packet of a stream pcmpress wrote, in order: two runs that encoded
// the same samples agree in all of them; only the serial number differs.
std::vector<std::string> packets_of(const std::string &stream)
{
	std::vector<std::string> packets;
	for (const std::vector<std::string> &ended : vt::packets_by_page(stream, vt::parse_pages(stream)))
		packets.insert(packets.end(), ended.begin(), ended.end());
	return packets;
}

std::vector<SearchCase> wave_cases()
{
	const size_t frames = 22050;
	const std::string audio = pcm_bytes(stereo_tones(frames));
	const std::string fmt = fmt_chunk(false);
	std::vector<SearchCase> cases;

	// Both ways reach offset 44 on the common header: the walk as a WAVE
	// file, and the search on the same bytes as another RIFF form.
	cases.push_back({"common 44-byte header", input_header(audio.size()) + audio, 44});
	cases.push_back({"common 44-byte header as another RIFF form: the search",
	                 other_form(input_header(audio.size())) + audio, 44});

	// WAVE_FORMAT_EXTENSIBLE: "data" at 60, one past the search.
	std::string extensible = riff_wave("RIFF", 60 + audio.size(), fmt_chunk(true) + data_header(audio.size()));
	cases.push_back({"extensible format chunk, data at 60", extensible + audio, 68});

	// "fact" 4 bytes (36 to 47), "LIST" 27 bytes (48 to 82) and its pad byte
	// at 83, "data" at 84. A walk that missed the pad byte would take
	// "\0dat" for an identifier and a size past the end of the input.
	std::string fact;
	put32(fact, frames);
	std::string list = riff_chunk("LIST", "INFO" + riff_chunk("INAM", "fifteen letters"));
	std::string padded = riff_wave("RIFF", 84 + audio.size(),
	                               fmt + riff_chunk("fact", fact) + list + '\0' + data_header(audio.size()));
	cases.push_back({"fact and an odd-sized LIST with its pad byte, data at 84", padded + audio, 92});

	// RF64: the 32-bit sizes read 0xFFFFFFFF, the real ones stand in ds64.
	std::string rf64 = riff_wave("RF64", 0xffffffff,
	                             ds64_chunk(72 + audio.size(), audio.size(), frames) + fmt + data_header(0xffffffff));
	cases.push_back({"RF64 with ds64, data size 0xFFFFFFFF, data at 72", rf64 + audio, 80});

	// A RIFF size of 0x16164 (36 + 90,432 bytes of samples) reads "da" at
	// offset 4, where the search would start encoding at 12.
	const std::string da_audio = pcm_bytes(stereo_tones(22608));
	std::string da_size = riff_wave("RIFF", 0x16164, fmt + data_header(da_audio.size()));
	cases.push_back({"RIFF size field whose low bytes read da", da_size + da_audio, 44});
	// A chunk of 0x6164 bytes, its size at offset 40: skipped in several reads.
	std::string junk = riff_wave("RIFF", 0, fmt + riff_chunk("JUNK", std::string(0x6164, 'd')) + data_header(audio.size()));
	cases.push_back({"JUNK chunk of 0x6164 bytes, its size reading da at 40", junk + audio, 44 + 0x6164 + 8});
	cases.push_back({"empty chunk before data",
	                 riff_wave("RIFF", 0, fmt + riff_chunk("JUNK", "") + data_header(audio.size())) + audio, 52});
	// A WAV written to a pipe does not know its length: the size fields say 0.
	cases.push_back({"data size 0, as streamed", riff_wave("RIFF", 0, fmt + data_header(0)) + audio, 44});

	// No audio: the input ends before the samples, which an empty input
	// also does.
	std::string header = input_header(audio.size());
	cases.push_back({"RIFF header cut short after 10 bytes", header.substr(0, 10), 10});
	cases.push_back({"cut inside the fmt chunk header", header.substr(0, 18), 18});
	cases.push_back({"cut inside the fmt chunk body", header.substr(0, 30), 30});
	cases.push_back({"cut inside the data chunk header", header.substr(0, 40), 40});
	std::string no_data = riff_wave("RIFF", 0, fmt + list + '\0');
	cases.push_back({"no data chunk", no_data, no_data.size()});
	std::string past_end = riff_wave("RIFF", 0, fmt + riff_chunk("JUNK", "") + "JUNK\xff\xff\xff\xff" + audio);
	cases.push_back({"chunk size 0xFFFFFFFF past the end of the input", past_end, past_end.size()});

	// Bare PCM keeps the search, right from the first bytes.
	cases.push_back({"bare PCM, da as the first sample", tones_with_da(frames, 0, 0), 8});
	cases.push_back({"bare PCM, da as the second sample", tones_with_da(frames, 0, 1), 10});
	cases.push_back({"RIFF of another form, da at 4",
	                 other_form("RIFFda" + std::string("\0\0WAVE", 6)) + audio, 12});
	return cases;
}

// Encoding starts at the first sample of the "data" chunk: the stream is
// packet for packet the one written for the same samples behind 60 zero
// bytes, which the search skips whole, but for the comment header of a file
// whose INFO list names a title, which carries it. No audio encodes as
// empty input does.
TEST(PcmpressWaveChunks, EncodesFromTheFirstSampleOfTheDataChunk)
{
	const std::string title = "TITLE=fifteen letters";
	const std::set<std::string> titled_rows = {"fact and an odd-sized LIST with its pad byte, data at 84",
	                                           "no data chunk"};
	for (const SearchCase &c : wave_cases()) {
		vt::RunResult reference = vt::run_tool("pcmpress", std::string(60, '\0') + samples_of(c));
		bool titled = titled_rows.count(c.name) != 0;
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			std::string stream;
			encode_case(c, feed, stream);
			std::vector<std::string> got = packets_of(stream), expected = packets_of(reference.out);
			ASSERT_GE(got.size(), 3u);
			ASSERT_GE(expected.size(), 3u);
			EXPECT_EQ(got[1].find(title) != std::string::npos, titled) << "the INFO title in the comment header";
			if (titled)
				got[1] = expected[1];
			EXPECT_TRUE(got == expected) << "not the stream of the samples from offset " << c.start;
		}
	}
}

// Chunks after the samples (LIST, "id3 ") are not audio: the data chunk's
// size ends the samples, unless it is 0 or 0xFFFFFFFF as in a WAV written
// to a pipe (for RF64: unless ds64 says so). The stream must be packet for
// packet the one of the same file cut where the samples end.
struct TrailerCase {
	const char *name;
	std::string input;
	size_t samples_end; // where the encoded samples end
	long frames;
};

std::vector<TrailerCase> trailer_cases()
{
	const size_t frames = 22050;
	const std::string audio = pcm_bytes(stereo_tones(frames));
	const std::string list = riff_chunk("LIST", "INFO" + riff_chunk("ISFT", std::string("Lavf59.27.100\0", 14)));
	const std::string id3 = riff_chunk("id3 ", "ID3" + std::string(400, '\x55'));
	std::vector<TrailerCase> cases;
	std::string wav = input_header(audio.size()) + audio;
	cases.push_back({"16-bit stereo, LIST after data", wav + list, wav.size(), (long)frames});
	cases.push_back({"16-bit stereo, LIST and id3 after data", wav + list + id3, wav.size(), (long)frames});
	// 24-bit mono at 48 kHz: 3-byte frames.
	std::string mono24;
	for (size_t i = 0; i < 30000; i++)
		mono24 += le_bytes((uint64_t)(int64_t)std::lround(3e6 * std::sin(2 * kPi * 440 * i / 48000.0)), 3);
	std::string wav24 = riff_wave("RIFF", 0, riff_chunk("fmt ", wav_format_body(1, 1, 48000, 3, 24)) +
	                                             data_header(mono24.size())) + mono24;
	cases.push_back({"24-bit mono, LIST after data", wav24 + list, wav24.size(), 30000});
	// A data size of 10 frames and 3 bytes: the partial frame is dropped.
	std::string odd = riff_wave("RIFF", 0, riff_chunk("fmt ", wav_format_body(1, 1, 48000, 3, 24)) + data_header(33)) +
	                  mono24.substr(0, 33);
	cases.push_back({"24-bit mono, data of 11 bytes and a pad byte, then LIST", odd + '\0' + list, odd.size(), 11});
	std::string rf64 = riff_wave("RF64", 0xffffffff,
	                             ds64_chunk(72 + audio.size(), audio.size(), frames) + fmt_chunk(false) +
	                                 data_header(0xffffffff)) + audio;
	cases.push_back({"RF64, the data size in ds64, LIST after data", rf64 + list, rf64.size(), (long)frames});
	// The input ends before the data chunk does.
	std::string longer = input_header(audio.size() * 2) + audio;
	cases.push_back({"data size beyond the end of the input", longer, longer.size(), (long)frames});
	// Streamed: no size known, so the trailer is taken for samples.
	std::string streamed = riff_wave("RIFF", 0, fmt_chunk(false) + data_header(0)) + audio + list;
	cases.push_back({"data size 0: the samples run to the end", streamed, streamed.size(),
	                 (long)(audio.size() + list.size()) / 4});
	std::string unknown = riff_wave("RIFF", 0, fmt_chunk(false) + data_header(0xffffffff)) + audio + list;
	cases.push_back({"data size 0xFFFFFFFF: the samples run to the end", unknown, unknown.size(),
	                 (long)(audio.size() + list.size()) / 4});
	// No "fmt " before "data": the input is taken as it always was.
	std::string no_format = riff_wave("RIFF", 0, data_header(audio.size())) + audio + list;
	cases.push_back({"no fmt: the samples run to the end", no_format, no_format.size(),
	                 (long)(audio.size() + list.size()) / 4});
	return cases;
}

TEST(PcmpressWaveChunks, ChunksAfterTheDataAreNotEncoded)
{
	for (const TrailerCase &c : trailer_cases()) {
		vt::RunResult reference = vt::run_tool("pcmpress", c.input.substr(0, c.samples_end));
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
			expect_normal_run(run);
			vt::Decoded decoded = vt::vorbisfile_decode(run.out);
			ASSERT_EQ(decoded.open_result, 0);
			EXPECT_EQ(decoded.pcm_total, c.frames);
			EXPECT_TRUE(packets_of(run.out) == packets_of(reference.out))
			    << "not the stream of the samples up to offset " << c.samples_end;
		}
	}
}

// ---------------------------------------------------------------------------
// Formats pcmpress cannot encode: one line on standard error, status 1,
// nothing on standard output.

struct RefusalCase {
	const char *name;
	std::string format; // the fmt chunk's body
	const char *message;
};

std::vector<RefusalCase> refusal_cases()
{
	const char *format = "Unsupported WAV format: only PCM, float, A-law and mu-law samples.\n";
	const char *size = "Unsupported WAV sample size.\n";
	const char *empty = "WAV format has 0 channels or a sampling rate of 0.\n";
	const char *many = "WAV format has more channels than Vorbis can carry.\n";
	const char *align = "WAV block alignment does not match the channels and sample size.\n";
	const char *setup = "Vorbis encoder could not be set up for this channel count and sampling rate.\n";
	return {
	    {"MS ADPCM", wav_format_body(2, 2, 44100, 2048, 4) + le_bytes(32, 2) + std::string(32, '\0'), format},
	    {"IMA ADPCM", wav_format_body(0x11, 1, 22050, 512, 4) + le_bytes(2, 2) + le_bytes(1017, 2), format},
	    {"GSM 6.10", wav_format_body(0x31, 1, 8000, 65, 0) + le_bytes(2, 2) + le_bytes(320, 2), format},
	    {"MPEG layer 3", wav_format_body(0x55, 2, 44100, 1, 0) + le_bytes(12, 2) + std::string(12, '\1'), format},
	    {"extensible MS ADPCM", wav_format_body(0xfffe, 2, 44100, 4, 16, 2), format},
	    {"fmt of 14 bytes", wav_format_body(1, 2, 44100, 4, 16).substr(0, 14), format},
	    {"24-bit float", wav_format_body(3, 2, 44100, 6, 24), size},
	    {"16-bit mu-law", wav_format_body(7, 1, 8000, 2, 16), size},
	    {"0 channels", wav_format_body(1, 0, 44100, 0, 16), empty},
	    {"sampling rate 0", wav_format_body(1, 2, 0, 4, 16), empty},
	    {"256 channels", wav_format_body(1, 256, 44100, 512, 16), many},
	    {"block alignment 3 for 16-bit stereo", wav_format_body(1, 2, 44100, 3, 16), align},
	    {"block alignment 6 for 16-bit stereo", wav_format_body(1, 2, 44100, 6, 16), align},
	    {"384 kHz, which libvorbisenc refuses", wav_format_body(1, 2, 384000, 4, 16), setup},
	    {"4 GHz", wav_format_body(3, 1, 0xfffffff0ul, 4, 32), setup},
	};
}

TEST(PcmpressRefusal, FormatsItCannotEncodeEndWithTheirMessage)
{
	const std::string audio = pcm_bytes(stereo_tones(8000));
	for (const RefusalCase &c : refusal_cases()) {
		std::string input = riff_wave("RIFF", 0, riff_chunk("fmt ", c.format) + data_header(audio.size())) + audio;
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", input, options);
			EXPECT_EQ(run.err, c.message);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.signal, 0);
			EXPECT_EQ(run.out.size(), 0u);
		}
	}
}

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

// MPEG-1 layer III frame headers, 128 kbit/s, no CRC: at 44,100 Hz the
// frame is 417 bytes, 418 with the padding bit; the same at 48,000 Hz
// belongs to another stream.
const std::string kMpeg44k = "\xff\xfb\x90\x64";
const std::string kMpeg44kPadded = "\xff\xfb\x92\x64";
const std::string kMpeg48k = "\xff\xfb\x94\x64";

// `bytes` with `part` written over them at `at`.
std::string overwritten(std::string bytes, size_t at, const std::string &part)
{
	bytes.replace(at, part.size(), part);
	return bytes;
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
