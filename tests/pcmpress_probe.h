// Helpers shared by the pcmpress tests: make 16-bit stereo PCM bytes, cut
// pcmpress's output into Ogg pages, and decode it in-process with
// libvorbisfile so that frame counts and audio can be compared with the input.
#ifndef TESTS_PCMPRESS_PROBE_H
#define TESTS_PCMPRESS_PROBE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace pcmpress_probe {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

// Interleaved left/right samples as little-endian bytes, 4 per frame.
inline std::string pcm_bytes(const std::vector<int16_t> &interleaved)
{
	std::string bytes;
	bytes.reserve(interleaved.size() * 2);
	for (int16_t sample : interleaved) {
		uint16_t word = (uint16_t)sample;
		bytes.push_back((char)(word & 0xff));
		bytes.push_back((char)(word >> 8));
	}
	return bytes;
}

// The frames held by `bytes` (whole frames only), as floats: each
// little-endian sample divided by 32768. Channel 0 in [0], channel 1 in [1].
inline std::vector<std::vector<float>> frames_of(const std::string &bytes)
{
	std::vector<std::vector<float>> channels(2);
	size_t frames = bytes.size() / 4;
	for (size_t i = 0; i < frames; i++) {
		for (int c = 0; c < 2; c++) {
			unsigned low = (unsigned char)bytes[4 * i + 2 * c];
			unsigned high = (unsigned char)bytes[4 * i + 2 * c + 1];
			int16_t sample = (int16_t)(uint16_t)(high << 8 | low);
			channels[c].push_back((float)sample / 32768.0f);
		}
	}
	return channels;
}

// A few seconds of distinct tonal content in each channel (peak below
// 12,000, so no sample is ever 0x6164, the bytes "da"). Tones are what
// Vorbis keeps best at low quality, and a set of unrelated frequencies
// gives a cross-correlation with one clear peak.
inline std::vector<int16_t> tones(size_t frames)
{
	std::vector<int16_t> interleaved;
	interleaved.reserve(frames * 2);
	for (size_t i = 0; i < frames; i++) {
		double t = (double)i / kRate;
		double left = 6000 * std::sin(2 * kPi * 220 * t) + 3500 * std::sin(2 * kPi * 1234 * t + 0.3) +
		              2000 * std::sin(2 * kPi * 3150 * t);
		double right = 5000 * std::sin(2 * kPi * 330 * t) + 4000 * std::sin(2 * kPi * 987 * t) +
		               2500 * std::sin(2 * kPi * 2468 * t + 1.0);
		interleaved.push_back((int16_t)std::lround(left));
		interleaved.push_back((int16_t)std::lround(right));
	}
	return interleaved;
}

inline void put16(std::string &bytes, unsigned value)
{
	bytes.push_back((char)(value & 0xff));
	bytes.push_back((char)(value >> 8 & 0xff));
}

inline void put32(std::string &bytes, unsigned long value)
{
	put16(bytes, (unsigned)(value & 0xffff));
	put16(bytes, (unsigned)(value >> 16 & 0xffff));
}

// A chunk: 4-byte identifier, little-endian 32-bit length, the content.
inline std::string chunk(const std::string &id, const std::string &content)
{
	std::string bytes = id;
	put32(bytes, content.size());
	return bytes + content;
}

// A RIFF/WAVE header for 16-bit stereo at 44,100 Hz: "RIFF", "WAVE", the
// 16-byte "fmt " chunk (offsets 12 to 35), then `between` (other chunks, or
// any bytes), then the "data" identifier and length. With nothing between,
// "data" stands at offset 36 and the header is 44 bytes long.
inline std::string wav_header(size_t data_bytes, const std::string &between = "")
{
	std::string format;
	put16(format, 1);          // PCM
	put16(format, 2);          // channels
	put32(format, kRate);      // frames per second
	put32(format, kRate * 4);  // bytes per second
	put16(format, 4);          // bytes per frame
	put16(format, 16);         // bits per sample
	std::string rest = "WAVE" + chunk("fmt ", format) + between + "data";
	put32(rest, data_bytes);
	std::string header = "RIFF";
	put32(header, rest.size() - 4 + data_bytes);
	return header + rest;
}

// Normalised cross-correlation of `decoded` shifted by `lag` against
// `expected`: sum of decoded[i + lag] * expected[i] over the overlap,
// divided by the norms over that overlap. 1 is a perfect match.
inline double correlation(const std::vector<float> &decoded, const std::vector<float> &expected, long lag)
{
	double dot = 0, dd = 0, ee = 0;
	for (long i = 0; i < (long)expected.size(); i++) {
		long j = i + lag;
		if (j < 0 || j >= (long)decoded.size())
			continue;
		dot += (double)decoded[j] * expected[i];
		dd += (double)decoded[j] * decoded[j];
		ee += (double)expected[i] * expected[i];
	}
	if (dd == 0 || ee == 0)
		return 0;
	return dot / std::sqrt(dd * ee);
}

// The lag in [-span, span] with the highest correlation.
inline long best_lag(const std::vector<float> &decoded, const std::vector<float> &expected, long span)
{
	long best = -span;
	double best_value = -2;
	for (long lag = -span; lag <= span; lag++) {
		double value = correlation(decoded, expected, lag);
		if (value > best_value)
			best_value = value, best = lag;
	}
	return best;
}

inline double rms(const std::vector<float> &signal)
{
	double sum = 0;
	for (float value : signal)
		sum += (double)value * value;
	return signal.empty() ? 0 : std::sqrt(sum / signal.size());
}

// Signal-to-noise ratio in dB of `decoded` against `expected`, sample for
// sample over the shorter of the two.
inline double snr_db(const std::vector<float> &decoded, const std::vector<float> &expected)
{
	double signal = 0, noise = 0;
	size_t count = std::min(decoded.size(), expected.size());
	for (size_t i = 0; i < count; i++) {
		signal += (double)expected[i] * expected[i];
		double error = (double)decoded[i] - expected[i];
		noise += error * error;
	}
	return 10 * std::log10(signal / noise);
}

struct Page {
	std::string bytes;           // header and body as they stand in the stream
	long serial = 0;
	long sequence = 0;
	int64_t granule = 0;
	bool bos = false, eos = false, continued = false;
	std::vector<std::string> packets; // packets that end on this page
};

// Cuts `stream` into pages. Every byte must belong to a whole page with a
// valid checksum, one right after the other; otherwise `complaint` says
// where it went wrong. Packets are reassembled per serial number of the
// first page (pages of another serial get none).
inline std::vector<Page> pages_of(const std::string &stream, std::string *complaint)
{
	std::vector<Page> pages;
	complaint->clear();
	ogg_sync_state sync;
	ogg_stream_state packets;
	bool have_stream = false;
	ogg_sync_init(&sync);
	char *space = ogg_sync_buffer(&sync, (long)stream.size());
	if (!stream.empty())
		std::memcpy(space, stream.data(), stream.size());
	ogg_sync_wrote(&sync, (long)stream.size());
	size_t offset = 0;
	while (offset < stream.size()) {
		ogg_page page;
		long step = ogg_sync_pageseek(&sync, &page);
		if (step <= 0) {
			*complaint = (step == 0 ? "truncated page" : "bytes that are no page") +
			             std::string(" at offset ") + std::to_string(offset);
			break;
		}
		Page seen;
		seen.bytes.assign((const char *)page.header, page.header_len);
		seen.bytes.append((const char *)page.body, page.body_len);
		seen.serial = ogg_page_serialno(&page);
		seen.sequence = ogg_page_pageno(&page);
		seen.granule = ogg_page_granulepos(&page);
		seen.bos = ogg_page_bos(&page) != 0;
		seen.eos = ogg_page_eos(&page) != 0;
		seen.continued = ogg_page_continued(&page) != 0;
		if (!have_stream) {
			ogg_stream_init(&packets, seen.serial);
			have_stream = true;
		}
		if (ogg_stream_pagein(&packets, &page) == 0) {
			ogg_packet packet;
			while (ogg_stream_packetout(&packets, &packet) == 1)
				seen.packets.emplace_back((const char *)packet.packet, packet.bytes);
		}
		pages.push_back(seen);
		offset += (size_t)step;
	}
	if (have_stream)
		ogg_stream_clear(&packets);
	ogg_sync_clear(&sync);
	return pages;
}

// libvorbisfile reading from memory, seekable, so the totals are known.
struct Memory {
	const std::string *bytes;
	size_t at;
};

inline size_t memory_read(void *into, size_t size, size_t count, void *source)
{
	Memory *memory = (Memory *)source;
	size_t want = size * count, left = memory->bytes->size() - memory->at;
	if (want > left)
		want = left;
	std::memcpy(into, memory->bytes->data() + memory->at, want);
	memory->at += want;
	return size ? want / size : 0;
}

inline int memory_seek(void *source, ogg_int64_t offset, int whence)
{
	Memory *memory = (Memory *)source;
	ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (ogg_int64_t)memory->at
	                                                              : (ogg_int64_t)memory->bytes->size();
	ogg_int64_t target = base + offset;
	if (target < 0 || target > (ogg_int64_t)memory->bytes->size())
		return -1;
	memory->at = (size_t)target;
	return 0;
}

inline long memory_tell(void *source)
{
	return (long)((Memory *)source)->at;
}

struct Decoded {
	int open_result = 0;  // ov_open_callbacks's result; the rest is valid when 0
	int channels = 0;
	long rate = 0;
	long serial = 0;
	long bitrate_upper = 0, bitrate_nominal = 0, bitrate_lower = 0; // as the identification header states
	int64_t pcm_total = -1;  // ov_pcm_total of the whole stream
	int streams = 0;
	std::string vendor;
	std::vector<std::string> comments;
	std::vector<std::vector<float>> audio; // per channel, as ov_read_float gives it
};

inline Decoded decode(const std::string &stream)
{
	Decoded result;
	Memory memory = {&stream, 0};
	ov_callbacks callbacks = {memory_read, memory_seek, nullptr, memory_tell};
	OggVorbis_File file;
	result.open_result = ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
	if (result.open_result != 0)
		return result;
	vorbis_info *info = ov_info(&file, -1);
	vorbis_comment *comment = ov_comment(&file, -1);
	result.channels = info->channels;
	result.rate = info->rate;
	result.serial = ov_serialnumber(&file, -1);
	result.bitrate_upper = info->bitrate_upper;
	result.bitrate_nominal = info->bitrate_nominal;
	result.bitrate_lower = info->bitrate_lower;
	result.pcm_total = ov_pcm_total(&file, -1);
	result.streams = (int)ov_streams(&file);
	result.vendor = comment->vendor ? comment->vendor : "";
	for (int i = 0; i < comment->comments; i++)
		result.comments.emplace_back(comment->user_comments[i], comment->comment_lengths[i]);
	result.audio.resize(info->channels);
	for (;;) {
		float **pcm;
		int section;
		long frames = ov_read_float(&file, &pcm, 4096, &section);
		if (frames <= 0)
			break;
		for (int c = 0; c < info->channels; c++)
			result.audio[c].insert(result.audio[c].end(), pcm[c], pcm[c] + frames);
	}
	ov_clear(&file);
	return result;
}

} // namespace pcmpress_probe

#endif
