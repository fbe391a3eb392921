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
// Anything else aborts.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <memory>

#include <vorbis/vorbisenc.h>

#include "fuzz_support.h"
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
// once the next byte is a sample. `last` is the count of its last read.
template <class Read>
struct header_state walk(Read read, size_t room, size_t input_size, size_t &last)
{
	struct header_state header = {};
	size_t want, reads = 0;
	last = 0;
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
	if (header.held_at + header.held > last || header.held_at > last)
		fail("held bytes %zu at %zu lie outside the last read of %zu", header.held, header.held_at, last);
	if (header.held > header.offset)
		fail("%zu bytes held of %llu taken", header.held, (unsigned long long)header.offset);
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
	size_t at = 0, last;
	struct header_state header = walk(
	    [&](size_t want, const unsigned char **bytes) {
		    size_t count = size - at < want ? size - at : want;
		    storage.reset(new unsigned char[count]);
		    memcpy(storage.get(), data + at, count);
		    at += count;
		    *bytes = storage.get();
		    return count;
	    },
	    header_room_needed, size, last);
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
	bool taken[255] = {};
	for (int index = 0; index < layout.channels; index++) {
		int mine = vorbis_place(layout.channel_mask, layout.channels, index);
		int place = samples_layout_channel(&layout, index);
		if (place != mine || place < 0 || place >= layout.channels || taken[place])
			fail("channel %d of %d (mask 0x%x) goes to %d, not %d", index, layout.channels, layout.channel_mask,
			     place, mine);
		taken[place] = true;
	}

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

// ---- The run ---------------------------------------------------------------

void append_page(std::vector<uint8_t> &out, const ogg_page &og)
{
	out.insert(out.end(), og.header, og.header + og.header_len);
	out.insert(out.end(), og.body, og.body + og.body_len);
}

// The tool's run; returns the stream written (empty when the tool refuses
// the input), the frames encoded and the layout they were read in.
std::vector<uint8_t> encode(const uint8_t *data, size_t size, FILE *in, long &frames_fed,
                            struct sample_layout &layout)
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

	size_t last;
	struct header_state header = walk(
	    [&](size_t want, const unsigned char **bytes) {
		    *bytes = (const unsigned char *)readbuffer;
		    return fread(readbuffer, 1, want, in);
	    },
	    sizeof readbuffer, size, last);
	fz::note(95, header.container * 8 + header.foreign);
	fz::note(96, (long long)header.held);
	walk_again(data, size, header);
	check_recognition(data, size, header);
	if (header.foreign != FOREIGN_NONE)
		return out;
	enum samples_refusal refusal = samples_layout(&header, &layout);
	fz::note(92, refusal);
	fz::note(97, refusal * 16 + header.container);
	check_layout(data, size, header, refusal, layout);
	if (refusal != SAMPLES_ENCODABLE || layout.rate > 0x7fffffff)
		return out;
	vorbis_info_init(&vi);
	int setup = vorbis_encode_init_vbr(&vi, layout.channels, (long)layout.rate, 0.1f);
	fz::note(93, setup);
	if (setup != 0) {
		vorbis_info_clear(&vi);
		return out;
	}
	fz::note(94, layout.type * 256 + layout.channels);
	fz::note(98, layout.channel_mask);
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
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
	while (!eos) {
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
	if (position != end)
		fail("the samples stop at offset %llu, not at %llu", (unsigned long long)position, (unsigned long long)end);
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

// Decodes the stream page by page; returns the frames it yields. Its
// channel count and rate must be `layout`'s.
long decoded_frames(const std::vector<uint8_t> &stream, const struct sample_layout &layout)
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
	std::vector<uint8_t> stream = encode(data, size, in, fed, layout);
	fclose(in);
	if (stream.empty())
		return 0; // refused: the tool writes its message and nothing else
	long frames = decoded_frames(stream, layout);
	fz::note(91, frames);
	if (frames != fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, fed);
		abort();
	}
	return 0;
}
