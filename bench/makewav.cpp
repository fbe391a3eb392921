// SPDX-License-Identifier: ISC
// bench-makewav SECONDS: writes SECONDS of music-like 16-bit stereo 44.1 kHz
// audio as a WAV file (44-byte header) to standard output. A four-chord
// progression of detuned pads, a bass line, a melody of enveloped notes,
// kick, snare and hi-hat made of noise, and a faint noise floor: tonal,
// transient and noisy material for the encoder and decoder to work on. The
// same SECONDS always give the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wav.h"

namespace {

const double pi = 3.14159265358979323846;
const uint32_t rate = 44100;

// Sine by table: 4096 steps a period, looked up by the top 12 bits of a
// 32-bit phase, so ten minutes of audio take seconds to make.
float sine[4096];

float wave(uint32_t phase)
{
	return sine[phase >> 20];
}

uint32_t step_for(double hertz)
{
	return (uint32_t)(hertz / rate * 4294967296.0);
}

double note_hertz(int midinote)
{
	return 440.0 * std::pow(2.0, (midinote - 69) / 12.0);
}

// A deterministic generator for the melody's choices and for noise.
uint32_t lcg_state = 12345;

uint32_t lcg()
{
	lcg_state = lcg_state * 1664525u + 1013904223u;
	return lcg_state;
}

float noise()
{
	return (float)((int32_t)lcg() / 2147483648.0);
}

void put16(uint16_t value)
{
	putchar(value & 0xff);
	putchar(value >> 8);
}

} // namespace

int main(int argc, char **argv)
{
	double seconds = argc == 2 ? atof(argv[1]) : 0;
	if (!(seconds > 0 && seconds <= 3600)) {
		fprintf(stderr, "usage: bench-makewav SECONDS (0 < SECONDS <= 3600)\n");
		return 1;
	}
	for (int i = 0; i < 4096; i++)
		sine[i] = (float)std::sin(2 * pi * i / 4096);

	uint32_t framecount = (uint32_t)(seconds * rate);
	uint32_t databytes = framecount * 4;
	std::string header = wav_header(databytes, 2, rate);
	fwrite(header.data(), 1, header.size(), stdout);

	// 120 beats a minute: a beat is 22050 frames, a bar of four beats
	// carries one chord of C, G, A minor, F.
	const uint32_t beat = rate / 2;
	const int chords[4][3] = {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}};
	const int scale[5] = {0, 2, 4, 7, 9}; // major pentatonic over the chord's root
	uint32_t padphase[3][2][2] = {}, padstep[3][2][2] = {};
	uint32_t bassphase = 0, bassstep = 0, melodyphase[2] = {}, melodystep = 0;
	uint32_t kickphase = 0;
	double melodyage = 1e9, melodypan = 0.5;
	float snarestate = 0;

	for (uint32_t frame = 0; frame < framecount; frame++) {
		uint32_t inbeat = frame % beat, beatnumber = frame / beat;
		uint32_t bar = beatnumber / 4;
		const int *chord = chords[bar % 4];
		if (frame % (4 * beat) == 0) {
			// Each pad voice has a slightly different pitch per channel,
			// and an octave partial, for stereo width.
			for (int v = 0; v < 3; v++)
				for (int ch = 0; ch < 2; ch++) {
					double hz = note_hertz(chord[v]) * (ch ? 1.0015 : 0.9985);
					padstep[v][ch][0] = step_for(hz);
					padstep[v][ch][1] = step_for(2 * hz);
				}
			bassstep = step_for(note_hertz(chord[0] - 24));
		}
		if (frame % (beat / 2) == 0 && lcg() % 4 != 0) {
			// A new melody note on most eighths, from the scale over the
			// chord's root, one or two octaves up, placed left or right.
			uint32_t choice = lcg();
			int midinote = chord[0] + 12 + 12 * (choice % 2) + scale[choice / 2 % 5];
			melodystep = step_for(note_hertz(midinote));
			melodyage = 0;
			melodypan = 0.2 + 0.6 * (choice / 16 % 100) / 100.0;
		}

		// Pad: slow swell over the bar, falling at its end.
		double inbar = (double)(frame % (4 * beat)) / (4 * beat);
		double padgain = 0.06 * std::min(1.0, inbar * 6) * std::min(1.0, (1 - inbar) * 10);
		float pad[2] = {0, 0};
		for (int v = 0; v < 3; v++)
			for (int ch = 0; ch < 2; ch++) {
				pad[ch] += wave(padphase[v][ch][0]) + 0.35f * wave(padphase[v][ch][1]);
				padphase[v][ch][0] += padstep[v][ch][0];
				padphase[v][ch][1] += padstep[v][ch][1];
			}

		// Bass: a plucked note on every beat.
		double beattime = (double)inbeat / rate;
		float bass = (float)(0.22 * std::exp(-beattime * 5)) *
		             (wave(bassphase) + 0.3f * wave(bassphase * 2));
		bassphase += bassstep;

		// Melody: fast attack, exponential decay, two partials.
		double melodytime = melodyage / rate;
		double melodygain = 0.16 * std::min(1.0, melodytime * 200) * std::exp(-melodytime * 4);
		float melody = (float)melodygain * (wave(melodyphase[0]) + 0.25f * wave(melodyphase[1]));
		melodyphase[0] += melodystep;
		melodyphase[1] += 3 * melodystep;
		melodyage++;

		// Kick on beats 1 and 3: a sine sweeping down from 120 Hz.
		float kick = 0;
		if (beatnumber % 2 == 0 && beattime < 0.25) {
			kick = (float)(0.35 * std::exp(-beattime * 14)) * wave(kickphase);
			kickphase += step_for(45 + 75 * std::exp(-beattime * 30));
		} else {
			kickphase = 0;
		}

		// Snare on beats 2 and 4 and hi-hat on every eighth: noise bursts,
		// the snare's low-passed a little.
		float snare = 0, hat = 0;
		float white = noise();
		if (beatnumber % 2 == 1 && beattime < 0.2) {
			snarestate += 0.5f * (white - snarestate);
			snare = (float)(0.2 * std::exp(-beattime * 25)) * snarestate;
		}
		double eighthtime = (double)(frame % (beat / 2)) / rate;
		if (eighthtime < 0.05)
			hat = (float)(0.05 * std::exp(-eighthtime * 90)) * noise();

		float floor = 0.002f * white;
		float left = (float)padgain * pad[0] + bass + (float)(1 - melodypan) * melody + kick +
		             snare + 0.7f * hat + floor;
		float right = (float)padgain * pad[1] + bass + (float)melodypan * melody + kick +
		              snare + 1.0f * hat - floor;
		for (float sample : {left, right}) {
			long value = std::lround(sample * 32767.0f);
			value = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
			put16((uint16_t)(int16_t)value);
		}
	}
	return 0;
}
