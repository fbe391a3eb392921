// SPDX-License-Identifier: ISC
// Every sample format of the tools is little-endian, whatever the host's
// byte order, but for the big-endian ones pcmpress also reads (AIFF, CAF,
// AU, RIFX). On a little-endian host the little-endian tests pass
// trivially, on a big-endian one (s390x under make check-cross) the
// big-endian one does; each fails on the other if its tool misses a swap.
// The fixtures are chosen so that a swapped sample differs from the right
// one (no sample with equal bytes dominates), which each test checks first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The bytes with every 16-bit pair swapped.
std::string swapped_pairs(std::string bytes)
{
	for (size_t i = 0; i + 1 < bytes.size(); i += 2)
		std::swap(bytes[i], bytes[i + 1]);
	return bytes;
}

// A stereo stream of noise, whose samples have unlike bytes.
const std::string &noise_stream()
{
	static const std::string bytes = [] {
		vt::LinkPlan link = vt::link_plan(2, 44100, 22050, vt::Signal::Noise);
		link.quality = 0.1f;
		return vt::encode_link(link);
	}();
	return bytes;
}

TEST(ByteOrder, PcmtapWritesLittleEndianSamples)
{
	vt::Reference reference = vt::reference_decode(noise_stream());
	ASSERT_NE(swapped_pairs(reference.pcm), reference.pcm);
	// The reference puts the low byte first by arithmetic, not by the
	// host's memory order; its samples are the rule applied to the floats
	// this host's libvorbis decodes.
	vt::RunResult result = vt::run_tool("pcmtap", noise_stream());
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(result.out == reference.pcm) << "pcmtap's samples are not little-endian";
}

TEST(ByteOrder, EasytapWritesLittleEndianSamples)
{
	vt::Reference reference = vt::reference_decode(noise_stream());
	ASSERT_EQ(reference.floats.size(), 1u);
	const std::vector<float> &floats = reference.floats[0];
	vt::RunResult result = vt::run_tool("easytap", noise_stream());
	EXPECT_EQ(result.status, 0);
	ASSERT_EQ(result.out.size(), floats.size() * 2);
	// libvorbisfile scales by 32768 and rounds, but how it rounds depends
	// on how the library was built for the host (an x87 or SSE conversion,
	// or adding one half and truncating): within 1 of the product on every
	// host. A sample read in the wrong byte order misses by far more.
	std::vector<int16_t> samples = vt::pcm_samples(result.out);
	std::vector<int16_t> swapped = vt::pcm_samples(swapped_pairs(result.out));
	size_t off = 0, off_if_swapped = 0;
	for (size_t i = 0; i < floats.size(); i++) {
		double exact = std::fmax(-32768.0, std::fmin(32767.0, floats[i] * 32768.0));
		off += std::fabs(samples[i] - exact) > 1.0;
		off_if_swapped += std::fabs(swapped[i] - exact) > 1.0;
	}
	EXPECT_EQ(off, 0u) << "easytap's samples are not little-endian";
	EXPECT_GT(off_if_swapped, floats.size() / 2) << "the fixture cannot show the byte order";
}

// A stereo 44.1 kHz signal from integers alone, the same on every host:
// a ramp on the left, pseudo-random values on the right.
std::vector<int16_t> integer_signal(long frames)
{
	std::vector<int16_t> samples;
	uint32_t state = 12345;
	for (long i = 0; i < frames; i++) {
		samples.push_back((int16_t)(i % 200 * 300 - 30000));
		state = state * 1103515245u + 12345u;
		samples.push_back((int16_t)((state >> 16 & 0x3fff) - 8192));
	}
	return samples;
}

// The stream this host's libvorbisenc makes of `planar` (Vorbis channel
// order) with pcmpress's settings (VBR quality 0.1, the comment
// ENCODER=pcmpress). The fixture builder feeds the encoder as many frames
// at a time as pcmpress's 4,096-byte reads hold of `frame_bytes`, and drains
// it after each: libvorbisenc's block decisions follow what it has been
// given so far.
std::string encode_like_pcmpress(const std::vector<std::vector<float>> &planar, long rate, size_t frame_bytes,
                                 uint32_t serial)
{
	vt::LinkPlan link = vt::link_plan((int)planar.size(), rate, (long)planar[0].size());
	link.quality = 0.1f;
	link.serial = serial;
	link.comments = {"ENCODER=pcmpress"};
	link.samples = planar;
	link.frames_per_write = (long)(4096 / frame_bytes);
	return vt::encode_link(link);
}

// 16-bit stereo samples, each over 32,768.
std::string encode_like_pcmpress(const std::vector<int16_t> &samples, uint32_t serial)
{
	std::vector<std::vector<float>> planar(2);
	for (size_t i = 0; i + 1 < samples.size(); i += 2) {
		planar[0].push_back((float)samples[i] * 0x1p-15f);
		planar[1].push_back((float)samples[i + 1] * 0x1p-15f);
	}
	return encode_like_pcmpress(planar, 44100, 4, serial);
}

// pcmpress's stream of `input`, with the serial number set to `serial`.
std::string pcmpress_stream(const std::string &input, uint32_t serial, const vt::RunOptions &options = {})
{
	vt::RunResult result = vt::run_tool("pcmpress", input, options);
	EXPECT_EQ(result.status, 0);
	std::string stream = result.out;
	for (const vt::Page &page : vt::parse_pages(stream))
		vt::set_page_serial(stream, page, serial);
	return stream;
}

// libvorbisenc's float arithmetic differs between architectures (x87 on
// i386, fused multiply-adds where the compiler contracts them), so the same
// samples make different Ogg bytes on different hosts; the reference is this
// host's encoding. The serial number comes from the clock and is set to the
// reference's before comparing.
TEST(ByteOrder, PcmpressReadsLittleEndianSamples)
{
	const uint32_t serial = 0x5eed;
	std::vector<int16_t> samples = integer_signal(22050);
	std::string wav = vt::wav_file(samples, 2, 44100);
	std::string expected = encode_like_pcmpress(samples, serial);

	EXPECT_TRUE(pcmpress_stream(wav, serial) == expected) << "pcmpress read the samples in another byte order";

	std::vector<int16_t> swapped = vt::pcm_samples(swapped_pairs(vt::pcm_bytes(samples)));
	EXPECT_NE(encode_like_pcmpress(swapped, serial), expected) << "the signal cannot show the byte order";
}

// The WAV sample types of more than one byte, each stored little-endian,
// and a 6-channel file whose channels pcmpress puts in Vorbis order.
struct WideType {
	const char *name;
	unsigned tag; // 1 integer PCM, 3 float
	int bytes;    // per sample
	int channels;
	long rate;
};

const WideType kWideTypes[] = {
    {"24-bit stereo", 1, 3, 2, 44100},
    {"32-bit mono", 1, 4, 1, 48000},
    {"32-bit float stereo", 3, 4, 2, 44100},
    {"64-bit float mono", 3, 8, 1, 22050},
    {"16-bit 5.1", 1, 2, 6, 48000},
};

// The value a sample stands for, from the integer `draw` (pseudo-random, 32
// bits), and its bytes: an integer sample in the type's range, or a float
// within +-0.9, whose bits are taken apart by arithmetic.
float draw_sample(const WideType &type, uint32_t draw, std::string &bytes)
{
	int bits = 8 * type.bytes;
	if (type.tag == 3) {
		double value = ((double)(draw >> 8) / 16777216.0 * 2 - 1) * 0.9;
		if (type.bytes == 4) {
			float single = (float)value;
			uint32_t pattern;
			std::memcpy(&pattern, &single, 4);
			bytes += le_bytes(pattern, 4);
			return single;
		}
		uint64_t pattern;
		std::memcpy(&pattern, &value, 8);
		bytes += le_bytes(pattern, 8);
		return (float)value;
	}
	int64_t value = (int64_t)(draw >> (32 - bits)) - ((int64_t)1 << (bits - 1));
	bytes += le_bytes((uint64_t)value, type.bytes);
	return (float)value / (float)((int64_t)1 << (bits - 1));
}

// Every sample type pcmpress reads in more than one byte: its stream equals
// this host's libvorbisenc fed the values the little-endian bytes stand for,
// channels in Vorbis order (5.1: front left, centre, front right, rear
// left, rear right, LFE). A byte-for-byte palindrome of a sample would hide
// a swap; the fixtures hold almost none.
TEST(ByteOrder, PcmpressReadsEveryWideSampleTypeLittleEndian)
{
	const uint32_t serial = 0x5eed;
	const long frames = 20000;
	for (const WideType &type : kWideTypes) {
		SCOPED_TRACE(type.name);
		const std::vector<int> vorbis_from_wav =
		    type.channels == 6 ? std::vector<int>{0, 2, 1, 4, 5, 3} : std::vector<int>{0, 1};
		std::vector<std::vector<float>> wav_order(type.channels);
		std::string bytes;
		uint32_t state = 2024;
		size_t palindromes = 0;
		for (long i = 0; i < frames; i++) {
			for (int c = 0; c < type.channels; c++) {
				state = state * 1103515245u + 12345u;
				size_t at = bytes.size();
				wav_order[c].push_back(draw_sample(type, state ^ (state >> 15), bytes));
				std::string sample = bytes.substr(at);
				palindromes += std::string(sample.rbegin(), sample.rend()) == sample;
			}
		}
		ASSERT_LT(palindromes, (size_t)(frames * type.channels / 100)) << "the samples cannot show the byte order";
		std::vector<std::vector<float>> vorbis_order;
		for (int v = 0; v < type.channels; v++)
			vorbis_order.push_back(wav_order[vorbis_from_wav[v]]);

		size_t frame_bytes = (size_t)(type.bytes * type.channels);
		std::string wav = wav_with_format(
		    wav_format_body(type.tag, type.channels, type.rate, (unsigned)frame_bytes, 8 * type.bytes), bytes);
		vt::RunOptions options;
		// libvorbisenc's own leak in its 5.1 set-up (lsan_library_leaks.supp).
		options.environment = vt::with_library_leaks_suppressed({});
		EXPECT_TRUE(pcmpress_stream(wav, serial, options) ==
		            encode_like_pcmpress(vorbis_order, type.rate, frame_bytes, serial))
		    << "pcmpress read the samples in another byte order or channel order";
	}
}

// The big-endian sample types, each in a file of a container that stores
// it, written here byte by byte, and signed bytes (AU), whose sign a reader
// of unsigned ones would miss.
struct BigEndianType {
	const char *name;
	const char *container; // "AIFF", "AIFC", "AU" or "RIFX"
	const char *coding;    // AIFF-C's compression type
	unsigned tag;          // 1 integer, 3 float
	int bytes;             // per sample
	int channels;
	long rate;
};

const BigEndianType kBigEndianTypes[] = {
    {"AIFF 16-bit stereo", "AIFF", "", 1, 2, 2, 44100},
    {"AIFF 24-bit mono", "AIFF", "", 1, 3, 1, 48000},
    {"AIFF 32-bit stereo", "AIFF", "", 1, 4, 2, 44100},
    {"AIFF-C fl32 stereo", "AIFC", "fl32", 3, 4, 2, 44100},
    {"AIFF-C fl64 mono", "AIFC", "fl64", 3, 8, 1, 22050},
    {"AU 8-bit signed mono", "AU", "", 1, 1, 1, 8000},
    {"RIFX 16-bit stereo", "RIFX", "", 1, 2, 2, 44100},
};

// The file of `type` that holds `samples`, frames of big-endian samples.
std::string big_endian_file(const BigEndianType &type, const std::string &samples)
{
	const std::string kind = type.container;
	const unsigned bits = 8 * (unsigned)type.bytes, frame = (unsigned)(type.bytes * type.channels);
	if (kind == "AU")
		return ".snd" + be_bytes(24, 4) + be_bytes(samples.size(), 4) + be_bytes(type.bytes == 1 ? 2 : 3, 4) +
		       be_bytes((uint64_t)type.rate, 4) + be_bytes((uint64_t)type.channels, 4) + samples;
	if (kind == "RIFX") {
		std::string format = be_bytes(type.tag, 2) + be_bytes((uint64_t)type.channels, 2) +
		                     be_bytes((uint64_t)type.rate, 4) + be_bytes((uint64_t)type.rate * frame, 4) +
		                     be_bytes(frame, 2) + be_bytes(bits, 2);
		std::string rest = "WAVE" + ("fmt " + be_bytes(format.size(), 4) + format) + "data" +
		                   be_bytes(samples.size(), 4) + samples;
		return "RIFX" + be_bytes(rest.size(), 4) + rest;
	}
	std::string comm = aiff_comm((unsigned)type.channels, bits, (uint32_t)type.rate, kind == "AIFC" ? type.coding : "");
	std::string chunks;
	if (kind == "AIFC")
		chunks += "FVER" + be_bytes(4, 4) + be_bytes(0xa2805140, 4);
	chunks += "COMM" + be_bytes(comm.size(), 4) + comm;
	chunks += "SSND" + be_bytes(8 + samples.size(), 4) + be_bytes(0, 8) + samples;
	std::string form = kind + chunks;
	return "FORM" + be_bytes(form.size(), 4) + form;
}

// Each big-endian type through a real file: pcmpress's stream equals this
// host's libvorbisenc fed the values the bytes stand for read most
// significant first. On a big-endian host a conversion that leaned on the
// host's order would read these right and the little-endian ones wrong, on
// a little-endian host the other way round: both tests pass only if every
// conversion orders its bytes itself.
TEST(ByteOrder, PcmpressReadsEveryBigEndianSampleType)
{
	const uint32_t serial = 0x5eed;
	const long frames = 8000;
	for (const BigEndianType &type : kBigEndianTypes) {
		SCOPED_TRACE(type.name);
		const WideType wide = {type.name, type.tag, type.bytes, type.channels, type.rate};
		std::vector<std::vector<float>> planar(type.channels);
		std::string bytes;
		uint32_t state = 2025;
		size_t palindromes = 0;
		for (long i = 0; i < frames; i++) {
			for (int c = 0; c < type.channels; c++) {
				state = state * 1103515245u + 12345u;
				std::string little;
				planar[c].push_back(draw_sample(wide, state ^ (state >> 15), little));
				std::string big(little.rbegin(), little.rend());
				palindromes += big == little;
				bytes += big;
			}
		}
		if (type.bytes > 1) {
			ASSERT_LT(palindromes, (size_t)(frames * type.channels / 100)) << "the samples cannot show the byte order";
		}
		size_t frame_bytes = (size_t)(type.bytes * type.channels);
		EXPECT_TRUE(pcmpress_stream(big_endian_file(type, bytes), serial) ==
		            encode_like_pcmpress(planar, type.rate, frame_bytes, serial))
		    << "pcmpress read the samples in another byte order";
	}
}

} // namespace
