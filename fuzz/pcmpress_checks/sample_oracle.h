// SPDX-License-Identifier: ISC
// Every sample fed to the encoder against the input bytes it came from,
// read here by the harness's own rules for each sample format (byte order,
// sign, full scale 2^(8n - 1), floats clipped to -1..1 with NaN as 0, G.711
// from its own tables, checked against values of the published ones), with
// each channel in the Vorbis place of its speaker's name. The harness does
// not read the container: it records what was fed and looks for where the
// input holds it, in the sample type and speaker order (WAV's default for
// the count, or the one the channel mask names) of the layout the run
// reports, either interleaved frames from one offset or one run of samples
// a channel (a body held and interleaved). The bytes must have been taken
// before they were fed: what the walk says it took was taken. So any
// container the tool takes is checked without the harness knowing it.
#ifndef PCMPRESS_CHECKS_SAMPLE_ORACLE_H
#define PCMPRESS_CHECKS_SAMPLE_ORACLE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pcmpress/layout.h"
#include "reader_checks.h"

enum sample_kind { KIND_SIGNED, KIND_UNSIGNED, KIND_FLOAT, KIND_ALAW, KIND_MULAW };

struct sample_format {
	const char *name;
	enum sample_kind kind;
	int bytes;
	bool big_endian;
};

inline const sample_format sample_formats[] = {
    {"s16le", KIND_SIGNED, 2, false}, {"u8", KIND_UNSIGNED, 1, false},  {"s8", KIND_SIGNED, 1, false},
    {"s16be", KIND_SIGNED, 2, true},  {"s24le", KIND_SIGNED, 3, false}, {"s24be", KIND_SIGNED, 3, true},
    {"s32le", KIND_SIGNED, 4, false}, {"s32be", KIND_SIGNED, 4, true},  {"f32le", KIND_FLOAT, 4, false},
    {"f32be", KIND_FLOAT, 4, true},   {"f64le", KIND_FLOAT, 8, false},  {"f64be", KIND_FLOAT, 8, true},
    {"alaw", KIND_ALAW, 1, false},    {"mulaw", KIND_MULAW, 1, false},
};

// G.711 codes as 16-bit linear values: A-law codes have their even bits
// inverted, a set sign bit is positive, and a segment s > 0 holds (2m + 33)
// steps of 2^(s + 2); mu-law codes are inverted whole, a set sign bit is
// negative, and hold (2m + 33) steps of 2^(e + 2) less the bias of 132.
struct G711 {
	int alaw[256], mulaw[256];
	G711()
	{
		for (int code = 0; code < 256; code++) {
			int a = code ^ 0x55, segment = a >> 4 & 7, step = a & 15;
			int a_size = segment == 0 ? (2 * step + 1) * 8 : (2 * step + 33) << (segment + 2);
			alaw[code] = a & 0x80 ? a_size : -a_size;
			int u = ~code & 0xff, exponent = u >> 4 & 7, u_step = u & 15;
			int u_size = ((2 * u_step + 33) << (exponent + 2)) - 132;
			mulaw[code] = u & 0x80 ? -u_size : u_size;
		}
		// Values of the published tables, so that this reading is not just
		// a copy of pcmpress's.
		if (alaw[0xd5] != 8 || alaw[0x55] != -8 || alaw[0xaa] != 32256 || alaw[0x2a] != -32256 ||
		    mulaw[0xff] != 0 || mulaw[0x80] != 32124 || mulaw[0x00] != -32124 || mulaw[0xf0] != 120 ||
		    mulaw[0xef] != 132)
			fail("the harness's own G.711 tables are wrong");
	}
};

inline float clipped(double value)
{
	if (std::isnan(value))
		return 0.0f;
	return value > 1.0 ? 1.0f : value < -1.0 ? -1.0f : (float)value;
}

// The sample at `in` as pcmpress must hand it to the encoder.
inline float expected_sample(const sample_format &format, const uint8_t *in)
{
	static const G711 g711;
	uint64_t raw = 0;
	for (int i = 0; i < format.bytes; i++)
		raw |= (uint64_t)in[format.big_endian ? i : format.bytes - 1 - i] << (8 * (format.bytes - 1 - i));
	switch (format.kind) {
	case KIND_UNSIGNED: return (float)((int)in[0] - 128) / 128.0f;
	case KIND_ALAW: return (float)g711.alaw[in[0]] / 32768.0f;
	case KIND_MULAW: return (float)g711.mulaw[in[0]] / 32768.0f;
	case KIND_FLOAT:
		if (format.bytes == 4) {
			uint32_t bits = (uint32_t)raw;
			float value;
			memcpy(&value, &bits, 4);
			return clipped(value);
		} else {
			double value;
			memcpy(&value, &raw, 8);
			return clipped(value);
		}
	case KIND_SIGNED: break;
	}
	int64_t value = (int64_t)raw;
	if (raw >> (8 * format.bytes - 1))
		value -= (int64_t)1 << (8 * format.bytes);
	return (float)std::ldexp((double)value, -(8 * format.bytes - 1));
}

// The Vorbis place of WAV-ordered channel `index` of `channels`, named by
// its speaker: the index-th lowest bit of `mask`, or of WAV's default
// layout for the count when the mask is 0. -1 when Vorbis's order for that
// count has no place for the speaker. Back and side speakers both fill the
// surround pair below 8 channels; 8 channels have a place for each.
inline int vorbis_place(uint32_t mask, int channels, int index)
{
	enum { FL, FR, C, LFE, LS, RS, RC, SL, SR, RL, RR, NONE };
	static const int order[9][8] = {
	    {}, {},
	    {FL, FR},
	    {FL, C, FR},
	    {FL, FR, LS, RS},
	    {FL, C, FR, LS, RS},
	    {FL, C, FR, LS, RS, LFE},
	    {FL, C, FR, LS, RS, RC, LFE},
	    {FL, C, FR, SL, SR, RL, RR, LFE},
	};
	static const uint32_t default_mask[9] = {0, 0, 0x3, 0x7, 0x33, 0x37, 0x3f, 0x70f, 0x63f};
	if (channels == 1)
		return 0;
	if (channels > 8)
		return index;
	uint32_t speakers = mask ? mask : default_mask[channels];
	int bit = -1;
	for (int b = 0, seen = 0; b < 32; b++)
		if (speakers >> b & 1 && seen++ == index) {
			bit = b;
			break;
		}
	bool eight = channels == 8;
	int name;
	switch (bit) {
	case 0: name = FL; break;
	case 1: name = FR; break;
	case 2: name = C; break;
	case 3: name = LFE; break;
	case 4: name = eight ? RL : LS; break;  // back left
	case 5: name = eight ? RR : RS; break;  // back right
	case 8: name = RC; break;               // back centre
	case 9: name = eight ? SL : LS; break;  // side left
	case 10: name = eight ? SR : RS; break; // side right
	default: name = NONE; break;
	}
	for (int place = 0; place < channels; place++)
		if (order[channels][place] == name)
			return place;
	return -1;
}

// The Vorbis places of WAV channels 0 .. channels - 1 for `mask`; empty
// where a speaker has no place of its own.
inline std::vector<int> places_of(uint32_t mask, int channels)
{
	std::vector<int> places;
	std::vector<bool> taken((size_t)channels);
	for (int index = 0; index < channels; index++) {
		int place = vorbis_place(mask, channels, index);
		if (place < 0 || taken[(size_t)place])
			return {};
		taken[(size_t)place] = true;
		places.push_back(place);
	}
	return places;
}

// What was fed: the samples of each Vorbis channel in order, and at each
// run the frames so far and the bytes taken by then.
struct Fed {
	int channels;
	std::vector<std::vector<float>> samples;
	std::vector<uint64_t> frames_by, taken_by;
	uint64_t frames;
};

inline void fed_record(Fed *fed, float *const *buffer, int count, uint64_t taken, size_t input_size)
{
	if (fed->samples.empty())
		fed->samples.resize((size_t)fed->channels);
	for (int c = 0; c < fed->channels; c++)
		fed->samples[(size_t)c].insert(fed->samples[(size_t)c].end(), buffer[c], buffer[c] + count);
	fed->frames += (uint64_t)count;
	fed->frames_by.push_back(fed->frames);
	fed->taken_by.push_back(taken);
	// Each sample of a container takes a byte at least.
	if (fed->frames * (uint64_t)fed->channels > input_size)
		fail("%llu frames of %d channels fed from %zu bytes", (unsigned long long)fed->frames, fed->channels,
		     input_size);
}

// Whether WAV channel w's samples, at `at` and then every `stride` bytes,
// are those fed in Vorbis channel places[w].
inline bool channel_matches(const Fed &fed, const sample_format &format, const uint8_t *data, uint64_t at,
                            size_t stride, int place)
{
	const std::vector<float> &samples = fed.samples[(size_t)place];
	for (uint64_t i = 0; i < fed.frames; i++) {
		float want = expected_sample(format, data + at + i * stride), got = samples[(size_t)i];
		if (!(got == want))
			return false;
	}
	return true;
}

// Interleaved frames from `at`: every frame converted was taken first.
inline bool frames_match(const Fed &fed, const sample_format &format, const std::vector<int> &places,
                         const uint8_t *data, size_t size, uint64_t at)
{
	size_t frame = (size_t)format.bytes * (size_t)fed.channels;
	if (at + fed.frames * frame > size)
		return false;
	if (!(fed.samples[(size_t)places[0]][0] == expected_sample(format, data + at)))
		return false;
	for (size_t run = 0; run < fed.frames_by.size(); run++)
		if (at + fed.frames_by[run] * frame > fed.taken_by[run])
			return false;
	for (int w = 0; w < fed.channels; w++)
		if (!channel_matches(fed, format, data, at + (uint64_t)w * format.bytes, frame, places[(size_t)w]))
			return false;
	return true;
}

// A run of samples a channel, one after another in the input and all taken
// before the first frame was fed; the earliest place for each.
inline bool planes_match(const Fed &fed, const sample_format &format, const std::vector<int> &places,
                         const uint8_t *data, size_t size)
{
	uint64_t length = fed.frames * (uint64_t)format.bytes, from = 0;
	for (int w = 0; w < fed.channels; w++) {
		uint64_t at = from;
		while (at + length <= size && !channel_matches(fed, format, data, at, (size_t)format.bytes, places[(size_t)w]))
			at++;
		if (at + length > size || at + length > fed.taken_by[0])
			return false;
		from = at + length;
	}
	return true;
}

// The harness's reading of each sample type the tool's layouts name.
inline const sample_format &format_of(enum sample_type type)
{
	static const char *const names[] = {"u8",    "s16le", "s24le", "s32le", "f32le", "f64le", "alaw",
	                                    "mulaw", "s8",    "s16be", "s24be", "s32be", "f32be", "f64be"};
	if ((size_t)type >= sizeof names / sizeof names[0])
		fail("sample type %d of no known reading", (int)type);
	for (const sample_format &format : sample_formats)
		if (strcmp(format.name, names[type]) == 0)
			return format;
	fail("no reading named %s", names[type]);
}

// Where the input holds every sample fed, as the sample type and speaker
// order of the layout that the run reports; aborts where it does not. A
// speaker order that puts two channels in one place is not Vorbis's.
inline void check_samples_explained(const Fed &fed, const struct sample_layout &layout, const uint8_t *data,
                                    size_t size)
{
	if (fed.frames == 0)
		return;
	if (layout.channels != fed.channels)
		fail("a layout of %d channels, and frames of %d", layout.channels, fed.channels);
	const sample_format &format = format_of(layout.type);
	std::vector<int> places = places_of(layout.channel_mask, fed.channels);
	if (places.empty())
		fail("channel mask 0x%x for %d channels, whose speakers Vorbis's order has no places for",
		     (unsigned)layout.channel_mask, fed.channels);
	for (uint64_t at = 0; at < size; at++)
		if (frames_match(fed, format, places, data, size, at)) {
			fz::note(110, (long long)layout.type);
			return;
		}
	if (fed.channels > 1 && planes_match(fed, format, places, data, size)) {
		fz::note(111, (long long)layout.type);
		return;
	}
	fail("%llu frames of %d channels fed (the first %.9g) that the input holds nowhere as %s in the layout's speaker "
	     "order, as taken",
	     (unsigned long long)fed.frames, fed.channels, (double)fed.samples[0][0], format.name);
}

#endif
