// pcmpress run as a process, from a regular file and from a pipe: where the
// header search leaves standard input, the shape of the Ogg stream it
// writes, how sample bytes become audio, the serial number, and the failures
// of its standard streams.
//
// Vorbis is lossy, so no sample is compared exactly. What is exact is the
// length: the encoder ends the stream with the granule position of the last
// frame, so the decoded frame count (ov_pcm_total) is the number of frames
// encoded. Where encoding starts is read from that count, and confirmed on
// the audio by cross-correlation with the bytes expected to be encoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "pcmpress_probe.h"
#include "run.h"

namespace {

using namespace pcmpress_probe;

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

std::string feed_name(vt::Feed feed)
{
	return feed == vt::Feed::File ? "file" : "pipe";
}

// Every normal run: "Done.\n" and status 0, and standard output nothing
// but whole Ogg pages with valid checksums.
void expect_normal_run(const vt::RunResult &run, std::vector<Page> *pages = nullptr)
{
	EXPECT_EQ(run.err, "Done.\n");
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.signal, 0);
	std::string complaint;
	std::vector<Page> found = pages_of(run.out, &complaint);
	EXPECT_EQ(complaint, "") << "standard output is not only Ogg pages";
	if (pages)
		*pages = found;
}

// ---------------------------------------------------------------------------
// Header search

// Bare tones with the bytes of frame `frame`, channel `channel` replaced by
// the sample 0x6164: the bytes 0x64 0x61, "da", at offset 4 * frame + 2 * channel.
std::string tones_with_da(size_t frames, size_t frame, int channel)
{
	std::vector<int16_t> samples = tones(frames);
	samples[2 * frame + channel] = 0x6164;
	return pcm_bytes(samples);
}

struct SearchCase {
	const char *name;
	std::string input;
	size_t start; // offset of the first byte that must be encoded
};

std::vector<SearchCase> search_cases()
{
	const size_t frames = 22050; // half a second of audio behind each header
	const std::string audio = pcm_bytes(tones(frames));
	std::vector<SearchCase> cases;

	cases.push_back({"common 44-byte WAV header", wav_header(audio.size()) + audio, 44});

	// A 6-byte chunk puts "data" at 36 + 14 = 50; a 14-byte one at 58, the
	// last offset looked at.
	cases.push_back({"data at even offset 50 behind an extra chunk",
	                 wav_header(audio.size(), chunk("fact", std::string(6, 'x'))) + audio, 50 + 8});
	cases.push_back({"data at even offset 58, the last probe",
	                 wav_header(audio.size(), chunk("LIST", std::string(14, 'x'))) + audio, 58 + 8});

	// Beyond 58 or odd: never seen, so the first 60 bytes go and the rest
	// of the header is encoded as samples.
	cases.push_back({"data at even offset 60, beyond the search",
	                 wav_header(audio.size(), chunk("LIST", std::string(16, 'x'))) + audio, 60});
	// "data" at 51, its length at 55, one stray byte at 59: the samples
	// still start at 60, where a match at 51 would start at 59.
	cases.push_back({"data at odd offset 51",
	                 wav_header(audio.size(), chunk("LIST", std::string(7, 'x'))) + '\0' + audio, 60});

	// "da" at offset 44, the first content byte of a chunk before "data".
	cases.push_back({"earlier da inside another chunk ends the search",
	                 wav_header(audio.size(), chunk("LIST", "dabbling")) + audio, 44 + 8});

	cases.push_back({"bare PCM without da: 15 frames skipped", audio, 60});
	cases.push_back({"bare PCM, da as the left sample of frame 5", tones_with_da(frames, 5, 0), 20 + 8});
	cases.push_back({"bare PCM, da as the right sample of frame 7 (frames then straddle)",
	                 tones_with_da(frames, 7, 1), 30 + 8});
	cases.push_back({"bare PCM, da as the right sample of frame 14, offset 58", tones_with_da(frames, 14, 1),
	                 58 + 8});
	cases.push_back({"bare PCM, da as the left sample of frame 15, offset 60: missed",
	                 tones_with_da(frames, 15, 0), 60});
	// 0x6400 then 0x0061: bytes 00 64 61 00, "da" at odd offset 21 only.
	std::vector<int16_t> odd = tones(frames);
	odd[10] = 0x6400, odd[11] = 0x0061;
	cases.push_back({"bare PCM, da at odd offset 21: missed", pcm_bytes(odd), 60});

	for (size_t extra = 1; extra <= 3; extra++) {
		cases.push_back({extra == 1 ? "WAV with 1 trailing byte" : extra == 2 ? "WAV with 2 trailing bytes"
		                                                                    : "WAV with 3 trailing bytes",
		                 wav_header(audio.size()) + audio + std::string(extra, '\x7f'), 44});
	}

	cases.push_back({"empty input", "", 0});
	cases.push_back({"40 bytes without da: all consumed", pcm_bytes(tones(10)), 60});
	cases.push_back({"32 bytes with da at offset 8: 4 frames", tones_with_da(8, 2, 0), 8 + 8});
	cases.push_back({"da with fewer than 6 bytes after it", tones_with_da(3, 2, 0).substr(0, 13), 8 + 8});
	return cases;
}

TEST(PcmpressHeaderSearch, EncodesFromTheByteAfterTheDataChunkHeader)
{
	for (const SearchCase &c : search_cases()) {
		size_t frames = c.input.size() > c.start ? (c.input.size() - c.start) / 4 : 0;
		std::vector<std::vector<float>> expected =
		    frames_of(c.input.size() > c.start ? c.input.substr(c.start) : "");
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + ", from a " + feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			vt::RunResult run = vt::run_tool("pcmpress", c.input, options);
			expect_normal_run(run);
			Decoded decoded = decode(run.out);
			ASSERT_EQ(decoded.open_result, 0);
			EXPECT_EQ(decoded.pcm_total, (int64_t)frames);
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
// The stream

// The checks every stream pcmpress writes must pass, for `frames` frames of input.
void expect_whole_stream(const vt::RunResult &run, size_t frames)
{
	std::vector<Page> pages;
	expect_normal_run(run, &pages);
	ASSERT_GE(pages.size(), 3u) << "identification page, setup page, last page";

	for (size_t i = 0; i < pages.size(); i++) {
		SCOPED_TRACE("page " + std::to_string(i));
		EXPECT_EQ(pages[i].serial, pages[0].serial);
		EXPECT_EQ(pages[i].sequence, (long)i);
		EXPECT_EQ(pages[i].bos, i == 0);
		EXPECT_EQ(pages[i].eos, i + 1 == pages.size());
	}

	// The identification packet alone on the first page.
	ASSERT_EQ(pages[0].packets.size(), 1u);
	EXPECT_EQ(pages[0].packets[0].substr(0, 7), std::string("\x01vorbis"));

	// Exactly three header packets (odd type byte), on pages holding no
	// audio packet and at granule 0; the first audio page starts with a
	// packet of its own, not a continued one.
	std::vector<std::string> packets;
	size_t first_audio_page = pages.size();
	for (size_t i = 0; i < pages.size(); i++) {
		for (const std::string &packet : pages[i].packets) {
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
		for (const std::string &packet : pages[i].packets)
			EXPECT_TRUE(packet[0] & 1) << "audio packet on header page " << i;
	EXPECT_EQ(pages.back().granule, (int64_t)frames);

	Decoded decoded = decode(run.out);
	ASSERT_EQ(decoded.open_result, 0);
	EXPECT_EQ(decoded.streams, 1);
	EXPECT_EQ(decoded.channels, 2);
	EXPECT_EQ(decoded.rate, 44100);
	EXPECT_EQ(decoded.serial, pages[0].serial);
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
	std::string audio = pcm_bytes(tones(frames));
	std::vector<std::vector<float>> expected = frames_of(audio);
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE("from a " + feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		vt::RunResult run = vt::run_tool("pcmpress", wav_header(audio.size()) + audio, options);
		expect_whole_stream(run, frames);
		Decoded decoded = decode(run.out);
		ASSERT_EQ(decoded.audio.size(), 2u);
		// Measured at quality 0.1: 31.8 dB and 0.9997 in each channel.
		for (int channel = 0; channel < 2; channel++) {
			EXPECT_GT(snr_db(decoded.audio[channel], expected[channel]), 20.0) << "channel " << channel;
			EXPECT_GT(correlation(decoded.audio[channel], expected[channel], 0), 0.99) << "channel " << channel;
		}
	}
}

TEST(PcmpressStream, EmptyInputStillMakesAWholeStream)
{
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE("from a " + feed_name(feed));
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
	std::string input = wav_header(frames * 4) + pcm_bytes(samples);
	vt::RunResult run = vt::run_tool("pcmpress", input);
	expect_normal_run(run);
	Decoded decoded = decode(run.out);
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
		Decoded decoded = decode(run.out);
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
	std::string input = pcm_bytes(tones(4410));
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE("from a " + feed_name(feed));
		vt::RunOptions options;
		options.feed = feed;
		time_t before = time(nullptr);
		vt::RunResult run = vt::run_tool("pcmpress", input, options);
		time_t after = time(nullptr);
		std::vector<Page> pages;
		expect_normal_run(run, &pages);
		ASSERT_FALSE(pages.empty());
		std::vector<long> drawn;
		for (time_t second = before; second <= after; second++) {
			srand((unsigned)second);
			drawn.push_back(rand());
		}
		EXPECT_NE(std::find(drawn.begin(), drawn.end(), pages[0].serial), drawn.end())
		    << "serial " << pages[0].serial << " is no first rand() of the seconds " << before << " to "
		    << after;
	}
}

} // namespace
