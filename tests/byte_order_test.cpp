// SPDX-License-Identifier: ISC
// Every sample format of the tools is little-endian, whatever the host's
// byte order. On a little-endian host these pass trivially; on a big-endian
// one (s390x under make check-cross) each fails if its tool misses a swap.
// The fixtures are chosen so that a swapped sample differs from the right
// one (no sample with equal bytes dominates), which each test checks first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"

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

// The stream this host's libvorbisenc makes of `samples` with pcmpress's
// settings (VBR quality 0.1, stereo 44.1 kHz, the comment ENCODER=pcmpress,
// each sample over 32,768). The fixture builder feeds the encoder 1,024
// frames at a time and drains it after each, as pcmpress does with its
// 4,096-byte reads: libvorbisenc's block decisions follow what it has been
// given so far.
std::string encode_like_pcmpress(const std::vector<int16_t> &samples, uint32_t serial)
{
	vt::LinkPlan link = vt::link_plan(2, 44100, (long)(samples.size() / 2));
	link.quality = 0.1f;
	link.serial = serial;
	link.comments = {"ENCODER=pcmpress"};
	link.samples.assign(2, std::vector<float>());
	for (size_t i = 0; i + 1 < samples.size(); i += 2) {
		link.samples[0].push_back((float)samples[i] * 0x1p-15f);
		link.samples[1].push_back((float)samples[i + 1] * 0x1p-15f);
	}
	return vt::encode_link(link);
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

	vt::RunResult result = vt::run_tool("pcmpress", wav);
	EXPECT_EQ(result.status, 0);
	std::string stream = result.out;
	for (const vt::Page &page : vt::parse_pages(stream))
		vt::set_page_serial(stream, page, serial);
	EXPECT_TRUE(stream == expected) << "pcmpress read the samples in another byte order";

	std::vector<int16_t> swapped = vt::pcm_samples(swapped_pairs(vt::pcm_bytes(samples)));
	EXPECT_NE(encode_like_pcmpress(swapped, serial), expected) << "the signal cannot show the byte order";
}

} // namespace
