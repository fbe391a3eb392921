// SPDX-License-Identifier: ISC
// Audio as the tests compare it where no exact reference exists (an encoder's
// output, another decoder): 16-bit PCM bytes as floats, a tonal test signal,
// correlation and level measures, and the decodings of an Ogg Vorbis stream
// by libvorbisfile in this process and by FFmpeg's own Vorbis decoder.
#ifndef TESTS_SUPPORT_AUDIO_H
#define TESTS_SUPPORT_AUDIO_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vt {

// Planar float samples: audio[channel][frame].
typedef std::vector<std::vector<float>> Planar;

// The whole frames of `channels` interleaved little-endian 16-bit channels
// in `pcm`, each sample divided by 32768.
Planar planar_floats(const std::string &pcm, int channels);

// The other way: `planar` as interleaved 16-bit samples in either byte
// order, each times 32768, rounded and held within 16 bits.
std::string s16_samples(const Planar &planar, bool big_endian);

// The bytes of standard base64 `text` (the METADATA_BLOCK_PICTURE comment
// that carries a cover), up to its padding or the first byte of another
// alphabet.
std::string base64_decode(const std::string &text);

// The fields of a PICTURE block (FLAC's, and what a METADATA_BLOCK_PICTURE
// comment holds in base64): type, MIME type, description, width, height,
// depth, colours, data, every number and length 32-bit big-endian. `whole`
// is false where the lengths do not add up to the block's size.
struct PictureFields {
	bool whole = false;
	uint32_t type = 0;
	std::string mime, description;
	uint32_t width = 0, height = 0, depth = 0, colours = 0;
	std::string data;
};
PictureFields picture_fields(const std::string &block);

// `frames` frames of stereo tones at 44,100 Hz: three unrelated sines in
// each channel, different per channel. Tones are what Vorbis keeps best at
// low quality, and unrelated frequencies give a cross-correlation with one
// clear peak. The peak stays below 12,000, so no sample is ever 0x6164 (the
// bytes "da").
std::vector<int16_t> stereo_tones(size_t frames);

// Normalised cross-correlation of `decoded` shifted by `lag` against
// `expected`: sum of decoded[i + lag] * expected[i] over the overlap,
// divided by the norms over that overlap. 1 is a perfect match.
double correlation(const std::vector<float> &decoded, const std::vector<float> &expected, long lag);

// The lag in [-span, span] with the highest correlation.
long best_lag(const std::vector<float> &decoded, const std::vector<float> &expected, long span);

double rms(const std::vector<float> &signal);

// Signal-to-noise ratio in dB of `decoded` against `expected`, sample for
// sample over the shorter of the two.
double snr_db(const std::vector<float> &decoded, const std::vector<float> &expected);

// What libvorbisfile makes of a whole stream held in memory, opened seekable.
struct Decoded {
	int open_result = 0; // ov_open_callbacks's result; the rest is valid when 0
	int channels = 0;
	long rate = 0;
	long serial = 0;
	long bitrate_upper = 0, bitrate_nominal = 0, bitrate_lower = 0; // as the identification header states
	int64_t pcm_total = -1; // ov_pcm_total of the whole stream
	int streams = 0;
	std::string vendor;
	std::vector<std::string> comments;
	Planar audio; // as ov_read_float gives it
};

Decoded vorbisfile_decode(const std::string &stream);

// Whether ffmpeg and sox can be run here (scripts/setup.sh installs both).
bool have_ffmpeg();
bool have_sox();

// The names of the encoders that `ffmpeg -encoders` lists (the word after
// each line's six flag characters); none when ffmpeg cannot be run.
std::set<std::string> ffmpeg_encoders();

struct FfmpegDecoded {
	int status = -1;     // of the ffmpeg command, 0 when it succeeded
	std::string errors;  // what it printed at level "error"
	Planar audio;        // its float output, whole frames
	size_t stray_bytes = 0; // output bytes beyond the whole frames
};

// Decodes `stream` with FFmpeg's native decoder ("vorbis", not the
// libvorbis wrapper), taking its float output as `channels` channels.
FfmpegDecoded ffmpeg_decode(const std::string &stream, int channels);

} // namespace vt

#endif
