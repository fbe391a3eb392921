// SPDX-License-Identifier: ISC
// pcmpress's library path, in process and in main's order: the header walk
// over the input (a container up to its sound data, a refused foreign
// format, or bare samples with the bytes it read ahead held), the sample
// layout or its refusal, encoder set-up, header pages, the analysis loop fed
// up to 4,096 bytes at a time within the sound data, held bytes first; then
// a check of what came out: it must decode at the lowest level (pages, three
// headers, a decoder that sets up, every audio packet accepted) to exactly
// as many frames as were fed in, in the file's channel count and rate. A
// refused input writes nothing.
//
// On the way the harness holds the walk to what its callers rely on, and
// reads every sample fed to the encoder a second time, straight from the
// input bytes by its own rules (byte order, sign, scale, clipping, G.711,
// the channel's place in Vorbis's order), so that a conversion or a channel
// that lands elsewhere is a finding and not only a sample out of range.
//
// FLAC (at the start or behind an ID3v2 tag) and Ogg whose first packet
// begins 0x7F "FLAC" take pcmpress's libFLAC path: the bytes taken to
// recognise them served to libFLAC first, then the rest of the input, the
// metadata up to the first frame, then one frame at a time into the encoder.
// libFLAC on damaged input must not crash or hang, every byte it is served
// must be the input's own from where the stream starts, every sample it
// hands over must land in its Vorbis channel at full scale 2^(bits - 1),
// and a frame that is not fed, an error it reports, or a stop short of the
// stream's end must turn the run's verdict to damaged (status 1): no frame
// is lost silently. The comments written must be FLAC's, pictures in base64.
// Anything else aborts.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <string>

#include <strings.h>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisenc.h>

#include "fuzz_support.h"
#include "pcmpress/flac.h"
#include "pcmpress/header.h"
#include "pcmpress/samples.h"

namespace {

signed char readbuffer[4096];
static_assert(sizeof readbuffer >= header_room_needed, "main's buffer is the walk's room");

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

// ---- The walk --------------------------------------------------------------

// Runs the header walk as main does, taking each read from `read(count,
// &bytes)`, and checks on every step what a fuzzer can break: a read never
// longer than the room given, nor (but for skipping a body, which fills the
// room) than header_room_needed; a walk that ends, after at most one read
// per input byte and the short read that ends the input; one that ends only
// once the next byte is a sample.
template <class Read>
struct header_state walk(Read read, size_t room, size_t input_size)
{
	struct header_state header = {};
	size_t want, reads = 0, last = 0;
	while ((want = header_ask(&header, room)) > 0) {
		if (want > room)
			fail("header_ask asked for %zu bytes with room for %zu (phase %d)", want, room, header.phase);
		if (want > header_room_needed && header.phase != HEADER_SKIP)
			fail("header_ask asked for %zu bytes in phase %d, more than header_room_needed", want,
			     header.phase);
		if (++reads > input_size + 1)
			fail("the walk goes on past %zu reads of an input of %zu bytes (phase %d, offset %llu)", reads,
			     input_size, header.phase, (unsigned long long)header.offset);
		const unsigned char *bytes;
		last = read(want, &bytes);
		uint64_t before = header.offset;
		header_took(&header, bytes, last);
		if (header.offset != before + last)
			fail("header_took counted %llu bytes of a read of %zu",
			     (unsigned long long)(header.offset - before), last);
	}
	if (header.phase != HEADER_DONE)
		fail("header_ask asked for nothing in phase %d", header.phase);
	if (header.offset > input_size)
		fail("the walk took %llu bytes of %zu", (unsigned long long)header.offset, input_size);
	if (header.held_at + header.held > last)
		fail("held bytes %zu at %zu lie outside the last read of %zu", header.held, header.held_at, last);
	if (header.held != 0 && (header.container != CONTAINER_BARE || header.foreign != FOREIGN_NONE ||
	                         header.data_limited))
		fail("bytes held by a walk that found container %d, foreign %d", header.container, header.foreign);
	if (header.foreign != FOREIGN_NONE && header.container != CONTAINER_BARE)
		fail("container %d refused as foreign %d", header.container, header.foreign);
	if (header.data_limited && !header.format_seen)
		fail("the sound data is limited without a format");
	return header;
}

// The same walk over the input with the least room the walk may be given,
// each read into storage of exactly the bytes it got, so that the walk's
// use of any byte it did not read is an AddressSanitizer report. The result
// must be the main walk's: the room changes only how a body is skipped.
void walk_again(const uint8_t *data, size_t size, const struct header_state &main_walk)
{
	std::unique_ptr<unsigned char[]> storage;
	size_t at = 0;
	struct header_state header = walk(
	    [&](size_t want, const unsigned char **bytes) {
		    size_t count = size - at < want ? size - at : want;
		    storage.reset(new unsigned char[count]);
		    memcpy(storage.get(), data + at, count);
		    at += count;
		    *bytes = storage.get();
		    return count;
	    },
	    header_room_needed, size);
	const struct header_state &a = main_walk, &b = header;
	bool same = a.container == b.container && a.foreign == b.foreign && a.offset == b.offset &&
	            a.format_seen == b.format_seen && a.data_limited == b.data_limited &&
	            a.data_left == b.data_left && a.held == b.held && a.held_at == b.held_at &&
	            a.ds64_data_size == b.ds64_data_size && a.format.read == b.format.read &&
	            a.format.tag == b.format.tag && a.format.channels == b.format.channels &&
	            a.format.rate == b.format.rate && a.format.block_align == b.format.block_align &&
	            a.format.bits == b.format.bits && a.format.valid_bits == b.format.valid_bits &&
	            a.format.subformat == b.format.subformat &&
	            a.format.subformat_guid_ok == b.format.subformat_guid_ok &&
	            a.format.subformat_ambisonic == b.format.subformat_ambisonic &&
	            a.format.channel_mask == b.format.channel_mask && a.sound.read == b.sound.read &&
	            a.sound.coding == b.sound.coding && a.sound.big_endian == b.sound.big_endian &&
	            a.sound.channels == b.sound.channels && a.sound.rate == b.sound.rate &&
	            a.sound.bits == b.sound.bits && a.sound.frame_bytes == b.sound.frame_bytes;
	if (!same)
		fail("the walk with %zu bytes of room ends elsewhere than with %zu (offset %llu, not %llu)",
		     header_room_needed, sizeof readbuffer, (unsigned long long)b.offset, (unsigned long long)a.offset);
	if (a.held != 0 && memcmp(storage.get() + b.held_at, data + b.offset - b.held, b.held) != 0)
		fail("the held bytes are not the input's last %zu before offset %llu", b.held,
		     (unsigned long long)b.offset);
}

// The bytes an ID3v2 tag at the start of the input takes, or 0 where there
// is none: a 10-byte header ("ID3", a major version of 2 to 4 and a
// revision other than 0xFF, as the walk takes them), the size in four
// 7-bit bytes, and 10 more for the footer that flag 0x10 announces.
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

// What the first bytes say, read here by their own rules; the walk must
// agree. Bare samples start 8 bytes after the first "da" at an even offset
// below 60, or at offset 60: the walk must have taken the input up to there
// (or its end), the bytes past that start held.
void check_recognition(const uint8_t *data, size_t size, const struct header_state &header)
{
	static const uint8_t wave64_riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
	                                        0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
	static const uint8_t wave64_wave[16] = {'w', 'a', 'v', 'e', 0xf3, 0xac, 0xd3, 0x11,
	                                        0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
	auto starts = [&](size_t at, const void *bytes, size_t count) {
		return size >= at + count && memcmp(data + at, bytes, count) == 0;
	};
	int container = -1, foreign = FOREIGN_NONE;
	if ((starts(0, "RIFF", 4) || starts(0, "RF64", 4)) && starts(8, "WAVE", 4))
		container = CONTAINER_WAV;
	else if (starts(0, "RIFX", 4) && starts(8, "WAVE", 4))
		container = CONTAINER_RIFX;
	else if (starts(0, "FORM", 4) && starts(8, "AIFF", 4))
		container = CONTAINER_AIFF;
	else if (starts(0, "FORM", 4) && starts(8, "AIFC", 4))
		container = CONTAINER_AIFC;
	else if (starts(0, wave64_riff, 16) && starts(24, wave64_wave, 16))
		container = CONTAINER_WAVE64;
	else if (starts(0, "caff\0\1", 6) && size >= 8)
		container = CONTAINER_CAF;
	else if (starts(0, ".snd", 4) && size >= 8 && be_at(data + 4, 4) >= 24)
		container = CONTAINER_AU;
	else if (starts(0, "OggS", 4) && size >= 8)
		foreign = FOREIGN_OGG;
	else if (starts(0, "fLaC", 4) && size >= 8)
		foreign = FOREIGN_FLAC;
	else if (starts(0, "\x1a\x45\xdf\xa3", 4) && size >= 8)
		foreign = FOREIGN_MATROSKA;
	if (container >= 0 && header.container != container)
		fail("the input is container %d, the walk says %d", container, header.container);
	if (foreign != FOREIGN_NONE && header.foreign != foreign)
		fail("the input is foreign format %d, the walk says %d", foreign, header.foreign);
	if (header.foreign == FOREIGN_MP3 && !starts(0, "ID3", 3) && !(size > 0 && data[0] == 0xff))
		fail("MP3 refused without an ID3v2 tag or a frame header in front");
	if (header.foreign == FOREIGN_MP4 && !starts(4, "ftyp", 4))
		fail("MP4 refused without \"ftyp\" at offset 4");
	// FLAC behind an ID3v2 tag: "fLaC" where the tag ends, its footer
	// counted.
	uint64_t tag = id3_tag_length(data, size);
	bool behind_tag = tag != 0 && starts(tag, "fLaC", 4);
	if (behind_tag && header.foreign != FOREIGN_FLAC)
		fail("\"fLaC\" behind an ID3v2 tag of %llu bytes, the walk says foreign format %d",
		     (unsigned long long)tag, header.foreign);
	if (header.foreign == FOREIGN_FLAC && !(starts(0, "fLaC", 4) && size >= 8) && !behind_tag)
		fail("FLAC recognised without \"fLaC\" at the start or behind an ID3v2 tag");
	if (header.container != CONTAINER_BARE || header.foreign != FOREIGN_NONE)
		return;
	size_t start = 60;
	for (size_t i = 0; i + 1 < size && i < 60; i += 2)
		if (data[i] == 'd' && data[i + 1] == 'a') {
			start = i + 8;
			break;
		}
	size_t first = start < size ? start : size;
	if (header.offset - header.held != first)
		fail("bare samples start at offset %zu; the walk took %llu bytes and held %zu", first,
		     (unsigned long long)header.offset, header.held);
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
bool type_fits_container(enum sample_type type, enum header_container container)
{
	static const uint32_t bit = 1;
	static const uint32_t wav = bit << SAMPLE_U8 | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 |
	                            bit << SAMPLE_F32 | bit << SAMPLE_F64 | bit << SAMPLE_ALAW | bit << SAMPLE_MULAW;
	static const uint32_t big = bit << SAMPLE_S16BE | bit << SAMPLE_S24BE | bit << SAMPLE_S32BE;
	static const uint32_t big_float = bit << SAMPLE_F32BE | bit << SAMPLE_F64BE;
	static const uint32_t g711 = bit << SAMPLE_ALAW | bit << SAMPLE_MULAW;
	uint32_t allowed = 0;
	switch (container) {
	case CONTAINER_BARE: allowed = bit << SAMPLE_S16; break;
	case CONTAINER_WAV: case CONTAINER_WAVE64: allowed = wav; break;
	case CONTAINER_RIFX: allowed = bit << SAMPLE_U8 | big | big_float | g711; break;
	case CONTAINER_AIFF: allowed = bit << SAMPLE_S8 | big; break;
	case CONTAINER_AIFC:
		// NONE/twos, sowt, in24/in32, fl32/fl64, G.711, "raw ".
		allowed = bit << SAMPLE_S8 | big | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 | big_float |
		          g711 | bit << SAMPLE_U8;
		break;
	case CONTAINER_CAF:
		allowed = bit << SAMPLE_S8 | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 | big |
		          bit << SAMPLE_F32 | bit << SAMPLE_F64 | big_float | g711;
		break;
	case CONTAINER_AU: allowed = bit << SAMPLE_S8 | big | big_float | g711; break;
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
		int place = samples_layout_channel(&layout, index);
		if (place != mine || place < 0 || place >= layout.channels || taken[place])
			fail("channel %d of %d (mask 0x%x) goes to %d, not %d", index, layout.channels, layout.channel_mask,
			     place, mine);
		taken[place] = true;
	}
}

// The layout's invariants, and its agreement with what the harness reads
// of the format itself.
void check_layout(const uint8_t *data, size_t size, const struct header_state &header,
                  enum samples_refusal refusal, const struct sample_layout &layout)
{
	if ((unsigned)refusal > SAMPLES_NO_FORMAT)
		fail("refusal %d out of range", refusal);
	enum header_container container = header.container;
	bool wav_family = container == CONTAINER_WAV || container == CONTAINER_RIFX || container == CONTAINER_WAVE64;
	const struct wav_format &format = header.format;
	bool mask_applies = wav_family && header.format_seen && format.read >= 40 && format.tag == 0xfffe &&
	                    format.channels >= 2 && format.channels <= 8 &&
	                    samples_bit_count(format.channel_mask) == format.channels;
	if (refusal == SAMPLES_CHANNEL_MASK && (!mask_applies || mask_places_all(format.channel_mask, format.channels)))
		fail("channel mask 0x%x of %d channels refused", format.channel_mask, format.channels);
	if (refusal == SAMPLES_NO_FORMAT && (header.format_seen || container == CONTAINER_BARE ||
	                                     container == CONTAINER_WAV))
		fail("\"no format chunk\" for container %d, format seen %d", container, header.format_seen);
	if (refusal != SAMPLES_ENCODABLE)
		return;

	if (layout.channels < 1 || layout.channels > 255)
		fail("layout of %d channels", layout.channels);
	if (layout.rate == 0)
		fail("layout rate 0");
	if (layout.sample_bytes != type_bytes(layout.type))
		fail("sample type %d in %zu bytes", layout.type, layout.sample_bytes);
	if (layout.frame_bytes != layout.sample_bytes * (size_t)layout.channels)
		fail("frame of %zu bytes for %d channels of %zu", layout.frame_bytes, layout.channels, layout.sample_bytes);
	if (!type_fits_container(layout.type, container))
		fail("sample type %d in container %d", layout.type, container);
	if (!header.format_seen && (layout.type != SAMPLE_S16 || layout.channels != 2 || layout.rate != 44100))
		fail("input without a format not taken as 16-bit stereo at 44,100 Hz");
	if (wav_family && header.format_seen && (layout.channels != format.channels || layout.rate != format.rate))
		fail("WAV format of %u channels at %u Hz laid out as %d at %u", format.channels, format.rate,
		     layout.channels, layout.rate);
	if (mask_applies ? layout.channel_mask != format.channel_mask : layout.channel_mask != 0)
		fail("layout channel mask 0x%x from a format mask 0x%x", layout.channel_mask, format.channel_mask);
	if (layout.channel_mask != 0 && !mask_places_all(layout.channel_mask, layout.channels))
		fail("channel mask 0x%x of %d channels taken", layout.channel_mask, layout.channels);
	check_channel_places(layout);

	// AU's header has its fields at fixed places: read them here too.
	if (container == CONTAINER_AU && size >= 24) {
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
		// The samples start at the data offset, or the input ends first.
		uint64_t start = be_at(data + 4, 4);
		if (header.offset != (start < size ? start : size))
			fail("AU samples at offset %llu of %zu, the walk ends at %llu", (unsigned long long)start, size,
			     (unsigned long long)header.offset);
	}
}

// Every converted sample against the input byte it came from, at `position`
// in the input: every cell of the encoder's buffer for these frames must
// hold the sample of the WAV-ordered channel that Vorbis's order puts there.
void check_samples(const struct sample_layout &layout, const uint8_t *data, uint64_t position, long frames,
                   float **buffer)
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

// ---- FLAC and Ogg FLAC -----------------------------------------------------

// A comment that the Vorbis header must hold: the text, or for a picture
// the block's body, which the comment holds in base64 behind
// "METADATA_BLOCK_PICTURE=".
struct expected_comment {
	std::string text;
	bool picture;
};

// pcmpress's FLAC input (pcmpress.cpp), reading from the harness's FILE,
// with what the harness counts beside it.
struct FlacInput {
	FILE *in;
	FLAC__StreamDecoder *decoder;
	unsigned char taken[flac_taken_room];
	size_t taken_count, served;
	bool ogg, streaminfo_seen, damaged;
	FLAC__StreamMetadata_StreamInfo streaminfo;
	uint32_t channel_mask;
	vorbis_comment *comments;
	vorbis_dsp_state *encoder;
	const struct sample_layout *layout;
	uint64_t decoded;
	// The harness's own: the input, and where the next byte served to
	// libFLAC must come from; its reading of the channel mask comment; the
	// comments the Vorbis header must carry after pcmpress's ENCODER; the
	// samples a channel handed over and fed; the errors reported.
	const uint8_t *input;
	size_t size;
	uint64_t at;
	uint32_t own_mask;
	std::vector<struct expected_comment> *expected_comments;
	uint64_t handed, fed;
	long errors;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	size_t count, asked = *bytes;
	if (flac->served < flac->taken_count) {
		count = flac->taken_count - flac->served < *bytes ? flac->taken_count - flac->served : *bytes;
		memcpy(buffer, flac->taken + flac->served, count);
		flac->served += count;
	} else {
		count = *bytes == 0 ? 0 : fread(buffer, 1, *bytes, flac->in);
	}
	if (flac->at + count > flac->size || memcmp(buffer, flac->input + flac->at, count) != 0)
		fail("the %zu bytes served to libFLAC are not the input's at offset %llu", count,
		     (unsigned long long)flac->at);
	flac->at += count;
	if (asked > 0 && count == 0 && flac->at != flac->size)
		fail("libFLAC told of the end at offset %llu of %zu", (unsigned long long)flac->at, flac->size);
	*bytes = count;
	fz::note(99, count);
	return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__bool flac_eof(const FLAC__StreamDecoder *, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	return flac->served >= flac->taken_count && feof(flac->in);
}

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

void flac_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	fz::note(100, block->type);
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		flac->streaminfo = block->data.stream_info;
		flac->streaminfo_seen = true;
	} else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
		const FLAC__StreamMetadata_VorbisComment *tags = &block->data.vorbis_comment;
		for (FLAC__uint32 i = 0; i < tags->num_comments; i++) {
			const FLAC__StreamMetadata_VorbisComment_Entry *entry = &tags->comments[i];
			if (entry->entry == NULL)
				continue;
			own_channel_mask(entry->entry, entry->length, &flac->own_mask);
			// vorbis_comment_add takes a C string: an entry goes over up to
			// a NUL in it.
			if (!named(entry->entry, entry->length, "ENCODER") &&
			    !named(entry->entry, entry->length, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK"))
				flac->expected_comments->push_back(
				    {std::string((const char *)entry->entry, strnlen((const char *)entry->entry, entry->length)),
				     false});
			flac_channel_mask(entry->entry, entry->length, &flac->channel_mask);
			if (flac_comment_carried(entry->entry, entry->length))
				vorbis_comment_add(flac->comments, std::string((const char *)entry->entry, entry->length).c_str());
		}
	} else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
		const FLAC__StreamMetadata_Picture *picture = &block->data.picture;
		// The block's body as the file holds it, which the comment must
		// carry in base64: decoded_frames decodes it and compares.
		const char *mime = picture->mime_type ? picture->mime_type : "";
		const char *description = picture->description ? (const char *)picture->description : "";
		uint32_t data_length = picture->data ? picture->data_length : 0;
		std::string body;
		put_be32(body, (uint32_t)picture->type);
		put_be32(body, (uint32_t)strlen(mime));
		body += mime;
		put_be32(body, (uint32_t)strlen(description));
		body += description;
		for (uint32_t number : {picture->width, picture->height, picture->depth, picture->colors, data_length})
			put_be32(body, number);
		body.append((const char *)picture->data, data_length);
		flac->expected_comments->push_back({body, true});
		struct flac_picture fields = {(uint32_t)picture->type, mime, description, picture->width, picture->height,
		                              picture->depth, picture->colors, picture->data, data_length};
		vorbis_comment_add(flac->comments, flac_picture_comment(&fields).c_str());
	}
}

// One frame into the encoder as pcmpress feeds it; every cell of the
// encoder's buffer must then hold the sample that lands there by the
// harness's own reading: the channel's Vorbis place, full scale 2^(bits-1).
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const channel[], void *data)
{
	FlacInput *flac = (FlacInput *)data;
	unsigned samples = frame->header.blocksize, bits = frame->header.bits_per_sample;
	fz::note(101, samples);
	if (flac->encoder == NULL) {
		// pcmpress asks for frames only once its encoder is set up; one
		// handed over before would be lost.
		if (samples != 0)
			fail("libFLAC handed a frame of %u samples while reading the metadata", samples);
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	}
	flac->handed += samples;
	if (samples == 0)
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	if ((int)frame->header.channels != flac->layout->channels || bits < 4 || bits > 32) {
		flac->damaged = true;
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	}
	const struct sample_layout &layout = *flac->layout;
	float **buffer = vorbis_analysis_buffer(flac->encoder, (int)samples);
	for (int c = 0; c < layout.channels; c++)
		for (unsigned i = 0; i < samples; i++)
			buffer[c][i] = NAN;
	for (int c = 0; c < layout.channels; c++)
		flac_convert(channel[c], samples, flac_scale(bits), buffer[samples_layout_channel(&layout, c)]);
	for (int c = 0; c < layout.channels; c++) {
		int place = vorbis_place(layout.channel_mask, layout.channels, c);
		for (unsigned i = 0; i < samples; i++) {
			float want = (float)std::ldexp((double)channel[c][i], -(int)(bits - 1)), got = buffer[place][i];
			if (!(got == want) || !(got >= -1.0f && got <= 1.0f))
				fail("FLAC, %u bits, channel %d of %d, sample %llu: %.9g, not %.9g (value %d)", bits, c,
				     layout.channels, (unsigned long long)(flac->decoded + i), (double)got, (double)want,
				     (int)channel[c][i]);
		}
	}
	vorbis_analysis_wrote(flac->encoder, (int)samples);
	flac->decoded += samples;
	flac->fed += samples;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	fz::note(102, status);
	flac->errors++;
	flac->damaged = true;
}

// The metadata up to the first frame; false where pcmpress stops with a
// message (no STREAMINFO).
bool flac_start(FlacInput *flac, vorbis_comment *comments, struct sample_layout *layout,
                enum samples_refusal *refusal)
{
	flac->comments = comments;
	flac->decoder = FLAC__stream_decoder_new();
	if (flac->decoder == NULL)
		fail("no FLAC decoder");
	FLAC__stream_decoder_set_md5_checking(flac->decoder, true);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_PICTURE);
	FLAC__StreamDecoderInitStatus status =
	    flac->ogg ? FLAC__stream_decoder_init_ogg_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof,
	                                                     flac_write, flac_metadata, flac_error, flac)
	              : FLAC__stream_decoder_init_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof,
	                                                 flac_write, flac_metadata, flac_error, flac);
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
		fail("FLAC decoder set-up refused: %d", status);
	fz::note(103, FLAC__stream_decoder_process_until_end_of_metadata(flac->decoder));
	if (!flac->streaminfo_seen)
		return false;
	const FLAC__StreamMetadata_StreamInfo *info = &flac->streaminfo;
	*refusal = flac_layout(info->channels, info->sample_rate, info->bits_per_sample, flac->channel_mask, layout);
	return true;
}

// The layout from STREAMINFO and the mask comment, against the harness's
// own reading of both.
void check_flac_layout(const FlacInput &flac, enum samples_refusal refusal, const struct sample_layout &layout)
{
	const FLAC__StreamMetadata_StreamInfo &info = flac.streaminfo;
	int channels = (int)info.channels;
	bool mask_applies = channels >= 2 && channels <= 8 && samples_bit_count(flac.own_mask) == channels;
	enum samples_refusal want = SAMPLES_ENCODABLE;
	if (info.bits_per_sample < 4 || info.bits_per_sample > 32)
		want = SAMPLES_UNSUPPORTED_SIZE;
	else if (channels == 0 || info.sample_rate == 0)
		want = SAMPLES_NO_CHANNELS_OR_RATE;
	else if (mask_applies && !mask_places_all(flac.own_mask, channels))
		want = SAMPLES_CHANNEL_MASK;
	if (flac.channel_mask != flac.own_mask)
		fail("FLAC channel mask comment read as 0x%x, not 0x%x", flac.channel_mask, flac.own_mask);
	if (refusal != want)
		fail("FLAC of %d channels, %u Hz, %u bits, mask 0x%x: refusal %d, not %d", channels, info.sample_rate,
		     info.bits_per_sample, flac.own_mask, refusal, want);
	if (refusal != SAMPLES_ENCODABLE)
		return;
	if (layout.channels != channels || layout.rate != info.sample_rate || layout.type != SAMPLE_S32 ||
	    layout.sample_bytes != 4 || layout.frame_bytes != 4 * (size_t)channels)
		fail("FLAC of %d channels at %u Hz laid out as %d at %u, type %d", channels, info.sample_rate,
		     layout.channels, layout.rate, layout.type);
	if (layout.channel_mask != (mask_applies ? flac.own_mask : 0))
		fail("FLAC layout channel mask 0x%x from a comment of 0x%x", layout.channel_mask, flac.own_mask);
	check_channel_places(layout);
}

// The next frame; false at the end of the stream or where libFLAC reads no
// further. `state` is where libFLAC stands after it.
bool flac_step(FlacInput *flac, FLAC__StreamDecoderState *state)
{
	FLAC__bool ok = FLAC__stream_decoder_process_single(flac->decoder);
	*state = FLAC__stream_decoder_get_state(flac->decoder);
	fz::note(104, *state);
	return ok && (*state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || *state == FLAC__STREAM_DECODER_READ_FRAME);
}

// pcmpress's verdict: whether the run ends with status 1.
bool flac_finish(FlacInput *flac)
{
	if (flac->streaminfo.total_samples != 0 && flac->decoded != flac->streaminfo.total_samples)
		flac->damaged = true;
	if (!FLAC__stream_decoder_finish(flac->decoder))
		flac->damaged = true;
	FLAC__stream_decoder_delete(flac->decoder);
	flac->decoder = NULL;
	return flac->damaged;
}

// A run that stops before its first frame (pcmpress exits).
void flac_abandon(FlacInput *flac)
{
	if (flac->decoder) {
		FLAC__stream_decoder_finish(flac->decoder);
		FLAC__stream_decoder_delete(flac->decoder);
		flac->decoder = NULL;
	}
}

// No frame lost without a word: a clean verdict (status 0) needs every
// frame handed over fed, no error reported, the stream read to its end and
// as many samples as STREAMINFO states, when it states them.
void check_flac_verdict(const FlacInput &flac, bool damaged, FLAC__StreamDecoderState last)
{
	if (flac.fed > flac.handed)
		fail("%llu samples fed of %llu handed over", (unsigned long long)flac.fed, (unsigned long long)flac.handed);
	if (damaged)
		return;
	if (flac.fed != flac.handed || flac.errors != 0)
		fail("a clean verdict with %llu of %llu samples fed and %ld errors", (unsigned long long)flac.fed,
		     (unsigned long long)flac.handed, flac.errors);
	if (flac.streaminfo.total_samples != 0 && flac.fed != flac.streaminfo.total_samples)
		fail("a clean verdict with %llu of %llu samples", (unsigned long long)flac.fed,
		     (unsigned long long)flac.streaminfo.total_samples);
	if (last != FLAC__STREAM_DECODER_END_OF_STREAM)
		fail("a clean verdict where libFLAC stopped in state %s at offset %llu of %zu",
		     FLAC__StreamDecoderStateString[last], (unsigned long long)flac.at, flac.size);
}

// ---- The run ---------------------------------------------------------------

void append_page(std::vector<uint8_t> &out, const ogg_page &og)
{
	out.insert(out.end(), og.header, og.header + og.header_len);
	out.insert(out.end(), og.body, og.body + og.body_len);
}

// The tool's run; returns the stream written (empty when the tool refuses
// the input), the frames encoded, the layout they were read in and the
// comments the stream must carry after ENCODER.
std::vector<uint8_t> encode(const uint8_t *data, size_t size, FILE *in, long &frames_fed,
                            struct sample_layout &layout, std::vector<struct expected_comment> &comments)
{
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	ogg_packet header_id, header_comment, header_setup;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	int eos = 0;
	std::vector<uint8_t> out;

	struct header_state header = walk(
	    [&](size_t want, const unsigned char **bytes) {
		    *bytes = (const unsigned char *)readbuffer;
		    return fread(readbuffer, 1, want, in);
	    },
	    sizeof readbuffer, size);
	fz::note(95, header.container * 8 + header.foreign);
	fz::note(96, (long long)header.held);
	walk_again(data, size, header);
	check_recognition(data, size, header);

	FlacInput flac = {};
	flac.in = in;
	flac.input = data;
	flac.size = size;
	flac.expected_comments = &comments;
	bool from_flac = flac_recognise(&header, in, flac.taken, &flac.taken_count);
	flac.ogg = header.foreign == FOREIGN_OGG;
	long long stream_at = flac_stream_at(data, size);
	if (from_flac != (stream_at >= 0))
		fail("input taken for %s, the harness reads %s", from_flac ? "FLAC" : "no FLAC",
		     stream_at >= 0 ? "FLAC" : "none");
	if (header.foreign != FOREIGN_NONE && !from_flac)
		return out;
	flac.at = (uint64_t)stream_at;
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	enum samples_refusal refusal = SAMPLES_ENCODABLE;
	if (from_flac) {
		bool started = flac_start(&flac, &vc, &layout, &refusal);
		fz::note(105, started);
		if (!started) {
			flac_abandon(&flac);
			vorbis_comment_clear(&vc);
			return out;
		}
		check_flac_layout(flac, refusal, layout);
	} else {
		refusal = samples_layout(&header, &layout);
		check_layout(data, size, header, refusal, layout);
	}
	fz::note(92, refusal);
	fz::note(97, refusal * 16 + (from_flac ? 15 : header.container));
	if (refusal != SAMPLES_ENCODABLE || layout.rate > 0x7fffffff) {
		flac_abandon(&flac);
		vorbis_comment_clear(&vc);
		return out;
	}
	vorbis_info_init(&vi);
	int setup = vorbis_encode_init_vbr(&vi, layout.channels, (long)layout.rate, 0.1f);
	fz::note(93, setup);
	if (setup != 0) {
		flac_abandon(&flac);
		vorbis_comment_clear(&vc);
		vorbis_info_clear(&vi);
		return out;
	}
	fz::note(94, layout.type * 256 + layout.channels);
	fz::note(98, layout.channel_mask);
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	flac.encoder = &vd;
	flac.layout = &layout;
	ogg_stream_init(&os, 1234);

	vorbis_analysis_headerout(&vd, &vc, &header_id, &header_comment, &header_setup);
	ogg_stream_packetin(&os, &header_id);
	ogg_stream_packetin(&os, &header_comment);
	ogg_stream_packetin(&os, &header_setup);
	while (ogg_stream_flush(&os, &og) != 0)
		append_page(out, og);

	frames_fed = 0;
	size_t read_size = sizeof readbuffer / layout.frame_bytes * layout.frame_bytes;
	size_t held = header.held;
	memmove(readbuffer, readbuffer + header.held_at, held);
	// Where readbuffer[0] lies in the input, and where the samples end.
	uint64_t position = header.offset - held;
	uint64_t end = header.data_limited && header.data_left < size - position ? position + header.data_left : size;
	// libFLAC's steps: each decodes a frame, of a byte at least, or stops.
	uint64_t steps = 0;
	FLAC__StreamDecoderState flac_state = FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
	while (!eos) {
		if (from_flac) {
			if (++steps > (uint64_t)size + 2)
				fail("libFLAC takes step %llu on an input of %zu bytes (state %s)", (unsigned long long)steps,
				     size, FLAC__StreamDecoderStateString[flac_state]);
			if (!flac_step(&flac, &flac_state))
				vorbis_analysis_wrote(&vd, 0);
		} else {
			size_t ask = samples_ask(&header, read_size);
			if (ask > read_size || held > ask)
				fail("samples_ask gave %zu bytes with %zu held and room for %zu", ask, held, read_size);
			size_t bytes = held + fread(readbuffer + held, 1, ask - held, in);
			if (header.data_limited && bytes > header.data_left)
				fail("a read of %zu bytes with %llu left of the sound data", bytes,
				     (unsigned long long)header.data_left);
			samples_took(&header, bytes);
			held = 0;
			if (position + bytes > end || memcmp(readbuffer, data + position, bytes) != 0)
				fail("the %zu bytes read are not the input's at offset %llu (samples end at %llu)", bytes,
				     (unsigned long long)position, (unsigned long long)end);
			if (bytes == 0) {
				if (position != end)
					fail("the samples stop at offset %llu, not at %llu", (unsigned long long)position,
					     (unsigned long long)end);
				vorbis_analysis_wrote(&vd, 0);
			} else {
				long framecount = (long)(bytes / layout.frame_bytes);
				float **buffer = vorbis_analysis_buffer(&vd, (int)(read_size / layout.frame_bytes));
				for (int c = 0; c < layout.channels; c++)
					for (long i = 0; i < framecount; i++)
						buffer[c][i] = NAN;
				samples_convert(&layout, (const unsigned char *)readbuffer, framecount, buffer);
				check_samples(layout, data, position, framecount, buffer);
				vorbis_analysis_wrote(&vd, (int)framecount);
				frames_fed += framecount;
			}
			position += bytes;
		}
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				fz::note(90, op.bytes);
				ogg_stream_packetin(&os, &op);
				while (!eos) {
					if (ogg_stream_pageout(&os, &og) == 0)
						break;
					append_page(out, og);
					if (ogg_page_eos(&og))
						eos = 1;
				}
			}
		}
	}
	if (from_flac) {
		frames_fed = (long)flac.fed;
		bool damaged = flac_finish(&flac);
		fz::note(106, damaged);
		check_flac_verdict(flac, damaged, flac_state);
	}
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return out;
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
	FILE *in = size ? fmemopen((void *)data, size, "rb") : fopen("/dev/null", "rb");
	if (!in)
		abort();
	long fed = 0;
	struct sample_layout layout;
	std::vector<struct expected_comment> comments;
	std::vector<uint8_t> stream = encode(data, size, in, fed, layout, comments);
	fclose(in);
	if (stream.empty())
		return 0; // refused: the tool writes its message and nothing else
	long frames = decoded_frames(stream, layout, comments);
	fz::note(91, frames);
	if (frames != fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, fed);
		abort();
	}
	return 0;
}
