// SPDX-License-Identifier: ISC
// Tones that tell an encoder's channels apart: one tone a channel, handed to
// ffmpeg or sox as raw 64-bit float samples to write into a container, and
// the check that a decoding of pcmpress's stream carries each tone on the
// channel where Vorbis's order puts its speaker, at its level.
#ifndef TESTS_SUPPORT_TONES_H
#define TESTS_SUPPORT_TONES_H

#include <string>
#include <vector>

#include "audio.h"
#include "run.h"

namespace vt {

// One tone a channel, each its own frequency: over an input whose length is
// a whole number of their periods, the tones are orthogonal, so a channel
// correlates with its own tone alone. All are multiples of 20 Hz: any
// multiple of 1/20 s that is a whole number of frames holds whole periods
// of each (0.2 s does at every common rate, 11,025 Hz included). The
// fourth channel is the LFE of 5.1, which libvorbisenc codes up to some
// 150 Hz only (measured: a tone of 900 Hz there decodes at 8 % of its level).
inline constexpr double kTones[] = {300, 500, 700, 60, 1100, 1300};

// `frames` frames of the tones of `channels` channels (at most 6) at half
// scale, channel c carrying kTones[c].
Planar channel_tones(int channels, long rate, long frames);

// Where a decoder of the Vorbis stream finds WAV channel w: Vorbis I's
// order for the count (1, 2 and 4 as in WAV; 3: left, centre, right; 5:
// front left, centre, front right, rear left, rear right; 6: the same, then
// LFE), given as the WAV channel for each Vorbis channel. WAV's default
// order for the count is taken, as it is for AIFF, CAF and AU files.
std::vector<int> wav_channel_of_vorbis(int channels);

// What is wrong with the decoded channels: each Vorbis channel must carry
// its WAV channel's tone (correlation above 0.95) at its level (0.75 to
// 1.33 of it: a scale off by a factor of 2 or more shows) and no other tone
// (correlation below 0.1). Empty when all is right.
std::vector<std::string> misplaced(const Planar &decoded, const Planar &tones);

// A decoding with a fault that misplaced must see: the first two channels
// swapped, or for mono the level halved.
Planar with_a_fault(const Planar &decoded);

// What is wrong with pcmpress's encoding of `input`, fed by `feed`: it
// must say "Done." with status 0, and its stream decode through
// libvorbisfile at `rate` to as many frames and channels as `tones` has,
// each channel in its place (misplaced); and misplaced must see the fault
// that with_a_fault puts into that decoding; `notes`, lines each ended by a
// newline, come before "Done.". Empty when all is right.
std::vector<std::string> encoding_problems(const std::string &input, Feed feed, long rate, const Planar &tones,
                                           const std::string &notes = "");

// The bytes of raw 64-bit float samples, interleaved, little-endian by
// arithmetic on the bits (ffmpeg's f64le, sox's -e floating-point -b 64 -L).
std::string raw_f64(const Planar &planar);

// Runs `command` in a fresh directory that holds `tones` as in.raw (raw_f64)
// and returns the bytes of each of `outputs` written there (all empty where
// the command failed); `status` gets the command's.
std::vector<std::string> run_in_dir(const std::string &command, const Planar &tones,
                                    const std::vector<std::string> &outputs, int *status);

// sox's options for the in.raw of run_in_dir.
std::string sox_raw_input(long rate, int channels);

// ffmpeg's raw input options for `channels` channels. Asked only for a
// count, ffmpeg 5.1 takes 3 channels as 2.1 (front left, front right, LFE)
// and writes a WAV or Wave64 file with channel mask 0xB, which pcmpress
// refuses since Vorbis's 3 channels have no LFE; 3.0 (mask 0x7) puts the
// third channel in the centre, where both WAV's default order and Vorbis's
// order for 3 put it.
std::string ffmpeg_input_channels(int channels);

// Options for a pcmpress run fed by `feed`. libvorbisenc 1.3.7 leaks a
// block when it sets up six channels (see tests/support/fixtures.cpp); in
// the sanitizer build that is not pcmpress's.
RunOptions library_leaks_allowed(Feed feed);

} // namespace vt

#endif
