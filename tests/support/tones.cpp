// SPDX-License-Identifier: ISC
#include "tones.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "helpers.h"
#include "run.h"
#include "wav.h"

namespace vt {

// Makes a test signal with one sine per channel, passes it to a shell command as raw samples, and
// checks that an encoding of it decodes with each sine in its place. channel_tones computes the
// samples, run_in_dir stores them for the command and brings back the files it wrote, and
// encoding_problems runs pcmpress on input bytes and decodes the result. The checks return their
// findings as text, so an empty list means success. The same tones must serve both ends, since the
// decoding is compared with them.
Planar channel_tones(int channels, long rate, long frames)
{
	Planar tones(channels, std::vector<float>(frames));
	for (int c = 0; c < channels; c++)
		for (long i = 0; i < frames; i++)
			tones[c][i] = (float)(0.5 * std::sin(2 * 3.14159265358979323846 * kTones[c] * i / rate));
	return tones;
}

// The index is the Vorbis channel and the value the WAV channel: for 6, entry 5 is 3, so the last
// Vorbis channel must carry kTones[3], 60 Hz.
std::vector<int> wav_channel_of_vorbis(int channels)
{
	switch (channels) {
	case 3: return {0, 2, 1};
	case 5: return {0, 2, 1, 3, 4};
	case 6: return {0, 2, 1, 4, 5, 3};
	default: {
		std::vector<int> same;
		for (int c = 0; c < channels; c++)
			same.push_back(c);
		return same;
	}
	}
}

std::vector<std::string> misplaced(const Planar &decoded, const Planar &tones)
{
	std::vector<std::string> problems;
	std::vector<int> source = wav_channel_of_vorbis((int)tones.size());
	// source has one entry per tone, so the counts must agree before the loops index it by decoded
	// channel.
	if (decoded.size() != tones.size())
		return {"decoded " + std::to_string(decoded.size()) + " channels"};
	for (size_t v = 0; v < decoded.size(); v++) {
		for (size_t w = 0; w < tones.size(); w++) {
			double r = correlation(decoded[v], tones[w], 0);
			// The sign matters for a channel's own tone, so an inverted one fails; for the others
			// only the magnitude counts.
			if ((int)w == source[v] ? r < 0.95 : std::fabs(r) > 0.1)
				problems.push_back(format("Vorbis channel %zu against WAV channel %zu: correlation %.3f", v, w, r));
		}
		double level = rms(decoded[v]) / rms(tones[source[v]]);
		if (level < 0.75 || level > 1.33)
			problems.push_back(format("Vorbis channel %zu: level %.3f of its tone's", v, level));
	}
	return problems;
}

// Needs at least one channel. Halving leaves the correlation unchanged, so for mono only the level
// test can notice: 0.5 is below 0.75.
Planar with_a_fault(const Planar &decoded)
{
	Planar wrong = decoded;
	if (wrong.size() > 1)
		std::swap(wrong[0], wrong[1]);
	else
		for (float &sample : wrong[0])
			sample /= 2;
	return wrong;
}

std::vector<std::string> encoding_problems(const std::string &input, Feed feed, long rate, const Planar &tones,
                                           const std::string &notes)
{
	const size_t frames = tones.empty() ? 0 : tones[0].size();
	RunResult run = run_tool("pcmpress", input, library_leaks_allowed(feed));
	if (run.err != notes + "Done.\n" || run.status != 0)
		return {format("pcmpress ended with status %d, saying \"%s\"", run.status, run.err.c_str())};
	Decoded decoded = vorbisfile_decode(run.out);
	if (decoded.open_result != 0)
		return {format("libvorbisfile could not open the stream: %d", decoded.open_result)};
	std::vector<std::string> problems;
	if (decoded.rate != rate)
		problems.push_back(format("decoded at %ld Hz, not %ld", decoded.rate, rate));
	if (decoded.pcm_total != (int64_t)frames)
		problems.push_back(format("the stream states %lld frames, not %zu", (long long)decoded.pcm_total, frames));
	// A wrong length ends the check here, so misplaced compares only channels as long as the
	// tones.
	for (const std::vector<float> &channel : decoded.audio) {
		if (channel.size() != frames) {
			problems.push_back(format("decoded %zu frames, not %zu", channel.size(), frames));
			return problems;
		}
	}
	std::vector<std::string> placed = misplaced(decoded.audio, tones);
	problems.insert(problems.end(), placed.begin(), placed.end());
	// Only a decoding found right is spoiled: swapping channels that were already swapped would
	// put them right and wrongly blame the check.
	if (placed.empty() && misplaced(with_a_fault(decoded.audio), tones).empty())
		problems.push_back("the check does not see a fault");
	return problems;
}

std::string raw_f64(const Planar &planar)
{
	std::string bytes;
	for (size_t i = 0; i < planar[0].size(); i++) {
		for (const std::vector<float> &channel : planar) {
			// Widening float to double is exact, so the file holds the very values that the
			// decoding is compared with.
			double value = channel[i];
			uint64_t bits;
			std::memcpy(&bits, &value, 8);
			bytes += le_bytes(bits, 8);
		}
	}
	return bytes;
}

std::vector<std::string> run_in_dir(const std::string &command, const Planar &tones,
                                    const std::vector<std::string> &outputs, int *status)
{
	std::string dir = make_temp_dir();
	write_file(dir + "/in.raw", raw_f64(tones));
	*status = std::system(("cd '" + dir + "' && " + command).c_str());
	std::vector<std::string> written;
	// Results keep the order of outputs, with an empty string for each after a failure.
	for (const std::string &name : outputs)
		written.push_back(*status == 0 ? read_file(dir + "/" + name) : "");
	remove_tree(dir);
	return written;
}

std::string sox_raw_input(long rate, int channels)
{
	return format("-t raw -r %ld -c %d -e floating-point -b 64 -L in.raw", rate, channels);
}

std::string ffmpeg_input_channels(int channels)
{
	return channels == 3 ? "-ch_layout 3.0" : "-ac " + std::to_string(channels);
}

RunOptions library_leaks_allowed(Feed feed)
{
	RunOptions options;
	options.feed = feed;
	options.environment = with_library_leaks_suppressed({});
	return options;
}

} // namespace vt
