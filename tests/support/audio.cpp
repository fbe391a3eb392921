// SPDX-License-Identifier: ISC
#include "audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <vorbis/codec.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "run.h"

namespace vt {

namespace {

const double pi = 3.14159265358979323846;

// libvorbisfile reading from memory, seekable, so the totals are known.
struct Memory {
	// Borrowed, not copied: the string has to outlive every read made through this struct.
	const std::string *bytes;
	// Stays within 0 and the size of `bytes`, which memory_read relies on when it subtracts it
	// from the size.
	size_t at;
};

// Follows fread's contract: a request past the end is cut to the bytes left, and the count of
// whole items is returned, so 0 signals the end.
size_t memory_read(void *into, size_t size, size_t count, void *source)
{
	Memory *memory = (Memory *)source;
	size_t want = size * count, left = memory->bytes->size() - memory->at;
	if (want > left)
		want = left;
	std::memcpy(into, memory->bytes->data() + memory->at, want);
	memory->at += want;
	return size ? want / size : 0;
}

int memory_seek(void *source, ogg_int64_t offset, int whence)
{
	Memory *memory = (Memory *)source;
	ogg_int64_t base = whence == SEEK_SET ? 0
	                   : whence == SEEK_CUR ? (ogg_int64_t)memory->at
	                                        : (ogg_int64_t)memory->bytes->size();
	ogg_int64_t target = base + offset;
	// The position just past the last byte is allowed, since seeking to the end and asking for the
	// position is how a seekable source's length is found.
	if (target < 0 || target > (ogg_int64_t)memory->bytes->size())
		return -1;
	memory->at = (size_t)target;
	return 0;
}

long memory_tell(void *source)
{
	return (long)((Memory *)source)->at;
}

} // namespace

// `channels` must be at least 1, as the frame size is a divisor. Bytes after the last whole frame
// are dropped.
Planar planar_floats(const std::string &pcm, int channels)
{
	Planar planar(channels);
	size_t frames = pcm.size() / (2 * (size_t)channels);
	for (size_t i = 0; i < frames; i++) {
		for (int c = 0; c < channels; c++) {
			size_t at = 2 * (i * channels + c);
			// The bytes go through unsigned char so that a low byte of 0x80 or more does not
			// sign-extend over the high one. Bytes 00 80 make 0x8000, which is -32768 and so -1.0.
			int16_t sample = (int16_t)(uint16_t)((unsigned char)pcm[at] | (unsigned char)pcm[at + 1] << 8);
			planar[c].push_back((float)sample / 32768.0f);
		}
	}
	return planar;
}

std::string s16_samples(const Planar &planar, bool big_endian)
{
	std::string bytes;
	// The first channel sets the frame count, so the others must be at least as long. With no
	// channels the result is empty.
	for (size_t i = 0; !planar.empty() && i < planar[0].size(); i++) {
		for (const std::vector<float> &channel : planar) {
			// Clamping happens before the cast because 1.0 scales to 32768, one more than int16_t
			// holds, and becomes 32767. Values from planar_floats come back exactly.
			double scaled = std::floor((double)channel[i] * 32768 + 0.5);
			uint16_t value = (uint16_t)(int16_t)std::max(-32768.0, std::min(32767.0, scaled));
			bytes += (char)(big_endian ? value >> 8 : value & 0xff);
			bytes += (char)(big_endian ? value & 0xff : value >> 8);
		}
	}
	return bytes;
}

std::string base64_decode(const std::string &text)
{
	static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	uint32_t group = 0;
	int bits = 0;
	for (char c : text) {
		size_t value = alphabet.find(c);
		if (value == std::string::npos)
			break;
		// Old bits are never cleared: they shift out at the top, and only the low `bits` bits are
		// still pending. "TQ==" gives 19 and 16, so 12 bits holding 1232; shifting by 4 yields 77,
		// "M", and the 4 bits left over are discarded at the padding.
		group = group << 6 | (uint32_t)value;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out += (char)(group >> bits & 0xff);
		}
	}
	return out;
}

PictureFields picture_fields(const std::string &block)
{
	PictureFields fields;
	size_t at = 0;
	// Once false it stays false, so the reads below need no checks of their own and a short block
	// still returns its fields.
	bool ok = true;
	auto number = [&]() -> uint32_t {
		if (at + 4 > block.size()) {
			ok = false;
			return 0;
		}
		uint32_t value = (uint32_t)(unsigned char)block[at] << 24 | (uint32_t)(unsigned char)block[at + 1] << 16 |
		                 (uint32_t)(unsigned char)block[at + 2] << 8 | (uint32_t)(unsigned char)block[at + 3];
		at += 4;
		return value;
	};
	auto text = [&]() {
		uint32_t length = number();
		// Compared with what remains, not as `at + length`, so a huge length cannot wrap. `at`
		// never passes the block's size, so the subtraction cannot either.
		if (!ok || length > block.size() - at) {
			ok = false;
			return std::string();
		}
		std::string part = block.substr(at, length);
		at += length;
		return part;
	};
	// The order of these calls is the block's layout, as each one moves `at` on.
	fields.type = number();
	fields.mime = text();
	fields.description = text();
	fields.width = number();
	fields.height = number();
	fields.depth = number();
	fields.colours = number();
	fields.data = text();
	// Bytes left after the data also make the block not whole.
	fields.whole = ok && at == block.size();
	return fields;
}

std::vector<int16_t> stereo_tones(size_t frames)
{
	const double rate = 44100;
	std::vector<int16_t> interleaved;
	interleaved.reserve(frames * 2);
	for (size_t i = 0; i < frames; i++) {
		double t = (double)i / rate;
		// The amplitudes add up to 11500 in both channels, which bounds the peak whatever the
		// phases.
		double left = 6000 * std::sin(2 * pi * 220 * t) + 3500 * std::sin(2 * pi * 1234 * t + 0.3) +
		              2000 * std::sin(2 * pi * 3150 * t);
		double right = 5000 * std::sin(2 * pi * 330 * t) + 4000 * std::sin(2 * pi * 987 * t) +
		               2500 * std::sin(2 * pi * 2468 * t + 1.0);
		interleaved.push_back((int16_t)std::lround(left));
		interleaved.push_back((int16_t)std::lround(right));
	}
	return interleaved;
}

double correlation(const std::vector<float> &decoded, const std::vector<float> &expected, long lag)
{
	double dot = 0, dd = 0, ee = 0;
	for (long i = 0; i < (long)expected.size(); i++) {
		// A positive lag means `decoded` runs late: at lag 3, decoded[3] is paired with
		// expected[0].
		long j = i + lag;
		if (j < 0 || j >= (long)decoded.size())
			continue;
		dot += (double)decoded[j] * expected[i];
		dd += (double)decoded[j] * decoded[j];
		ee += (double)expected[i] * expected[i];
	}
	// No overlap, or silence on either side of it, counts as no correlation instead of dividing by
	// zero.
	if (dd == 0 || ee == 0)
		return 0;
	return dot / std::sqrt(dd * ee);
}

long best_lag(const std::vector<float> &decoded, const std::vector<float> &expected, long span)
{
	long best = -span;
	// Below the lowest possible correlation, -1, so the first lag is always taken. On a tie the
	// smallest lag stays, and two silent signals give -span.
	double best_value = -2;
	for (long lag = -span; lag <= span; lag++) {
		double value = correlation(decoded, expected, lag);
		if (value > best_value)
			best_value = value, best = lag;
	}
	return best;
}

double rms(const std::vector<float> &signal)
{
	double sum = 0;
	for (float value : signal)
		sum += (double)value * value;
	return signal.empty() ? 0 : std::sqrt(sum / signal.size());
}

// Does no aligning: a delay between the signals counts as noise, so shift them first, for instance
// by best_lag. The sums are of squares, hence the factor 10: a signal sum 100 times the noise sum
// is 20 dB. Identical signals that are not silent give infinity.
double snr_db(const std::vector<float> &decoded, const std::vector<float> &expected)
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

Decoded vorbisfile_decode(const std::string &stream)
{
	Decoded result;
	Memory memory = {&stream, 0};
	// The null entry is the close callback: ov_clear has nothing to close, as the memory belongs
	// to the caller.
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
	// Built from the stated length, so a zero byte inside a comment is kept.
	for (int i = 0; i < comment->comments; i++)
		result.comments.emplace_back(comment->user_comments[i], comment->comment_lengths[i]);
	result.audio.resize(info->channels);
	for (;;) {
		float **pcm;
		int section;
		long frames = ov_read_float(&file, &pcm, 4096, &section);
		// 0 is the end of the stream and a negative value an error; either stops here with the
		// frames decoded so far.
		if (frames <= 0)
			break;
		// `pcm` points into libvorbisfile's own buffers, valid only until the next read, so the
		// samples are copied now. A call may return fewer than 4096 frames.
		for (int c = 0; c < info->channels; c++)
			result.audio[c].insert(result.audio[c].end(), pcm[c], pcm[c] + frames);
	}
	ov_clear(&file);
	return result;
}

bool have_ffmpeg()
{
	// The shell only looks the name up; the program itself is not run.
	return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

bool have_sox()
{
	return std::system("command -v sox >/dev/null 2>&1") == 0;
}

std::set<std::string> ffmpeg_encoders()
{
	std::set<std::string> names;
	FILE *list = popen("ffmpeg -hide_banner -encoders 2>/dev/null", "r");
	if (!list)
		return names;
	std::string text;
	char chunk[512];
	size_t got;
	while ((got = fread(chunk, 1, sizeof chunk, list)) > 0)
		text.append(chunk, got);
	pclose(list);
	std::istringstream lines(text);
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream words(line);
		std::string flags, name;
		// Two words are required and the first must have six characters, so headings and rules of
		// a single word are passed over.
		if (words >> flags >> name && flags.size() == 6)
			names.insert(name);
	}
	return names;
}

FfmpegDecoded ffmpeg_decode(const std::string &stream, int channels)
{
	FfmpegDecoded result;
	std::string dir = make_temp_dir();
	write_file(dir + "/in.ogg", stream);
	// `-c:a` before `-i` picks the decoder, the one after it the output's encoder. Errors go to a
	// file so they can be returned after the run.
	std::string command = "ffmpeg -nostdin -v error -c:a vorbis -i '" + dir +
	                      "/in.ogg' -f f32le -c:a pcm_f32le -y '" + dir + "/out.raw' 2>'" + dir + "/errors'";
	result.status = std::system(command.c_str());
	result.errors = read_file(dir + "/errors");
	// A failed run counts as no output, leaving every channel empty and no stray bytes. Both files
	// must be read before the directory is removed.
	std::string raw = result.status == 0 ? read_file(dir + "/out.raw") : "";
	remove_tree(dir);

	size_t frames = raw.size() / (4 * (size_t)channels);
	// With 2 channels a frame is 8 bytes, so 20 bytes make 2 frames and 4 stray bytes.
	result.stray_bytes = raw.size() - frames * 4 * channels;
	result.audio.assign(channels, std::vector<float>(frames));
	for (size_t i = 0; i < frames * channels; i++) {
		// Assembled byte by byte, then copied as bits into the float, so the result does not
		// depend on the host's byte order. In stereo, sample 5 goes to channel 1, frame 2.
		uint32_t bits = (uint32_t)(unsigned char)raw[4 * i] | (uint32_t)(unsigned char)raw[4 * i + 1] << 8 |
		                (uint32_t)(unsigned char)raw[4 * i + 2] << 16 |
		                (uint32_t)(unsigned char)raw[4 * i + 3] << 24;
		std::memcpy(&result.audio[i % channels][i / channels], &bits, 4);
	}
	return result;
}

} // namespace vt
