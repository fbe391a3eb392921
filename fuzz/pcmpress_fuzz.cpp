// SPDX-License-Identifier: ISC
// pcmpress's own input side and encoder loop, driven in process and in
// main's order over the fuzz bytes: a reader over the harness's own read
// function, recognise(), source_open (a container's walker up to its sound
// data and the PCM source, or the FLAC source over libFLAC with the tool's
// own callbacks), the layout or its refusal, encoder_start with the header
// pages, source_put and encoder_pages until the source ends, encoder_finish
// and source_close; then a check of what came out: it must decode at the
// lowest level (pages, three headers, a decoder that sets up, every audio
// packet accepted) to exactly as many frames as were fed in, in the
// layout's channel count and rate. A refused input writes nothing.
//
// On the way the harness holds each step to what main relies on, against
// its own second reading of the input: what the first bytes say; where
// bare samples start (the "da" search); that the reader hands on every
// byte once, in order, the look-ahead first, and never reads past the end
// or a byte it did not read (AddressSanitizer watches the look-ahead); the
// layout against the format fields and the channel places by speaker bits;
// and, through the encoder's frames hook, every sample fed to the encoder,
// re-read from the input bytes at the place the harness tracks from the
// reader's offsets by its own rules (byte order, sign, scale, clipping,
// G.711 by its own formula, the channel's place in Vorbis's order), into a
// buffer filled with NaN first, so that a conversion or a channel that
// lands elsewhere is a finding and not only a sample out of range.
//
// FLAC (at the start or behind an ID3v2 tag) and Ogg whose first packet
// begins 0x7F "FLAC" take the tool's FLAC source. The harness decodes the
// same bytes a second time with libFLAC and callbacks of its own, in step
// with the tool's frames: the reader must stand where the stream starts,
// with the bytes looked at still to be served first; libFLAC must not
// crash or hang; every frame the tool feeds must be the next frame of the
// harness's decode that fits the stream, each sample in its Vorbis channel
// at full scale 2^(bits - 1); the tool must feed every such frame, and its
// verdict (status 1) must be damaged exactly where the harness's decode
// reports an error, has a frame that does not fit, falls short of the
// samples STREAMINFO states or misses its MD5 signature: no frame is lost
// silently. The comments written must be FLAC's, pictures in base64.
// Anything else aborts.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <strings.h>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisenc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define PCMPRESS_FUZZ_POISON 1
#endif
#endif

#include "fuzz_support.h"
#include "pcmpress/encoder.h"
#include "pcmpress/failure.h"
#include "pcmpress/layout.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/source.h"

namespace {

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	fputs("pcmpress harness: ", stderr);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	va_end(args);
	abort();
}

uint64_t be_at(const uint8_t *bytes, int count)
{
	uint64_t value = 0;
	for (int i = 0; i < count; i++)
		value = value << 8 | bytes[i];
	return value;
}

uint64_t le_at(const uint8_t *bytes, int count)
{
	uint64_t value = 0;
	for (int i = count - 1; i >= 0; i--)
		value = value << 8 | bytes[i];
	return value;
}

// Whether the source is putting frames into the encoder: only then does
// the harness's vorbis_analysis_buffer (below) fill what it hands out with
// NaN, not when libvorbis asks for room of its own at the end.
bool filling;

} // namespace

// libvorbis's own, with the arrays it hands out filled with NaN first, so
// that a cell that a conversion leaves alone is told from one it wrote.
// The tool's encoder_buffer calls it; the executable's definition comes
// before the library's.
extern "C" float **vorbis_analysis_buffer(vorbis_dsp_state *dsp, int vals)
{
	typedef float **(*buffer_function)(vorbis_dsp_state *, int);
	static const buffer_function library = (buffer_function)dlsym(RTLD_NEXT, "vorbis_analysis_buffer");
	if (library == NULL)
		fail("libvorbis's vorbis_analysis_buffer not found behind the harness's");
	float **buffer = library(dsp, vals);
	if (filling && buffer != NULL)
		for (int c = 0; c < dsp->vi->channels; c++)
			for (int i = 0; i < vals; i++)
				buffer[c][i] = NAN;
	return buffer;
}

namespace {

// ---- The input, as the reader reads it ----------------------------------

// The fuzz bytes and what the harness counts of their reading.
struct Input {
	const uint8_t *data;
	size_t size;
	size_t delivered; // bytes handed to the reader so far
	size_t reads;
	bool ended; // a read came back short
	// Once a source takes the samples, the reader must serve what it
	// looked at first: a read then comes only with its look-ahead used up.
	bool serving;
	struct reader *in;
};

// The look-ahead's bytes that hold nothing read are poisoned: a use of one
// is an AddressSanitizer report.
void poison(const void *at, size_t count)
{
#ifdef PCMPRESS_FUZZ_POISON
	__asan_poison_memory_region(at, count);
#else
	(void)at;
	(void)count;
#endif
}

void unpoison(const void *at, size_t count)
{
#ifdef PCMPRESS_FUZZ_POISON
	__asan_unpoison_memory_region(at, count);
#else
	(void)at;
	(void)count;
#endif
}

// The harness's read function: the next bytes of the input, fewer only at
// its end; never called again once a read came back short.
size_t read_input(void *source, unsigned char *into, size_t count, bool *failed)
{
	Input *input = (Input *)source;
	struct reader *in = input->in;
	if (input->ended)
		fail("the reader reads on after a short read at offset %zu", input->delivered);
	if (count == 0)
		fail("a read of no bytes at offset %zu", input->delivered);
	if (++input->reads > input->size + 1)
		fail("read %zu of an input of %zu bytes", input->reads, input->size);
	if (input->serving && in->ahead_count != 0)
		fail("a read at offset %zu with %zu bytes looked at and not yet served", input->delivered, in->ahead_count);
	size_t got = input->size - input->delivered < count ? input->size - input->delivered : count;
	// A read into the look-ahead leaves only the bytes it holds readable.
	unsigned char *ahead = in->ahead, *ahead_end = in->ahead + sizeof in->ahead;
	bool into_ahead = into >= ahead && into < ahead_end;
	if (into_ahead && into + count > ahead_end)
		fail("a read of %zu bytes at %zu of the look-ahead's %zu", count, (size_t)(into - ahead), sizeof in->ahead);
	if (into_ahead) {
		unpoison(into, got);
		poison(into + got, (size_t)(ahead_end - (into + got)));
	}
	memcpy(into, input->data + input->delivered, got);
	input->delivered += got;
	input->ended = got < count;
	*failed = false;
	fz::note(99, (long long)got);
	return got;
}

// The reader against what the harness handed it: every byte read is taken
// or looked at, and the bytes looked at are the input's next.
void check_reader(const Input &input, const char *where)
{
	const struct reader &in = *input.in;
	if (in.taken + in.ahead_count != input.delivered)
		fail("%s: %llu bytes taken and %zu looked at of the %zu read", where, (unsigned long long)in.taken,
		     in.ahead_count, input.delivered);
	if (in.ahead_at + in.ahead_count > sizeof in.ahead)
		fail("%s: look-ahead of %zu bytes at %zu", where, in.ahead_count, in.ahead_at);
	if (memcmp(in.ahead + in.ahead_at, input.data + in.taken, in.ahead_count) != 0)
		fail("%s: the %zu bytes looked at are not the input's at offset %llu", where, in.ahead_count,
		     (unsigned long long)in.taken);
	if (in.ended != input.ended || in.failed)
		fail("%s: the reader says ended %d, failed %d; the input ended %d", where, in.ended, in.failed, input.ended);
}

// ---- What the input is, read here -----------------------------------------

// The bytes an ID3v2 tag at the start of the input takes, or 0 where there
// is none: a 10-byte header ("ID3", a major version of 2 to 4 and a
// revision other than 0xFF), the size in four 7-bit bytes, and 10 more for
// the footer that flag 0x10 announces.
uint64_t id3_tag_length(const uint8_t *data, size_t size)
{
	if (size < 10 || memcmp(data, "ID3", 3) != 0 || data[3] < 2 || data[3] > 4 || data[4] == 0xff)
		return 0;
	uint64_t length = 0;
	for (int i = 6; i < 10; i++) {
		if (data[i] >= 0x80)
			return 0;
		length = length * 128 + data[i];
	}
	return 10 + length + (data[5] & 0x10 ? 10 : 0);
}

// Where the FLAC stream that pcmpress must decode starts in the input, or
// -1 when it must not: "fLaC" at the start, or behind an ID3v2 tag; an Ogg
// page whose body (as its lacing values count it, 5 bytes or more) begins
// 0x7F "FLAC".
long long flac_stream_at(const uint8_t *data, size_t size)
{
	if (size >= 8 && memcmp(data, "fLaC", 4) == 0)
		return 0;
	uint64_t tag = id3_tag_length(data, size);
	if (tag != 0 && tag + 4 <= size && memcmp(data + tag, "fLaC", 4) == 0)
		return (long long)tag;
	if (size < 27 || memcmp(data, "OggS", 4) != 0 || size < 27 + (size_t)data[26])
		return -1;
	size_t body = 27 + (size_t)data[26], lacing = 0;
	for (size_t i = 27; i < body; i++)
		lacing += data[i];
	if (lacing >= 5 && body + 5 <= size && memcmp(data + body, "\x7f" "FLAC", 5) == 0)
		return 0;
	return -1;
}

// What the first bytes say, read here by their own rules; recognise() must
// agree, and take nothing but an ID3v2 tag.
void check_recognition(const uint8_t *data, size_t size, enum input_kind kind, const struct reader &in)
{
	static const uint8_t wave64_riff_guid[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
	                                             0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
	static const uint8_t wave64_wave_guid[16] = {'w', 'a', 'v', 'e', 0xf3, 0xac, 0xd3, 0x11,
	                                             0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
	auto starts = [&](size_t at, const void *bytes, size_t count) {
		return size >= at + count && memcmp(data + at, bytes, count) == 0;
	};
	int want = -1;
	if ((starts(0, "RIFF", 4) || starts(0, "RF64", 4)) && starts(8, "WAVE", 4))
		want = INPUT_WAV;
	else if (starts(0, "RIFX", 4) && starts(8, "WAVE", 4))
		want = INPUT_RIFX;
	else if (starts(0, "FORM", 4) && starts(8, "AIFF", 4))
		want = INPUT_AIFF;
	else if (starts(0, "FORM", 4) && starts(8, "AIFC", 4))
		want = INPUT_AIFC;
	else if (starts(0, wave64_riff_guid, 16) && starts(24, wave64_wave_guid, 16))
		want = INPUT_WAVE64;
	else if (starts(0, "caff\0\1", 6) && size >= 8)
		want = INPUT_CAF;
	else if (starts(0, ".snd", 4) && size >= 8 && be_at(data + 4, 4) >= 24)
		want = INPUT_AU;
	else if (starts(0, "fLaC", 4) && size >= 8)
		want = INPUT_FLAC;
	else if (starts(0, "\x1a\x45\xdf\xa3", 4) && size >= 8)
		want = INPUT_MATROSKA;
	if (want >= 0 && kind != want)
		fail("the input is of kind %d, recognise() says %d", want, kind);
	if (starts(0, "OggS", 4) && size >= 8 && kind != INPUT_OGG && kind != INPUT_OGG_FLAC)
		fail("an Ogg page recognised as kind %d", kind);
	if (kind == INPUT_MP3 && !starts(0, "ID3", 3) && !(size > 0 && data[0] == 0xff))
		fail("MP3 refused without an ID3v2 tag or a frame header in front");
	if (kind == INPUT_MP4 && !starts(4, "ftyp", 4))
		fail("MP4 refused without \"ftyp\" at offset 4");
	// FLAC behind an ID3v2 tag: "fLaC" where the tag ends, its footer
	// counted; the tag taken, and nothing else.
	uint64_t tag = id3_tag_length(data, size);
	bool behind_tag = tag != 0 && starts(tag, "fLaC", 4);
	if (behind_tag && kind != INPUT_FLAC)
		fail("\"fLaC\" behind an ID3v2 tag of %llu bytes, recognise() says kind %d", (unsigned long long)tag, kind);
	if (kind == INPUT_FLAC && !(starts(0, "fLaC", 4) && size >= 8) && !behind_tag)
		fail("FLAC recognised without \"fLaC\" at the start or behind an ID3v2 tag");
	uint64_t taken = tag == 0 ? 0 : tag < size ? tag : size;
	if (in.taken != taken)
		fail("recognise() took %llu bytes; the ID3v2 tag in front takes %llu", (unsigned long long)in.taken,
		     (unsigned long long)taken);
	bool from_flac = kind == INPUT_FLAC || kind == INPUT_OGG_FLAC;
	long long stream_at = flac_stream_at(data, size);
	if (from_flac != (stream_at >= 0))
		fail("input taken for %s, the harness reads %s", from_flac ? "FLAC" : "no FLAC",
		     stream_at >= 0 ? "FLAC" : "none");
}

// Bare samples start 8 bytes after the first "da" at an even offset below
// 60, or at offset 60: the walk must have taken the input up to there, or
// to its end.
void check_bare_start(const uint8_t *data, size_t size, const struct reader &in)
{
	size_t start = 60;
	for (size_t i = 0; i + 1 < size && i < 60; i += 2)
		if (data[i] == 'd' && data[i + 1] == 'a') {
			start = i + 8;
			break;
		}
	size_t first = start < size ? start : size;
	if (in.taken != first)
		fail("bare samples start at offset %zu; the walk took %llu bytes", first, (unsigned long long)in.taken);
}

// ---- The layout and the samples, read independently ------------------------

size_t type_bytes(enum sample_type type)
{
	switch (type) {
	case SAMPLE_U8: case SAMPLE_S8: case SAMPLE_ALAW: case SAMPLE_MULAW: return 1;
	case SAMPLE_S16: case SAMPLE_S16BE: return 2;
	case SAMPLE_S24: case SAMPLE_S24BE: return 3;
	case SAMPLE_S32: case SAMPLE_S32BE: case SAMPLE_F32: case SAMPLE_F32BE: return 4;
	case SAMPLE_F64: case SAMPLE_F64BE: return 8;
	}
	return 0;
}

// The sample types each container can state; anything else is a byte order
// or a signedness taken from the wrong place.
bool type_fits_container(enum sample_type type, enum input_kind kind)
{
	static const uint32_t bit = 1;
	static const uint32_t wav = bit << SAMPLE_U8 | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 |
	                            bit << SAMPLE_F32 | bit << SAMPLE_F64 | bit << SAMPLE_ALAW | bit << SAMPLE_MULAW;
	static const uint32_t big = bit << SAMPLE_S16BE | bit << SAMPLE_S24BE | bit << SAMPLE_S32BE;
	static const uint32_t big_float = bit << SAMPLE_F32BE | bit << SAMPLE_F64BE;
	static const uint32_t g711 = bit << SAMPLE_ALAW | bit << SAMPLE_MULAW;
	uint32_t allowed = 0;
	switch (kind) {
	case INPUT_BARE: allowed = bit << SAMPLE_S16; break;
	case INPUT_WAV: case INPUT_WAVE64: allowed = wav; break;
	case INPUT_RIFX: allowed = bit << SAMPLE_U8 | big | big_float | g711; break;
	case INPUT_AIFF: allowed = bit << SAMPLE_S8 | big; break;
	case INPUT_AIFC:
		// NONE/twos, sowt, in24/in32, fl32/fl64, G.711, "raw ".
		allowed = bit << SAMPLE_S8 | big | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 | big_float |
		          g711 | bit << SAMPLE_U8;
		break;
	case INPUT_CAF:
		allowed = bit << SAMPLE_S8 | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 | big |
		          bit << SAMPLE_F32 | bit << SAMPLE_F64 | big_float | g711;
		break;
	case INPUT_AU: allowed = bit << SAMPLE_S8 | big | big_float | g711; break;
	default: break;
	}
	return allowed & bit << type;
}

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

float clipped(double value)
{
	if (std::isnan(value))
		return 0.0f;
	return value > 1.0 ? 1.0f : value < -1.0 ? -1.0f : (float)value;
}

// The sample at `in` as pcmpress must hand it to the encoder.
float expected_sample(enum sample_type type, const uint8_t *in)
{
	static const G711 g711;
	bool big = type >= SAMPLE_S16BE;
	int count = (int)type_bytes(type);
	switch (type) {
	case SAMPLE_U8: return (float)((int)in[0] - 128) / 128.0f;
	case SAMPLE_S8: return (float)(int8_t)in[0] / 128.0f;
	case SAMPLE_ALAW: return (float)g711.alaw[in[0]] / 32768.0f;
	case SAMPLE_MULAW: return (float)g711.mulaw[in[0]] / 32768.0f;
	case SAMPLE_F32:
	case SAMPLE_F32BE: {
		uint32_t bits = (uint32_t)(big ? be_at(in, 4) : le_at(in, 4));
		float value;
		memcpy(&value, &bits, 4);
		return clipped(value);
	}
	case SAMPLE_F64:
	case SAMPLE_F64BE: {
		uint64_t bits = big ? be_at(in, 8) : le_at(in, 8);
		double value;
		memcpy(&value, &bits, 8);
		return clipped(value);
	}
	default: {
		// Two's complement in `count` bytes; full scale is 2^(8 count - 1).
		uint64_t raw = big ? be_at(in, count) : le_at(in, count);
		int64_t value = (int64_t)raw;
		if (raw >> (8 * count - 1))
			value -= (int64_t)1 << (8 * count);
		return (float)std::ldexp((double)value, -(8 * count - 1));
	}
	}
}

// The Vorbis channel of WAV-ordered channel `index` of `channels`, named by
// its speaker: the index-th lowest bit of `mask`, or of WAV's default
// layout for the count when the mask is 0. -1 when Vorbis's order for that
// count has no place for the speaker. Back and side speakers both fill the
// surround pair below 8 channels; 8 channels have a place for each.
int vorbis_place(uint32_t mask, int channels, int index)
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

// Whether every speaker of `mask` has a place of its own.
bool mask_places_all(uint32_t mask, int channels)
{
	bool taken[8] = {};
	for (int index = 0; index < channels; index++) {
		int place = vorbis_place(mask, channels, index);
		if (place < 0 || taken[place])
			return false;
		taken[place] = true;
	}
	return true;
}

// Each channel goes to the Vorbis place the harness reads from the layout's
// mask (or the default order), and no two to the same one.
void check_channel_places(const struct sample_layout &layout)
{
	bool taken[255] = {};
	for (int index = 0; index < layout.channels; index++) {
		int mine = vorbis_place(layout.channel_mask, layout.channels, index);
		int place = layout_channel(&layout, index);
		if (place != mine || place < 0 || place >= layout.channels || taken[place])
			fail("channel %d of %d (mask 0x%x) goes to %d, not %d", index, layout.channels, layout.channel_mask,
			     place, mine);
		taken[place] = true;
	}
}

// The layout's invariants, and its agreement with what the harness reads
// of the format itself. `walked` is where the walker left the reader.
void check_layout(const uint8_t *data, size_t size, enum input_kind kind, const struct source &source,
                  uint64_t walked)
{
	enum refusal refusal = source.refusal;
	const struct sample_layout &layout = source.layout;
	if ((unsigned)refusal > REFUSED_NO_FORMAT)
		fail("refusal %d out of range", refusal);
	bool wav_family = kind == INPUT_WAV || kind == INPUT_RIFX || kind == INPUT_WAVE64;
	const struct wav_format &format = source.wav;
	bool format_seen = kind == INPUT_BARE ? false : wav_family ? format.present : refusal != REFUSED_NO_FORMAT;
	bool mask_applies = wav_family && format.present && format.read >= 40 && format.tag == 0xfffe &&
	                    format.channels >= 2 && format.channels <= 8 &&
	                    __builtin_popcount(format.channel_mask) == format.channels;
	if (refusal == REFUSED_CHANNEL_MASK && (!mask_applies || mask_places_all(format.channel_mask, format.channels)))
		fail("channel mask 0x%x of %d channels refused", format.channel_mask, format.channels);
	if (refusal == REFUSED_NO_FORMAT && (format.present || kind == INPUT_BARE || kind == INPUT_WAV))
		fail("\"no format chunk\" for kind %d, format seen %d", kind, format.present);
	if (!format_seen && source.sound.limited)
		fail("the sound data is limited without a format");
	// AU's header has its fields at fixed places: read them here too.
	if (kind == INPUT_AU && (refusal == REFUSED_NO_FORMAT) != (size < 24))
		fail("an AU input of %zu bytes with refusal %d", size, refusal);
	if (refusal != ENCODABLE)
		return;

	if (layout.channels < 1 || layout.channels > 255)
		fail("layout of %d channels", layout.channels);
	if (layout.rate == 0)
		fail("layout rate 0");
	if (layout.sample_bytes != type_bytes(layout.type))
		fail("sample type %d in %zu bytes", layout.type, layout.sample_bytes);
	if (layout.frame_bytes != layout.sample_bytes * (size_t)layout.channels)
		fail("frame of %zu bytes for %d channels of %zu", layout.frame_bytes, layout.channels, layout.sample_bytes);
	if (!type_fits_container(layout.type, kind))
		fail("sample type %d in an input of kind %d", layout.type, kind);
	if (!format_seen && (layout.type != SAMPLE_S16 || layout.channels != 2 || layout.rate != 44100))
		fail("input without a format not taken as 16-bit stereo at 44,100 Hz");
	if (wav_family && format.present && (layout.channels != format.channels || layout.rate != format.rate))
		fail("WAV format of %u channels at %u Hz laid out as %d at %u", format.channels, format.rate,
		     layout.channels, layout.rate);
	if (mask_applies ? layout.channel_mask != format.channel_mask : layout.channel_mask != 0)
		fail("layout channel mask 0x%x from a format mask 0x%x", layout.channel_mask, format.channel_mask);
	if (layout.channel_mask != 0 && !mask_places_all(layout.channel_mask, layout.channels))
		fail("channel mask 0x%x of %d channels taken", layout.channel_mask, layout.channels);
	check_channel_places(layout);

	if (kind == INPUT_AU) {
		static const struct {
			uint32_t encoding;
			enum sample_type type;
		} encodings[] = {{1, SAMPLE_MULAW}, {2, SAMPLE_S8},    {3, SAMPLE_S16BE}, {4, SAMPLE_S24BE},
		                 {5, SAMPLE_S32BE}, {6, SAMPLE_F32BE}, {7, SAMPLE_F64BE}, {27, SAMPLE_ALAW}};
		uint64_t encoding = be_at(data + 12, 4);
		bool known = false;
		for (const auto &e : encodings)
			if (e.encoding == encoding) {
				known = true;
				if (layout.type != e.type)
					fail("AU encoding %u read as sample type %d", e.encoding, layout.type);
			}
		if (!known || layout.rate != be_at(data + 16, 4) || (uint64_t)layout.channels != be_at(data + 20, 4))
			fail("AU header of encoding %llu, %llu Hz, %llu channels laid out as type %d, %u Hz, %d channels",
			     (unsigned long long)encoding, (unsigned long long)be_at(data + 16, 4),
			     (unsigned long long)be_at(data + 20, 4), layout.type, layout.rate, layout.channels);
		// The samples start at the data offset, or the input ends first;
		// a data size of 0 or all ones leaves their end to the input.
		uint64_t start = be_at(data + 4, 4), length = be_at(data + 8, 4);
		if (walked != (start < size ? start : size))
			fail("AU samples at offset %llu of %zu, the walk ends at %llu", (unsigned long long)start, size,
			     (unsigned long long)walked);
		bool limited = length != 0 && length != 0xffffffff;
		if (source.sound.limited != limited || (limited && source.sound.data_bytes != length))
			fail("AU data size %llu taken as limited %d to %llu bytes", (unsigned long long)length,
			     source.sound.limited, (unsigned long long)source.sound.data_bytes);
	}
}

// Every converted sample against the input byte it came from, at `position`
// in the input: every cell of the encoder's buffer for these frames must
// hold the sample of the WAV-ordered channel that Vorbis's order puts there.
void check_samples(const struct sample_layout &layout, const uint8_t *data, uint64_t position, long frames,
                   float *const *buffer)
{
	for (int index = 0; index < layout.channels; index++) {
		int place = vorbis_place(layout.channel_mask, layout.channels, index);
		const uint8_t *in = data + position + (size_t)index * layout.sample_bytes;
		for (long i = 0; i < frames; i++, in += layout.frame_bytes) {
			float want = expected_sample(layout.type, in), got = buffer[place][i];
			if (!(got == want) || !(got >= -1.0f && got <= 1.0f))
				fail("type %d, channel %d of %d, frame %ld at input offset %llu: %.9g, not %.9g", layout.type, index,
				     layout.channels, i, (unsigned long long)(in - data), (double)got, (double)want);
		}
	}
}

// ---- FLAC and Ogg FLAC: the harness's own decode ---------------------------

// A comment that the Vorbis header must hold: the text, or for a picture
// the block's body, which the comment holds in base64 behind
// "METADATA_BLOCK_PICTURE=".
struct expected_comment {
	std::string text;
	bool picture;
};

// The mask of a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, read here: the
// name in any case, '=', "0x" or "0X" and 1 to 8 hexadecimal digits.
bool own_channel_mask(const unsigned char *entry, size_t length, uint32_t *mask)
{
	static const char name[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
	size_t name_length = sizeof name - 1;
	if (length < name_length + 3 || length > name_length + 10 || strncasecmp((const char *)entry, name, name_length))
		return false;
	std::string value((const char *)entry + name_length, length - name_length);
	if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X') ||
	    value.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
		return false;
	*mask = (uint32_t)strtoul(value.c_str() + 2, NULL, 16);
	return true;
}

bool named(const unsigned char *entry, size_t length, const char *name)
{
	size_t name_length = strlen(name);
	return length > name_length && entry[name_length] == '=' && strncasecmp((const char *)entry, name, name_length) == 0;
}

void put_be32(std::string &out, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out += (char)(value >> shift & 0xff);
}

// A frame as libFLAC hands it over: its samples channel after channel.
struct ReferenceFrame {
	unsigned blocksize, channels, bits;
	std::vector<FLAC__int32> samples;
};

// libFLAC over the input's bytes from where the stream starts, read from
// memory by callbacks of the harness's own, set to report what the tool's
// decoder reports: what the tool's FLAC source must show, frame by frame.
struct Reference {
	FLAC__StreamDecoder *decoder;
	const uint8_t *bytes;
	size_t size, at;
	bool metadata_done; // the metadata up to the first frame is read
	bool streaminfo_seen;
	FLAC__StreamMetadata_StreamInfo streaminfo;
	uint32_t mask;                          // of the mask comment, read here
	std::vector<expected_comment> comments; // what the Vorbis header must carry after ENCODER
	// The frames handed over and not yet looked at (one step of libFLAC's
	// may hand over more than one), and the one looked at last.
	std::deque<struct ReferenceFrame> frames;
	struct ReferenceFrame frame;
	uint64_t handed; // samples a channel, in every frame handed over
	long errors;
	uint64_t steps;
};

FLAC__StreamDecoderReadStatus reference_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                             void *data)
{
	Reference *ref = (Reference *)data;
	size_t left = ref->size - ref->at, count = left < *bytes ? left : *bytes;
	memcpy(buffer, ref->bytes + ref->at, count);
	ref->at += count;
	*bytes = count;
	return count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool reference_eof(const FLAC__StreamDecoder *, void *data)
{
	const Reference *ref = (const Reference *)data;
	return ref->at == ref->size;
}

// The comments and pictures of the metadata before the first frame, as the
// Vorbis header must carry them; the channel mask, read here.
void reference_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	Reference *ref = (Reference *)data;
	fz::note(100, block->type);
	if (ref->metadata_done)
		return;
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		ref->streaminfo_seen = true;
		ref->streaminfo = block->data.stream_info;
	} else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
		const FLAC__StreamMetadata_VorbisComment &tags = block->data.vorbis_comment;
		for (FLAC__uint32 i = 0; i < tags.num_comments; i++) {
			const unsigned char *entry = tags.comments[i].entry;
			size_t length = tags.comments[i].length;
			if (entry == NULL)
				continue;
			own_channel_mask(entry, length, &ref->mask);
			// vorbis_comment_add takes a C string: an entry goes over up to
			// a NUL in it.
			if (!named(entry, length, "ENCODER") && !named(entry, length, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK"))
				ref->comments.push_back({std::string((const char *)entry, strnlen((const char *)entry, length)), false});
		}
	} else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
		// The block's body as the file holds it, which the comment must
		// carry in base64: decoded_frames decodes it and compares.
		const FLAC__StreamMetadata_Picture &picture = block->data.picture;
		const char *mime = picture.mime_type ? picture.mime_type : "";
		const char *description = picture.description ? (const char *)picture.description : "";
		uint32_t data_length = picture.data ? picture.data_length : 0;
		std::string body;
		put_be32(body, (uint32_t)picture.type);
		put_be32(body, (uint32_t)strlen(mime));
		body += mime;
		put_be32(body, (uint32_t)strlen(description));
		body += description;
		for (uint32_t number : {picture.width, picture.height, picture.depth, picture.colors, data_length})
			put_be32(body, number);
		body.append((const char *)picture.data, data_length);
		ref->comments.push_back({body, true});
	}
}

FLAC__StreamDecoderWriteStatus reference_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                               const FLAC__int32 *const channel[], void *data)
{
	Reference *ref = (Reference *)data;
	unsigned samples = frame->header.blocksize, channels = frame->header.channels;
	// pcmpress asks for frames only once its encoder is set up; one handed
	// over while it reads the metadata would be lost.
	if (!ref->metadata_done && samples != 0)
		fail("libFLAC handed a frame of %u samples while reading the metadata", samples);
	ref->frames.push_back({samples, channels, frame->header.bits_per_sample, {}});
	std::vector<FLAC__int32> &copy = ref->frames.back().samples;
	for (unsigned c = 0; c < channels; c++)
		copy.insert(copy.end(), channel[c], channel[c] + samples);
	ref->handed += samples;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void reference_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	fz::note(102, status);
	((Reference *)data)->errors++;
}

// Sets the decode up over `size` bytes at `bytes` (Ogg FLAC when `ogg`),
// with MD5 checking and the comment and picture blocks as the tool asks
// for them, and reads the metadata up to the first frame.
void reference_start(Reference *ref, const uint8_t *bytes, size_t size, bool ogg)
{
	ref->bytes = bytes;
	ref->size = size;
	ref->decoder = FLAC__stream_decoder_new();
	if (ref->decoder == NULL)
		fail("no FLAC decoder for the harness");
	FLAC__stream_decoder_set_md5_checking(ref->decoder, true);
	for (FLAC__MetadataType type : {FLAC__METADATA_TYPE_VORBIS_COMMENT, FLAC__METADATA_TYPE_PICTURE})
		FLAC__stream_decoder_set_metadata_respond(ref->decoder, type);
	auto init = ogg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
	FLAC__StreamDecoderInitStatus status = init(ref->decoder, reference_read, NULL, NULL, NULL, reference_eof,
	                                            reference_write, reference_metadata, reference_error, ref);
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
		fail("the harness's FLAC decoder set-up refused: %s", FLAC__StreamDecoderInitStatusString[status]);
	fz::note(103, FLAC__stream_decoder_process_until_end_of_metadata(ref->decoder));
	ref->metadata_done = true;
}

// The next frame the decode hands over; false at its end.
bool reference_next(Reference *ref)
{
	while (ref->frames.empty()) {
		if (++ref->steps > (uint64_t)ref->size + 2)
			fail("the harness's libFLAC takes step %llu on %zu bytes", (unsigned long long)ref->steps, ref->size);
		FLAC__bool ok = FLAC__stream_decoder_process_single(ref->decoder);
		FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(ref->decoder);
		fz::note(104, state);
		if (ref->frames.empty() && (!ok || (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
		                                    state != FLAC__STREAM_DECODER_READ_FRAME)))
			return false;
	}
	ref->frame = std::move(ref->frames.front());
	ref->frames.pop_front();
	return true;
}

// Whether the frame last handed over is one the tool feeds: of STREAMINFO's
// channel count, 4 to 32 bits a sample, with samples. `misfits` counts the
// others that have samples.
bool reference_fits(const Reference &ref, long *misfits)
{
	const struct ReferenceFrame &frame = ref.frame;
	if (frame.blocksize == 0)
		return false;
	bool fits = frame.channels == ref.streaminfo.channels && frame.bits >= 4 && frame.bits <= 32;
	*misfits += !fits;
	return fits;
}

// Lets the decoder go; whether the audio matched its MD5 signature.
bool reference_finish(Reference *ref)
{
	if (ref->decoder == NULL)
		return true;
	bool matched = FLAC__stream_decoder_finish(ref->decoder);
	FLAC__stream_decoder_delete(ref->decoder);
	ref->decoder = NULL;
	return matched;
}

// The layout from STREAMINFO and the mask comment, against the harness's
// own reading of both.
void check_flac_layout(const Reference &ref, const struct source &source)
{
	const FLAC__StreamMetadata_StreamInfo &info = ref.streaminfo, &tool = source.flac.streaminfo;
	if (tool.channels != info.channels || tool.sample_rate != info.sample_rate ||
	    tool.bits_per_sample != info.bits_per_sample || tool.total_samples != info.total_samples)
		fail("the tool's STREAMINFO of %u channels, %u Hz, %u bits, %llu samples, the harness's %u, %u, %u, %llu",
		     tool.channels, tool.sample_rate, tool.bits_per_sample, (unsigned long long)tool.total_samples,
		     info.channels, info.sample_rate, info.bits_per_sample, (unsigned long long)info.total_samples);
	int channels = (int)info.channels;
	bool mask_applies = channels >= 2 && channels <= 8 && __builtin_popcount(ref.mask) == channels;
	enum refusal want = ENCODABLE;
	if (info.bits_per_sample < 4 || info.bits_per_sample > 32)
		want = REFUSED_SIZE;
	else if (channels == 0 || info.sample_rate == 0)
		want = REFUSED_NO_CHANNELS;
	else if (mask_applies && !mask_places_all(ref.mask, channels))
		want = REFUSED_CHANNEL_MASK;
	if (source.flac.channel_mask != ref.mask)
		fail("FLAC channel mask comment read as 0x%x, not 0x%x", source.flac.channel_mask, ref.mask);
	if (source.refusal != want)
		fail("FLAC of %d channels, %u Hz, %u bits, mask 0x%x: refusal %d, not %d", channels, info.sample_rate,
		     info.bits_per_sample, ref.mask, source.refusal, want);
	if (source.refusal != ENCODABLE)
		return;
	const struct sample_layout &layout = source.layout;
	if (layout.channels != channels || layout.rate != info.sample_rate || layout.type != SAMPLE_S32 ||
	    layout.sample_bytes != 4 || layout.frame_bytes != 4 * (size_t)channels)
		fail("FLAC of %d channels at %u Hz laid out as %d at %u, type %d", channels, info.sample_rate,
		     layout.channels, layout.rate, layout.type);
	if (layout.channel_mask != (mask_applies ? ref.mask : 0))
		fail("FLAC layout channel mask 0x%x from a comment of 0x%x", layout.channel_mask, ref.mask);
	check_channel_places(layout);
}

// ---- The run ---------------------------------------------------------------

// As main has them.
struct reader input_reader;
struct source audio;

// One run of the tool, and what the harness tracks beside it.
struct Run {
	Input input;
	enum input_kind kind;
	bool from_flac;
	uint64_t position; // PCM: where the next run of frames must start in the input
	uint64_t end;      // PCM: where the samples end
	long fed;          // frames put into the encoder
	long misfits;      // FLAC: frames with samples that do not fit the stream
	Reference ref;
	std::vector<uint8_t> stream; // the pages written
};

void collect_page(void *sink, const ogg_page *page)
{
	Run *run = (Run *)sink;
	fz::note(90, page->body_len);
	run->stream.insert(run->stream.end(), page->header, page->header + page->header_len);
	run->stream.insert(run->stream.end(), page->body, page->body + page->body_len);
}

// A PCM run: the bytes the source read are the input's, from where the
// last run ended, within the sound data; each sample is the one the
// harness reads from them.
void check_pcm_run(Run *run, float *const *buffer, int count)
{
	const struct sample_layout &layout = audio.layout;
	uint64_t at = run->position, taken = input_reader.taken;
	size_t bytes = (size_t)count * layout.frame_bytes;
	if (taken < at + bytes || taken >= at + bytes + layout.frame_bytes)
		fail("a run of %d frames of %zu bytes from offset %llu, with the input taken to %llu", count,
		     layout.frame_bytes, (unsigned long long)at, (unsigned long long)taken);
	if (taken > run->end)
		fail("the source took the input to offset %llu, past the samples' end at %llu", (unsigned long long)taken,
		     (unsigned long long)run->end);
	if (bytes > sizeof audio.pcm.bytes || memcmp(audio.pcm.bytes, run->input.data + at, bytes) != 0)
		fail("the %zu bytes the source converted are not the input's at offset %llu", bytes, (unsigned long long)at);
	check_samples(layout, run->input.data, at, count, buffer);
	run->position = taken;
}

// A FLAC run: the next frame of the harness's decode that fits the
// stream, every sample in its Vorbis channel at full scale 2^(bits - 1).
void check_flac_run(Run *run, float *const *buffer, int count)
{
	Reference &ref = run->ref;
	const struct sample_layout &layout = audio.layout;
	do {
		if (!reference_next(&ref))
			fail("the tool feeds %d samples after sample %ld, where the harness's decode has ended", count, run->fed);
	} while (!reference_fits(ref, &run->misfits));
	const struct ReferenceFrame &frame = ref.frame;
	if ((unsigned)count != frame.blocksize)
		fail("the tool feeds %d samples at sample %ld; the harness's frame holds %u", count, run->fed,
		     frame.blocksize);
	for (int c = 0; c < layout.channels; c++) {
		int place = vorbis_place(layout.channel_mask, layout.channels, c);
		const FLAC__int32 *in = &frame.samples[(size_t)c * frame.blocksize];
		for (int i = 0; i < count; i++) {
			float want = (float)std::ldexp((double)in[i], -(int)(frame.bits - 1)), got = buffer[place][i];
			if (!(got == want) || !(got >= -1.0f && got <= 1.0f))
				fail("FLAC, %u bits, channel %d of %d, sample %ld: %.9g, not %.9g (value %d)", frame.bits, c,
				     layout.channels, run->fed + i, (double)got, (double)want, (int)in[i]);
		}
	}
}

// The encoder's frames hook: each run of frames just before the encoder
// takes it.
void on_frames(void *sink, float *const *buffer, int count)
{
	Run *run = (Run *)sink;
	fz::note(101, count);
	if (count <= 0)
		fail("a run of %d frames", count);
	if (run->from_flac)
		check_flac_run(run, buffer, count);
	else
		check_pcm_run(run, buffer, count);
	check_reader(run->input, "a run of frames");
	run->fed += count;
}

// The end of a FLAC run: every frame of the harness's decode that fits fed,
// both decoders where the stream left them, and the verdict (status 1)
// damaged exactly where the harness's decode says so.
void finish_flac(Run *run)
{
	Reference &ref = run->ref;
	while (reference_next(&ref))
		if (reference_fits(ref, &run->misfits))
			fail("the tool's decode stops at sample %ld; the harness's goes on with a frame of %u", run->fed,
			     ref.frame.blocksize);
	FLAC__StreamDecoderState tool_state = FLAC__stream_decoder_get_state(audio.flac.decoder);
	FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(ref.decoder);
	if (tool_state != state)
		fail("the tool's libFLAC ends in state %s, the harness's in %s", FLAC__StreamDecoderStateString[tool_state],
		     FLAC__StreamDecoderStateString[state]);
	if (audio.flac.decoded != (uint64_t)run->fed)
		fail("the FLAC source counts %llu samples decoded of %ld fed", (unsigned long long)audio.flac.decoded,
		     run->fed);
	bool matched = reference_finish(&ref);
	bool lost = source_close(&audio);
	fz::note(106, lost);
	uint64_t total = ref.streaminfo.total_samples;
	bool damaged = ref.errors != 0 || run->misfits != 0 || (total != 0 && (uint64_t)run->fed != total) || !matched;
	if (lost != damaged)
		fail("verdict damaged %d, not %d: %ld errors, %ld frames that do not fit, %ld of %llu samples, MD5 %s", lost,
		     damaged, ref.errors, run->misfits, run->fed, (unsigned long long)total,
		     matched ? "matched" : "missed");
	// No frame lost without a word.
	if (lost)
		return;
	if ((uint64_t)run->fed != ref.handed)
		fail("a clean verdict with %ld of %llu samples fed", run->fed, (unsigned long long)ref.handed);
	if (state != FLAC__STREAM_DECODER_END_OF_STREAM)
		fail("a clean verdict where libFLAC stopped in state %s at offset %zu of %zu",
		     FLAC__StreamDecoderStateString[state], ref.at, ref.size);
}

// Where main stops with a message: what it leaves open, let go.
void abandon(Run *run, vorbis_comment *comments)
{
	if (run->from_flac && audio.flac.decoder != NULL) {
		FLAC__stream_decoder_delete(audio.flac.decoder);
		audio.flac.decoder = NULL;
	}
	reference_finish(&run->ref);
	vorbis_comment_clear(comments);
}

// main's run over the input; whether it writes a stream (into
// run->stream).
bool encode(Run *run)
{
	Input &input = run->input;
	const uint8_t *data = input.data;
	size_t size = input.size;
	struct reader &in = input_reader;
	input.in = &in;
	reader_init(&in, read_input, &input);
	poison(in.ahead, sizeof in.ahead);

	run->kind = recognise(&in);
	fz::note(95, run->kind);
	fz::note(96, (long long)in.ahead_count);
	check_reader(input, "recognise()");
	check_recognition(data, size, run->kind, in);
	if (input_refused(run->kind) != NULL)
		return false;

	run->from_flac = run->kind == INPUT_FLAC || run->kind == INPUT_OGG_FLAC;
	long long stream_at = flac_stream_at(data, size);
	vorbis_comment comments;
	vorbis_comment_init(&comments);
	vorbis_comment_add_tag(&comments, "ENCODER", "pcmpress");
	// libFLAC reads straight from the reader: every byte it is served is
	// the input's own from where the stream starts.
	if (run->from_flac && in.taken != (uint64_t)stream_at)
		fail("the FLAC stream starts at offset %lld, the reader stands at %llu", stream_at,
		     (unsigned long long)in.taken);
	input.serving = run->from_flac;
	enum failure failure = source_open(&audio, run->kind, &in, &comments);
	input.serving = true;
	fz::note(105, failure);
	check_reader(input, "source_open");
	uint64_t walked = in.taken;
	if (run->from_flac) {
		reference_start(&run->ref, data + stream_at, size - (size_t)stream_at, run->kind == INPUT_OGG_FLAC);
		enum failure want = run->ref.streaminfo_seen ? FAILED_NOTHING : FAILED_NO_STREAMINFO;
		if (failure != want)
			fail("source_open of FLAC fails with \"%s\", not \"%s\"", failure_text(failure), failure_text(want));
		if (failure == FAILED_NOTHING)
			check_flac_layout(run->ref, audio);
	} else {
		if (failure != FAILED_NOTHING)
			fail("source_open of a container fails with \"%s\"", failure_text(failure));
		if (walked > size)
			fail("the walk took %llu bytes of %zu", (unsigned long long)walked, size);
		// Bytes looked at and not taken are left by the bare walk alone,
		// whose samples run to the input's end.
		if (in.ahead_count != 0 && run->kind != INPUT_BARE)
			fail("%zu bytes looked at and not taken by the walk of kind %d", in.ahead_count, run->kind);
		if (run->kind == INPUT_BARE)
			check_bare_start(data, size, in);
		check_layout(data, size, run->kind, audio, walked);
	}
	fz::note(92, audio.refusal);
	fz::note(97, audio.refusal * 16 + (run->from_flac ? 15 : run->kind));
	if (failure != FAILED_NOTHING || audio.refusal != ENCODABLE) {
		abandon(run, &comments);
		return false;
	}

	struct encoder encoder = {};
	encoder.page = collect_page;
	encoder.frames = on_frames;
	encoder.sink = run;
	bool started = encoder_start(&encoder, &audio.layout, &comments, 1234);
	fz::note(93, started);
	if (!started) {
		if (!run->stream.empty())
			fail("%zu bytes written by an encoder that was not set up", run->stream.size());
		abandon(run, &comments);
		return false;
	}
	fz::note(94, audio.layout.type * 256 + audio.layout.channels);
	fz::note(98, audio.layout.channel_mask);
	const struct sound_format &sound = audio.sound;
	run->position = walked;
	run->end = !run->from_flac && sound.limited && sound.data_bytes < size - walked ? walked + sound.data_bytes : size;

	uint64_t steps = 0;
	for (;;) {
		if (++steps > (uint64_t)size + 2)
			fail("the source takes step %llu on an input of %zu bytes", (unsigned long long)steps, size);
		filling = true;
		bool more = source_put(&audio, &encoder);
		filling = false;
		if (!more)
			break;
		encoder_pages(&encoder);
	}
	if (in.failed)
		fail("a read failed that the harness did not fail");
	encoder_finish(&encoder);
	if (run->from_flac) {
		finish_flac(run);
	} else {
		if (in.taken != run->end)
			fail("the samples stop at offset %llu, not at %llu", (unsigned long long)in.taken,
			     (unsigned long long)run->end);
		if (source_close(&audio))
			fail("samples lost from a container");
	}
	check_reader(input, "the end");
	encoder_clear(&encoder);
	vorbis_comment_clear(&comments);
	return true;
}

[[noreturn]] void undecodable(const char *why)
{
	fprintf(stderr, "pcmpress output does not decode: %s\n", why);
	abort();
}

// Standard base64 with '=' padding, read here; false where `text` is not.
bool base64_decode(const char *text, size_t length, std::string &out)
{
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	if (length % 4 != 0)
		return false;
	for (size_t i = 0; i < length; i += 4) {
		uint32_t group = 0;
		int padding = 0;
		for (size_t k = 0; k < 4; k++) {
			char c = text[i + k];
			const char *digit = c ? strchr(alphabet, c) : NULL;
			if (c == '=' && i + 4 == length && k >= 2)
				padding++;
			else if (padding != 0 || digit == NULL)
				return false;
			group = group << 6 | (digit ? (uint32_t)(digit - alphabet) : 0);
		}
		out += (char)(group >> 16);
		if (padding < 2)
			out += (char)(group >> 8 & 0xff);
		if (padding < 1)
			out += (char)(group & 0xff);
	}
	return true;
}

// The comment header against what pcmpress must write: ENCODER=pcmpress,
// then the input's comments and pictures in their order.
void check_comments(const vorbis_comment &vc, const std::vector<struct expected_comment> &comments)
{
	static const char picture[] = "METADATA_BLOCK_PICTURE=";
	if (vc.comments != (int)comments.size() + 1)
		fail("%d comments written, not %zu", vc.comments, comments.size() + 1);
	if (std::string(vc.user_comments[0], vc.comment_lengths[0]) != "ENCODER=pcmpress")
		fail("the first comment is not ENCODER=pcmpress");
	for (size_t i = 0; i < comments.size(); i++) {
		std::string written(vc.user_comments[i + 1], vc.comment_lengths[i + 1]), body;
		if (!comments[i].picture ? written != comments[i].text
		                         : written.compare(0, sizeof picture - 1, picture) != 0 ||
		                               !base64_decode(written.c_str() + sizeof picture - 1,
		                                              written.size() - (sizeof picture - 1), body) ||
		                               body != comments[i].text)
			fail("comment %zu of %zu written as \"%.60s\"", i + 1, comments.size(), written.c_str());
	}
}

// Decodes the stream page by page; returns the frames it yields. Its
// channel count and rate must be `layout`'s, its comments `comments`.
long decoded_frames(const std::vector<uint8_t> &stream, const struct sample_layout &layout,
                    const std::vector<struct expected_comment> &comments)
{
	ogg_sync_state oy;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	long frames = 0;
	int packets = 0, pages = 0, eos_pages = 0;

	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, (long)stream.size());
	memcpy(buffer, stream.data(), stream.size());
	ogg_sync_wrote(&oy, (long)stream.size());
	vorbis_info_init(&vi);
	vorbis_comment_init(&vc);
	int result;
	while ((result = ogg_sync_pageout(&oy, &og)) != 0) {
		if (result < 0)
			undecodable("bytes outside pages");
		if (pages == 0)
			ogg_stream_init(&os, ogg_page_serialno(&og));
		if (ogg_stream_pagein(&os, &og) != 0)
			undecodable("page of another stream");
		pages++;
		eos_pages += ogg_page_eos(&og) != 0;
		while ((result = ogg_stream_packetout(&os, &op)) != 0) {
			if (result < 0)
				undecodable("gap in the packets");
			if (packets < 3) {
				if (vorbis_synthesis_headerin(&vi, &vc, &op) != 0)
					undecodable("header refused");
				if (packets == 2) {
					check_comments(vc, comments);
					if (vi.channels != layout.channels || vi.rate != (long)layout.rate)
						undecodable("another channel count or rate");
					if (vorbis_synthesis_init(&vd, &vi) != 0)
						undecodable("decoder set-up refused");
					vorbis_block_init(&vd, &vb);
				}
			} else {
				if (vorbis_synthesis(&vb, &op) != 0 || vorbis_synthesis_blockin(&vd, &vb) != 0)
					undecodable("audio packet refused");
				float **pcm;
				int ready;
				while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
					frames += ready;
					vorbis_synthesis_read(&vd, ready);
				}
			}
			packets++;
		}
	}
	if (packets < 3)
		undecodable("headers missing");
	if (eos_pages != 1 || !ogg_page_eos(&og))
		undecodable("end of stream not on the last page alone");
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	ogg_sync_clear(&oy);
	return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Run run = {};
	run.input.data = data;
	run.input.size = size;
	bool written = encode(&run);
	unpoison(input_reader.ahead, sizeof input_reader.ahead);
	if (!written) {
		// Refused: the tool writes its message and nothing else.
		if (!run.stream.empty())
			fail("a refused input wrote %zu bytes", run.stream.size());
		return 0;
	}
	long frames = decoded_frames(run.stream, audio.layout, run.ref.comments);
	fz::note(91, frames);
	if (frames != run.fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, run.fed);
		abort();
	}
	return 0;
}
