// SPDX-License-Identifier: ISC
// demo-makewav SECONDS: writes a 16-bit stereo 44.1 kHz WAV to standard
// output: a major chord on the left, a rising sweep on the right, both under
// a slow tremolo, so the encoder has tonal and moving content to work on.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wav.h"

namespace {

const double pi = 3.14159265358979323846;

void put16(uint16_t value)
{
	putchar(value & 0xff);
	putchar(value >> 8);
}

} // namespace

int main(int argc, char **argv)
{
	double seconds = argc > 1 ? atof(argv[1]) : 5.0;
	if (!(seconds > 0 && seconds < 3600)) {
		fprintf(stderr, "usage: demo-makewav SECONDS (0 < SECONDS < 3600)\n");
		return 1;
	}
	const uint32_t rate = 44100;
	uint32_t framecount = (uint32_t)(seconds * rate);
	uint32_t databytes = framecount * 4;

	std::string header = wav_header(databytes, 2, rate);
	fwrite(header.data(), 1, header.size(), stdout);

	const double chord[] = {261.63, 329.63, 392.00, 523.25};
	for (uint32_t i = 0; i < framecount; i++) {
		double t = (double)i / rate;
		double tremolo = 0.75 + 0.25 * std::sin(2 * pi * 0.5 * t);
		double left = 0;
		for (double f : chord)
			left += std::sin(2 * pi * f * t) / 4;
		// A logarithmic sweep from 100 Hz to 8 kHz over the whole length.
		double ratio = 80.0;
		double phase = 2 * pi * 100.0 * seconds / std::log(ratio) *
		               (std::pow(ratio, t / seconds) - 1);
		double right = std::sin(phase);
		put16((uint16_t)(int16_t)std::lround(left * tremolo * 0.6 * 32767));
		put16((uint16_t)(int16_t)std::lround(right * tremolo * 0.5 * 32767));
	}
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "demo-makewav: error writing standard output\n");
		return 1;
	}
	return 0;
}
