// SPDX-License-Identifier: ISC
// bench-makewav SECONDS [TYPE [FLOATS]]: writes SECONDS of music-like audio
// at 44.1 kHz as a WAV, AIFF or CAF file to standard output. A four-chord
// progression of detuned pads, a bass line, a melody of enveloped notes,
// kick, snare and hi-hat made of noise, and a faint noise floor: tonal,
// transient and noisy material for the encoder and decoder to work on. The
// same arguments always give the same bytes.
//
// TYPE: s16 (16-bit stereo, the 44-byte header; the default), s24 (24-bit
// stereo), f32 (32-bit float stereo), six (16-bit, 6 channels: the two
// channels, their mean as centre, the bass alone as LFE, each side again
// as back), aiff (16-bit stereo AIFF: big-endian samples) or caf (32-bit
// float stereo CAF, "lpcm" in its big-endian order). With FLOATS the
// samples also go to that file as the floats they stand for, in Vorbis
// channel order, planar in blocks of as many frames as 4,096 bytes of the
// file's samples hold: what bench-bare-encode reads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound_headers.h"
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

enum Type { S16, S24, F32, SIX, AIFF, CAF };

// AIFF: "FORM" around a "COMM" of 18 bytes and an "SSND" whose offset and
// block size are 0, as a plain AIFF (no AIFF-C version chunk) has them.
std::string aiff_header(int channels, uint32_t frames, int bits, uint32_t databytes)
{
	std::string comm = "COMM" + be_bytes(18, 4) + be_bytes(channels, 2) + be_bytes(frames, 4) +
	                   be_bytes(bits, 2) + aiff_extended(rate);
	std::string ssnd = "SSND" + be_bytes(8 + (uint64_t)databytes, 4) + be_bytes(0, 4) + be_bytes(0, 4);
	return "FORM" + be_bytes(4 + comm.size() + ssnd.size() + databytes, 4) + "AIFF" + comm + ssnd;
}

// CAF: the file header, "desc" for float "lpcm" (flag bit 0; bit 1 clear,
// so big-endian), one frame a packet, then "data" with its edit count.
std::string caf_header(int channels, int bits, uint32_t databytes)
{
	std::string desc = caf_desc(rate, "lpcm", 1, channels * bits / 8, 1, channels, bits);
	return std::string("caff\x00\x01\x00\x00", 8) + "desc" + be_bytes(desc.size(), 8) + desc + "data" +
	       be_bytes(4 + (uint64_t)databytes, 8) + be_bytes(0, 4);
}

// One frame's samples in their file's bytes, and as floats in Vorbis order
// into the block that `floats` collects.
struct Writer {
	Type type;
	int channels;
	bool big_endian;
	FILE *floats;
	long block_frames, in_block;
	std::vector<float> block; // channel-major

	void put(uint64_t value, int bytes)
	{
		for (int i = 0; i < bytes; i++)
			putchar((int)(value >> (8 * (big_endian ? bytes - 1 - i : i)) & 0xff));
	}

	void frame(float left, float right, float bass)
	{
		float wav[6] = {left, right, (left + right) / 2, bass, left, right};
		static const int vorbis_of_wav[6] = {0, 2, 1, 5, 3, 4};
		for (int c = 0; c < channels; c++) {
			float value;
			if (type == F32 || type == CAF) {
				value = std::max(-1.0f, std::min(1.0f, wav[c]));
				uint32_t bits;
				memcpy(&bits, &value, 4);
				put(bits, 4);
			} else if (type == S24) {
				long integer = std::max(-8388608L, std::min(8388607L, std::lround(wav[c] * 8388607.0f)));
				put((uint64_t)integer, 3);
				value = (float)integer * 0x1p-23f;
			} else {
				long integer = std::max(-32768L, std::min(32767L, std::lround(wav[c] * 32767.0f)));
				put((uint64_t)integer, 2);
				value = (float)integer * 0x1p-15f;
			}
			int place = type == SIX ? vorbis_of_wav[c] : c;
			block[(size_t)place * block_frames + in_block] = value;
		}
		if (++in_block == block_frames)
			flush();
	}

	// The block so far, channel by channel.
	void flush()
	{
		if (floats)
			for (int c = 0; c < channels; c++)
				fwrite(&block[(size_t)c * block_frames], sizeof(float), in_block, floats);
		in_block = 0;
	}
};

} // namespace

int main(int argc, char **argv)
{
	double seconds = argc >= 2 ? atof(argv[1]) : 0;
	std::string typename_ = argc >= 3 ? argv[2] : "s16";
	Type type = typename_ == "s24"    ? S24
	            : typename_ == "f32"  ? F32
	            : typename_ == "six"  ? SIX
	            : typename_ == "aiff" ? AIFF
	            : typename_ == "caf"  ? CAF
	                                  : S16;
	if (!(seconds > 0 && seconds <= 3600) || argc > 4 ||
	    (type == S16 && typename_ != "s16")) {
		fprintf(stderr, "usage: bench-makewav SECONDS [s16|s24|f32|six|aiff|caf [FLOATS]] (0 < SECONDS <= 3600)\n");
		return 1;
	}
	for (int i = 0; i < 4096; i++)
		sine[i] = (float)std::sin(2 * pi * i / 4096);

	Writer writer = {type, type == SIX ? 6 : 2, type == AIFF || type == CAF, nullptr, 0, 0, {}};
	int sample_bytes = type == S24 ? 3 : type == F32 || type == CAF ? 4 : 2;
	uint32_t frame_bytes = (uint32_t)(sample_bytes * writer.channels);
	writer.block_frames = 4096 / frame_bytes;
	writer.block.resize((size_t)writer.block_frames * writer.channels);
	if (argc == 4 && !(writer.floats = fopen(argv[3], "wb"))) {
		perror(argv[3]);
		return 1;
	}

	uint32_t framecount = (uint32_t)(seconds * rate);
	uint32_t databytes = framecount * frame_bytes;
	// The other WAV types as FFmpeg writes them: WAVE_FORMAT_EXTENSIBLE.
	std::string format = riff_chunk("fmt ", wav_format_body(0xfffe, writer.channels, rate, frame_bytes,
	                                                        8 * sample_bytes, type == F32 ? 3 : 1));
	std::string header = type == S16    ? wav_header(databytes, 2, rate)
	                     : type == AIFF ? aiff_header(writer.channels, framecount, 8 * sample_bytes, databytes)
	                     : type == CAF  ? caf_header(writer.channels, 8 * sample_bytes, databytes)
	                                    : "RIFF" + le_bytes(4 + format.size() + 8 + databytes, 4) + "WAVE" +
	                                          format + "data" + le_bytes(databytes, 4);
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
		writer.frame(left, right, bass);
	}
	writer.flush();
	if (writer.floats && fclose(writer.floats) != 0) {
		perror(argv[3]);
		return 1;
	}
	return 0;
}
