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
//
// 8SVX (its stereo body held and interleaved), little-endian AU, sox's
// copied CAF and Wave64 headers (the trailing copy no audio) and the
// refusals by signature are checked against readings of the harness's own;
// every comment the tool makes of a container's or an ID3v2 tag's fields
// must be well formed, ENCODER=pcmpress first and alone. The containers
// that go back for the tags behind their samples run twice, as a pipe and
// as a regular file with main's seek function, and must feed the same
// audio. Anything else aborts.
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
	// A regular file: the reader may go back in it (main's seek_stdin).
	bool seekable;
	size_t seeks;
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
	if (++input->reads > (input->size + 1) * (input->seeks + 1))
		fail("read %zu of an input of %zu bytes after %zu seeks", input->reads, input->size, input->seeks);
	if (input->serving && in->ahead_count != 0)
		fail("a read at offset %zu with %zu bytes looked at and not yet served", input->delivered, in->ahead_count);
	size_t left = input->delivered < input->size ? input->size - input->delivered : 0;
	size_t got = left < count ? left : count;
	// A read into the look-ahead leaves only the bytes it holds readable.
	unsigned char *ahead = in->ahead, *ahead_end = in->ahead + sizeof in->ahead;
	bool into_ahead = into >= ahead && into < ahead_end;
	if (into_ahead && into + count > ahead_end)
		fail("a read of %zu bytes at %zu of the look-ahead's %zu", count, (size_t)(into - ahead), sizeof in->ahead);
	if (into_ahead) {
		unpoison(into, got);
		poison(into + got, (size_t)(ahead_end - (into + got)));
	}
	if (got != 0)
		memcpy(into, input->data + input->delivered, got);
	input->delivered += got;
	input->ended = got < count;
	*failed = false;
	fz::note(99, (long long)got);
	return got;
}

// The harness's seek function, as main's over a regular file from offset 0:
// any offset a file offset can hold; the reads go on from there, beyond the
// input's end with none. A seek that fails moves nothing, and the reader
// keeps what it looked at; after one that succeeds, what it looked at before
// is poisoned.
bool seek_input(void *source, uint64_t offset)
{
	Input *input = (Input *)source;
	if (!input->seekable)
		fail("a seek on a reader without a seek function");
	if (++input->seeks > 64)
		fail("%zu seeks on an input of %zu bytes", input->seeks, input->size);
	fz::note(107, (long long)(offset > input->size ? input->size + 1 : offset) - (long long)input->delivered);
	if (offset > (uint64_t)INT64_MAX)
		return false;
	poison(input->in->ahead, sizeof input->in->ahead);
	input->delivered = (size_t)offset;
	input->ended = false;
	return true;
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
	static const uint8_t asf_header_guid[16] = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
	                                            0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
	// A RIFF form or chunk name: a letter or digit, then letters, digits
	// or spaces.
	auto riff_name = [&](size_t at) {
		if (size < at + 4)
			return false;
		const char *letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
		return memchr(letters, data[at], 62) != NULL && strspn(std::string((const char *)data + at + 1, 3).c_str(),
		                                                       (std::string(letters) + " ").c_str()) == 3;
	};
	bool riff = starts(0, "RIFF", 4) || starts(0, "RF64", 4) || starts(0, "RIFX", 4);
	bool ftyp = starts(4, "ftyp", 4);
	int want = -1;
	if (size < 8)
		want = INPUT_BARE;
	else if ((starts(0, "RIFF", 4) || starts(0, "RF64", 4)) && starts(8, "WAVE", 4))
		want = INPUT_WAV;
	else if (starts(0, "RIFX", 4) && starts(8, "WAVE", 4))
		want = INPUT_RIFX;
	else if (starts(0, "RIFF", 4) && le_at(data + 4, 4) >= 8 && riff_name(8) && riff_name(12))
		want = INPUT_RIFF_OTHER;
	else if (riff)
		want = INPUT_BARE;
	else if (starts(0, "FORM", 4) && starts(8, "AIFF", 4))
		want = INPUT_AIFF;
	else if (starts(0, "FORM", 4) && starts(8, "AIFC", 4))
		want = INPUT_AIFC;
	else if (starts(0, "FORM", 4) && starts(8, "8SVX", 4))
		want = INPUT_8SVX;
	else if (starts(0, "FORM", 4))
		want = INPUT_BARE;
	else if (starts(0, wave64_riff_guid, 16) && starts(24, wave64_wave_guid, 16))
		want = INPUT_WAVE64;
	else if (starts(0, "caff\0\1", 6) && size >= 8)
		want = INPUT_CAF;
	else if (starts(0, ".snd", 4) && size >= 8 && be_at(data + 4, 4) >= 24)
		want = INPUT_AU;
	else if ((starts(0, "dns.", 4) || starts(0, ".sd\0", 4) || starts(0, "\0ds.", 4)) && le_at(data + 4, 4) >= 24)
		want = INPUT_AU;
	else if (starts(0, "fLaC", 4) && size >= 8)
		want = INPUT_FLAC;
	else if (starts(0, "\x1a\x45\xdf\xa3", 4) && size >= 8)
		want = INPUT_MATROSKA;
	else if (starts(0, asf_header_guid, 16))
		want = INPUT_ASF;
	else if (starts(0, "wvpk", 4) && !ftyp && size >= 10 && le_at(data + 8, 2) >= 0x402 && le_at(data + 8, 2) <= 0x410)
		want = INPUT_WAVPACK;
	else if (starts(0, "TTA1", 4) && size >= 14 && (le_at(data + 4, 2) == 1 || le_at(data + 4, 2) == 2) &&
	         le_at(data + 6, 2) != 0 && le_at(data + 8, 2) >= 8 && le_at(data + 8, 2) <= 32 && le_at(data + 10, 4) != 0)
		want = INPUT_TTA;
	else if (starts(0, "MAC ", 4) && !ftyp)
		want = INPUT_MONKEYS;
	else if ((starts(0, "MPCK", 4) || (starts(0, "MP+", 3) && (data[3] & 0x0f) == 7)) && !ftyp)
		want = INPUT_MUSEPACK;
	else if (starts(0, "#!AMR\n", 6) || starts(0, "#!AMR-WB\n", 9))
		want = INPUT_AMR;
	else if (starts(0, "MThd\0\0\0\6", 8))
		want = INPUT_MIDI;
	if (want >= 0 && kind != want)
		fail("the input is of kind %d, recognise() says %d", want, kind);
	// The refusals by frame headers: a second header where the first one's
	// length says, read here from the header's own fields.
	if (kind == INPUT_AAC) {
		size_t length = size >= 7 ? (size_t)(data[3] & 3) << 11 | (size_t)data[4] << 3 | data[5] >> 5 : 0;
		if (!(data[0] == 0xff && (data[1] & 0xf6) == 0xf0 && length >= 7 && size >= length + 7 &&
		      data[length] == 0xff && data[length + 1] == data[1] && (data[length + 2] & 0xfd) == (data[2] & 0xfd)))
			fail("AAC refused without two ADTS headers, the second where the first one's length says");
	}
	if (kind == INPUT_DTS) {
		size_t length = size >= 8 ? ((size_t)(data[5] & 3) << 12 | (size_t)data[6] << 4 | data[7] >> 4) + 1 : 0;
		if (!(starts(0, "\x7f\xfe\x80\x01", 4) && length >= 96 && starts(length, "\x7f\xfe\x80\x01", 4)))
			fail("DTS refused without a second frame header where the first one's length says");
	}
	if (kind == INPUT_AC3) {
		// E-AC-3 states its length in words; AC-3's comes of the bit rate
		// (kbit/s by the size code's half) over 1,536 samples, and at
		// 44.1 kHz an odd size code adds a word.
		static const unsigned kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
		                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
		static const unsigned hz[3] = {48000, 44100, 32000};
		size_t length = 0;
		if (size >= 6 && starts(0, "\x0b\x77", 2)) {
			unsigned bsid = data[5] >> 3, code = data[4] & 0x3f, rate = data[4] >> 6;
			if (bsid > 10 && bsid <= 16)
				length = 2 * (((size_t)(data[2] & 7) << 8 | data[3]) + 1);
			else if (bsid <= 10 && rate < 3 && code < 38)
				length = 2 * ((size_t)kbps[code / 2] * 96000 / hz[rate] + (rate == 1 ? (code & 1) : 0));
		}
		if (length == 0 || !starts(length, "\x0b\x77", 2))
			fail("AC-3 refused without a second frame header where the first one's length says");
	}
	if (starts(0, "OggS", 4) && size >= 8 && kind != INPUT_OGG && kind != INPUT_OGG_FLAC)
		fail("an Ogg page recognised as kind %d", kind);
	if (kind == INPUT_MP3 && !starts(0, "ID3", 3) && !(size > 1 && data[0] == 0xff && (data[1] & 0xe0) == 0xe0))
		fail("MP3 refused without an ID3v2 tag or a frame header in front");
	if (kind == INPUT_MP3 && !starts(0, "ID3", 3)) {
		bool second = false;
		for (size_t i = 1; i + 1 < size && i <= 2881 && !second; i++)
			second = data[i] == 0xff && (data[i + 1] & 0xe0) == 0xe0;
		if (!second)
			fail("MP3 refused without a second frame header");
	}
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
	// AU of either byte order: check_layout holds each to its header's.
	case INPUT_AU:
		allowed = bit << SAMPLE_S8 | big | big_float | g711 | bit << SAMPLE_S16 | bit << SAMPLE_S24 | bit << SAMPLE_S32 |
		          bit << SAMPLE_F32 | bit << SAMPLE_F64;
		break;
	case INPUT_8SVX: allowed = bit << SAMPLE_S8; break;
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
	if ((unsigned)refusal > REFUSED_STEREO_BODY || (refusal == REFUSED_STEREO_BODY && kind != INPUT_8SVX))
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
		// Big-endian behind ".snd", little-endian behind the others: every
		// word, and the samples of more than one byte.
		bool little = memcmp(data, ".snd", 4) != 0;
		auto word = [&](size_t at) { return little ? le_at(data + at, 4) : be_at(data + at, 4); };
		static const struct {
			uint32_t encoding;
			enum sample_type big, little;
		} encodings[] = {{1, SAMPLE_MULAW, SAMPLE_MULAW}, {2, SAMPLE_S8, SAMPLE_S8},      {3, SAMPLE_S16BE, SAMPLE_S16},
		                 {4, SAMPLE_S24BE, SAMPLE_S24},   {5, SAMPLE_S32BE, SAMPLE_S32},  {6, SAMPLE_F32BE, SAMPLE_F32},
		                 {7, SAMPLE_F64BE, SAMPLE_F64},   {27, SAMPLE_ALAW, SAMPLE_ALAW}};
		uint64_t encoding = word(12);
		bool known = false;
		for (const auto &e : encodings)
			if (e.encoding == encoding) {
				known = true;
				if (layout.type != (little ? e.little : e.big))
					fail("AU (little-endian %d) encoding %u read as sample type %d", little, e.encoding, layout.type);
			}
		if (!known || layout.rate != word(16) || (uint64_t)layout.channels != word(20))
			fail("AU header of encoding %llu, %llu Hz, %llu channels laid out as type %d, %u Hz, %d channels",
			     (unsigned long long)encoding, (unsigned long long)word(16), (unsigned long long)word(20), layout.type,
			     layout.rate, layout.channels);
		// The samples start at the data offset, or the input ends first;
		// a data size of 0 or all ones leaves their end to the input.
		uint64_t start = word(4), length = word(8);
		if (walked != (start < size ? start : size))
			fail("AU samples at offset %llu of %zu, the walk ends at %llu", (unsigned long long)start, size,
			     (unsigned long long)walked);
		bool limited = length != 0 && length != 0xffffffff;
		if (source.sound.limited != limited || (limited && source.sound.data_bytes != length))
			fail("AU data size %llu taken as limited %d to %llu bytes", (unsigned long long)length,
			     source.sound.limited, (unsigned long long)source.sound.data_bytes);
	}
}

// ---- 8SVX and the copied headers, read here ---------------------------------

// An 8SVX file's chunks up to "BODY", walked here: from offset 12, a name,
// a big-endian 32-bit size and the body padded to even. "VHDR" (20 bytes:
// one-shot and repeat samples of the highest octave, samples a cycle, the
// rate in 16 bits, the octave count, the compression, the volume) counts
// where the input holds as much of it as its size says, or 20 bytes; the
// last counts. "CHAN" of 6 is stereo.
struct SvxReading {
	bool format;
	size_t vhdr_bytes;
	uint32_t rate, first_octave;
	unsigned octaves, compression;
	int channels;
	bool body;
	uint64_t body_at, body_size;
	enum refusal refusal; // what the tool must say of it
	uint64_t walked;      // where its walk must leave the reader
	uint64_t frames;      // the frames it must encode, as far as the input holds them
};

SvxReading svx_reading(const uint8_t *data, size_t size)
{
	SvxReading svx = {};
	svx.channels = 1;
	uint64_t at = 12;
	while (at + 8 <= size) {
		const uint8_t *id = data + at;
		uint64_t length = be_at(id + 4, 4), held = size - (at + 8);
		if (memcmp(id, "BODY", 4) == 0) {
			svx.body = true;
			svx.body_at = at + 8;
			svx.body_size = length;
			break;
		}
		if (memcmp(id, "VHDR", 4) == 0) {
			size_t want = length < 20 ? (size_t)length : 20;
			if (held < want)
				break;
			svx.format = true;
			svx.vhdr_bytes = want;
			if (want == 20) {
				svx.first_octave = (uint32_t)(be_at(id + 8, 4) + be_at(id + 12, 4));
				svx.rate = (uint32_t)be_at(id + 20, 2);
				svx.octaves = id[22];
				svx.compression = id[23];
			}
		} else if (memcmp(id, "CHAN", 4) == 0) {
			size_t want = length < 4 ? (size_t)length : 4;
			if (held < want)
				break;
			if (want == 4)
				svx.channels = be_at(id + 8, 4) == 6 ? 2 : 1;
		}
		at += 8 + length + (length & 1);
	}
	bool stereo = svx.channels == 2;
	svx.walked = svx.body ? svx.body_at : size;
	if (!svx.format)
		svx.refusal = REFUSED_NO_FORMAT;
	else if (svx.vhdr_bytes < 20 || svx.compression != 0)
		svx.refusal = REFUSED_FORMAT;
	else if (svx.body && stereo && svx.body_size > (16u << 20))
		svx.refusal = REFUSED_STEREO_BODY;
	else if (svx.rate == 0)
		svx.refusal = REFUSED_NO_CHANNELS;
	else
		svx.refusal = ENCODABLE;
	if (!svx.body || !svx.format || svx.refusal == REFUSED_FORMAT || svx.refusal == REFUSED_STEREO_BODY)
		return svx;
	uint64_t frames = stereo ? svx.body_size / 2 : svx.body_size;
	if (svx.octaves > 1 && svx.first_octave != 0 && svx.first_octave < frames)
		frames = svx.first_octave;
	if (stereo) {
		// The left channel fills the body's first half, the right its
		// second: a frame needs both.
		uint64_t in_input = size - svx.body_at < svx.body_size ? size - svx.body_at : svx.body_size;
		uint64_t half = svx.body_size / 2, right = in_input > half ? in_input - half : 0;
		frames = frames < right ? frames : right;
		svx.walked = svx.body_at + in_input;
	}
	svx.frames = frames;
	return svx;
}

// The offset where Wave64's or CAF's header starts again right behind the
// first "data" chunk's header (CAF's edit count too), as sox writes them to
// a pipe; 0 where it does not. Walked here chunk by chunk: Wave64's 24-byte
// headers with sizes that count them, bodies padded to 8; CAF's 12-byte ones,
// unpadded. The copy is Wave64's "riff" GUID, or CAF's first 8 bytes.
uint64_t header_copy_at(const uint8_t *data, size_t size, enum input_kind kind)
{
	static const uint8_t data_guid[16] = {'d', 'a', 't', 'a', 0xf3, 0xac, 0xd3, 0x11,
	                                      0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
	bool wave64 = kind == INPUT_WAVE64;
	if (!wave64 && kind != INPUT_CAF)
		return 0;
	size_t header = wave64 ? 24 : 12, behind = wave64 ? 24 : 16, copy = wave64 ? 16 : 8;
	uint64_t at = wave64 ? 40 : 8;
	while (at + header <= size) {
		bool is_data = wave64 ? memcmp(data + at, data_guid, 16) == 0 : memcmp(data + at, "data", 4) == 0;
		if (is_data)
			return at + behind + copy <= size && memcmp(data + at + behind, data, copy) == 0 ? at + behind : 0;
		uint64_t length = wave64 ? le_at(data + at + 16, 8) : be_at(data + at + 4, 8);
		if (wave64)
			length = length < 24 ? 0 : length - 24;
		if (length > size)
			return 0;
		at += header + length + (wave64 ? (8 - length % 8) % 8 : 0);
	}
	return 0;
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
	uint64_t position; // PCM: where the next run of frames must start in `samples`
	uint64_t end;      // PCM: where the reader of the samples must end
	// PCM: the bytes the samples come from (the input, or for 8SVX stereo
	// the harness's own interleaved copy of the body) and their reader.
	const uint8_t *samples;
	std::vector<uint8_t> held;
	struct reader *sample_reader;
	// PCM after a copied header: the bytes the trailing copy may take, and
	// where the audio must end.
	uint64_t trailer, audio_end;
	bool id3_in_front; // FLAC behind an ID3v2 tag
	long fed;          // frames put into the encoder
	uint64_t audio_hash; // of every sample fed, in order
	bool written;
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
	uint64_t at = run->position, taken = run->sample_reader->taken;
	size_t bytes = (size_t)count * layout.frame_bytes;
	// Behind a copied header the source holds back as many bytes as the
	// copy may take, until the input goes on beyond them.
	if (taken < at + bytes || taken >= at + bytes + run->trailer + layout.frame_bytes)
		fail("a run of %d frames of %zu bytes from offset %llu, with the input taken to %llu (%llu held back)", count,
		     layout.frame_bytes, (unsigned long long)at, (unsigned long long)taken, (unsigned long long)run->trailer);
	if (taken > run->end || at + bytes > run->audio_end)
		fail("the source took the input to offset %llu, frames to %llu, past the samples' end at %llu (audio to %llu)",
		     (unsigned long long)taken, (unsigned long long)(at + bytes), (unsigned long long)run->end,
		     (unsigned long long)run->audio_end);
	if (bytes > sizeof audio.pcm.bytes || memcmp(audio.pcm.bytes, run->samples + at, bytes) != 0)
		fail("the %zu bytes the source converted are not the %s at offset %llu", bytes,
		     run->samples == run->input.data ? "input's" : "held body's", (unsigned long long)at);
	check_samples(layout, run->samples, at, count, buffer);
	run->position = at + bytes;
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
	// What the encoder is fed, for the run over the other kind of input.
	for (int c = 0; c < audio.layout.channels; c++)
		for (int i = 0; i < count; i++) {
			uint32_t bits;
			memcpy(&bits, &buffer[c][i], 4);
			run->audio_hash = (run->audio_hash ^ bits) * 0x100000001b3ull;
		}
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
	// An input that ends inside the metadata (and states no sample count
	// nor signature) held no frame to lose: the run ends clean, as it
	// always has.
	bool metadata_unended = state == FLAC__STREAM_DECODER_READ_METADATA && ref.handed == 0;
	if (state != FLAC__STREAM_DECODER_END_OF_STREAM && !metadata_unended)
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
// run->stream). The reader has main's seek function for a regular file
// where run->input.seekable.
bool encode(Run *run)
{
	Input &input = run->input;
	const uint8_t *data = input.data;
	size_t size = input.size;
	struct reader &in = input_reader;
	input.in = &in;
	reader_init(&in, read_input, &input);
	if (input.seekable)
		in.seek = seek_input;
	poison(in.ahead, sizeof in.ahead);

	run->kind = source_recognise(&audio, &in);
	fz::note(95, run->kind);
	fz::note(96, (long long)in.ahead_count);
	check_reader(input, "recognise()");
	check_recognition(data, size, run->kind, in);
	if (input_refused(run->kind) != NULL)
		return false;

	run->from_flac = run->kind == INPUT_FLAC || run->kind == INPUT_OGG_FLAC;
	long long stream_at = flac_stream_at(data, size);
	run->id3_in_front = run->from_flac && stream_at > 0;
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
	SvxReading svx = {};
	uint64_t copy_at = 0;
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
		// Bytes looked at and not taken are left by the bare walk, whose
		// samples run to the input's end, and by the look for a copied
		// header behind CAF's and Wave64's first "data" chunk.
		size_t looked_most = run->kind == INPUT_BARE ? reader_room : run->kind == INPUT_CAF ? 8
		                     : run->kind == INPUT_WAVE64                                   ? 16
		                                                                                   : 0;
		if (in.ahead_count > looked_most)
			fail("%zu bytes looked at and not taken by the walk of kind %d", in.ahead_count, run->kind);
		if (run->kind == INPUT_BARE)
			check_bare_start(data, size, in);
		check_layout(data, size, run->kind, audio, walked);
		// A walk that found no format states no sound, trailer included.
		copy_at = header_copy_at(data, size, run->kind);
		if (copy_at != 0 && audio.refusal != REFUSED_NO_FORMAT && (audio.sound.limited || walked < copy_at ||
		                     audio.sound.trailer != (copy_at <= UINT32_MAX ? copy_at : 0)))
			fail("a header copied at offset %llu: the walk ends at %llu, limited %d, a trailer of %u bytes",
			     (unsigned long long)copy_at, (unsigned long long)walked, audio.sound.limited, audio.sound.trailer);
		if (copy_at == 0 && audio.sound.trailer != 0)
			fail("a trailer of %u bytes without a copied header", audio.sound.trailer);
		if (run->kind == INPUT_8SVX) {
			svx = svx_reading(data, size);
			if (audio.refusal != svx.refusal || walked != svx.walked)
				fail("8SVX refused %d, not %d; the walk ends at %llu, not %llu", audio.refusal, svx.refusal,
				     (unsigned long long)walked, (unsigned long long)svx.walked);
			if (audio.refusal == ENCODABLE &&
			    (audio.layout.channels != svx.channels || audio.layout.rate != svx.rate ||
			     !audio.sound.limited || audio.sound.data_bytes != svx.frames * (uint64_t)svx.channels))
				fail("8SVX of %d channels at %u Hz, %llu frames, laid out as %d at %u, %llu bytes (limited %d)",
				     svx.channels, svx.rate, (unsigned long long)svx.frames, audio.layout.channels, audio.layout.rate,
				     (unsigned long long)audio.sound.data_bytes, audio.sound.limited);
		}
	}
	fz::note(92, audio.refusal);
	fz::note(97, audio.refusal * 32 + (run->from_flac ? 31 : run->kind));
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
	run->samples = data;
	run->sample_reader = &in;
	run->position = walked;
	run->end = !run->from_flac && sound.limited && sound.data_bytes < size - walked ? walked + sound.data_bytes : size;
	run->audio_end = run->end;
	if (run->kind == INPUT_8SVX && svx.channels == 2 && svx.frames != 0) {
		// Left from the body's first half, right from its second.
		for (uint64_t i = 0; i < svx.frames; i++) {
			run->held.push_back(data[svx.body_at + i]);
			run->held.push_back(data[svx.body_at + svx.body_size / 2 + i]);
		}
		if (audio.held != run->held)
			fail("8SVX stereo held as %zu bytes, not the %zu of the body's halves interleaved", audio.held.size(),
			     run->held.size());
		run->samples = run->held.data();
		run->sample_reader = &audio.held_reader;
		run->position = 0;
		run->end = run->audio_end = run->held.size();
	} else if (!audio.held.empty()) {
		fail("%zu bytes held for kind %d", audio.held.size(), run->kind);
	}
	if (copy_at != 0 && copy_at <= 8192) {
		// The input's last bytes are no audio where they begin as the
		// input does and there are as many behind the walk as the copy
		// takes.
		run->trailer = copy_at;
		bool copied = size - walked >= copy_at && memcmp(data + size - copy_at, data, copy_at < 16 ? copy_at : 16) == 0;
		run->audio_end = copied ? size - copy_at : size;
		fz::note(108, copied);
	}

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
		if (run->sample_reader->taken != run->end)
			fail("the samples stop at offset %llu, not at %llu", (unsigned long long)run->sample_reader->taken,
			     (unsigned long long)run->end);
		if (run->audio_end - run->position >= audio.layout.frame_bytes)
			fail("the frames stop at offset %llu, the audio at %llu", (unsigned long long)run->position,
			     (unsigned long long)run->audio_end);
		if (run->sample_reader != &in && in.taken != walked)
			fail("the input read on from %llu to %llu while the held body was encoded", (unsigned long long)walked,
			     (unsigned long long)in.taken);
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

// Whether the `count` bytes at `text` are UTF-8 as RFC 3629 draws it: each
// lead byte's sequence whole, its second byte within the range that keeps
// out overlong forms, surrogates and code points beyond U+10FFFF.
bool own_utf8(const unsigned char *text, size_t count)
{
	for (size_t i = 0; i < count;) {
		unsigned char lead = text[i];
		size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
		                              : lead >= 0xf0 && lead <= 0xf4     ? 4
		                                                                 : 0;
		if (length == 0 || count - i < length)
			return false;
		unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
		unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
		if (length > 1 && (text[i + 1] < low || text[i + 1] > high))
			return false;
		for (size_t k = 2; k < length; k++)
			if (text[i + k] < 0x80 || text[i + k] > 0xbf)
				return false;
		i += length;
	}
	return true;
}

// A comment that the tool makes of a container's or an ID3v2 tag's
// fields: NAME=value, the name of bytes 0x20 to 0x7D but '=', the value
// UTF-8; a picture's value base64 of a PICTURE block at least as long as
// its fixed fields; loop points decimal.
void check_made_comment(const std::string &written, size_t index)
{
	size_t equals = written.find('=');
	std::string name = written.substr(0, equals == std::string::npos ? 0 : equals);
	bool name_ok = !name.empty();
	for (unsigned char c : name)
		name_ok = name_ok && c >= 0x20 && c <= 0x7d;
	if (!name_ok)
		fail("comment %zu written as \"%.60s\": no field name", index, written.c_str());
	std::string value = written.substr(equals + 1), body;
	if (!own_utf8((const unsigned char *)value.data(), value.size()))
		fail("comment %zu, %s, is not UTF-8", index, name.c_str());
	if (name == "METADATA_BLOCK_PICTURE" && (!base64_decode(value.c_str(), value.size(), body) || body.size() < 32))
		fail("comment %zu: a picture that is no PICTURE block in base64", index);
	if ((name == "LOOPSTART" || name == "LOOPLENGTH") &&
	    (value.empty() || value.find_first_not_of("0123456789") != std::string::npos))
		fail("comment %zu: %s=%.40s", index, name.c_str(), value.c_str());
}

// The comment header against what pcmpress must write: ENCODER=pcmpress
// first and only there. From FLAC, the stream's comments and pictures in
// their order; behind an ID3v2 tag, then the tag's fields where the stream
// has no comments (its pictures where it has none), each made well. From
// a container, fields it makes well; none from bare samples or AU, which
// hold no tags.
void check_comments(const vorbis_comment &vc, const Run &run)
{
	static const char picture[] = "METADATA_BLOCK_PICTURE=";
	const std::vector<struct expected_comment> &comments = run.ref.comments;
	if (vc.comments < 1 || std::string(vc.user_comments[0], vc.comment_lengths[0]) != "ENCODER=pcmpress")
		fail("the first comment is not ENCODER=pcmpress");
	for (int i = 1; i < vc.comments; i++)
		if (named((const unsigned char *)vc.user_comments[i], (size_t)vc.comment_lengths[i], "ENCODER"))
			fail("ENCODER written again as comment %d", i);
	size_t carried = run.from_flac ? comments.size() : 0;
	if ((size_t)vc.comments < carried + 1 || (!run.id3_in_front && run.from_flac && (size_t)vc.comments != carried + 1))
		fail("%d comments written, not %zu", vc.comments, carried + 1);
	bool texts = false, pictures = false;
	for (size_t i = 0; i < carried; i++) {
		std::string written(vc.user_comments[i + 1], vc.comment_lengths[i + 1]), body;
		texts = texts || !comments[i].picture;
		pictures = pictures || comments[i].picture;
		if (!comments[i].picture ? written != comments[i].text
		                         : written.compare(0, sizeof picture - 1, picture) != 0 ||
		                               !base64_decode(written.c_str() + sizeof picture - 1,
		                                              written.size() - (sizeof picture - 1), body) ||
		                               body != comments[i].text)
			fail("comment %zu of %zu written as \"%.60s\"", i + 1, comments.size(), written.c_str());
	}
	if ((run.kind == INPUT_BARE || run.kind == INPUT_AU) && vc.comments != 1)
		fail("%d comments written for bare samples or AU", vc.comments);
	for (int i = (int)carried + 1; i < vc.comments; i++) {
		std::string written(vc.user_comments[i], vc.comment_lengths[i]);
		check_made_comment(written, (size_t)i);
		bool is_picture = written.compare(0, sizeof picture - 1, picture) == 0;
		if (run.from_flac && (is_picture ? pictures : texts))
			fail("comment %d, \"%.40s\", from the ID3v2 tag in front of FLAC that has its own", i, written.c_str());
	}
}

// Decodes the stream page by page; returns the frames it yields. Its
// channel count and rate must be `layout`'s, its comments `comments`.
long decoded_frames(const std::vector<uint8_t> &stream, const struct sample_layout &layout, const Run &run)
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
					check_comments(vc, run);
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

// One run of main over the input, as a pipe or as a regular file; what it
// fed the encoder goes into `run`.
void run_once(Run *run, const uint8_t *data, size_t size, bool seekable)
{
	run->input.data = data;
	run->input.size = size;
	run->input.seekable = seekable;
	run->audio_hash = 0xcbf29ce484222325ull;
	bool written = encode(run);
	unpoison(input_reader.ahead, sizeof input_reader.ahead);
	run->written = written;
	if (!written) {
		// Refused: the tool writes its message and nothing else.
		if (!run->stream.empty())
			fail("a refused input wrote %zu bytes", run->stream.size());
		return;
	}
	long frames = decoded_frames(run->stream, audio.layout, *run);
	fz::note(91, frames);
	if (frames != run->fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, run->fed);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Run pipe = {};
	run_once(&pipe, data, size, false);
	// The walks that go back for the tags behind the samples where the
	// input is a regular file: the same again with main's seek function,
	// which must leave the audio as it was.
	bool seeks = pipe.kind == INPUT_WAV || pipe.kind == INPUT_RIFX || pipe.kind == INPUT_WAVE64 ||
	             pipe.kind == INPUT_AIFF || pipe.kind == INPUT_AIFC || pipe.kind == INPUT_CAF;
	if (!seeks)
		return 0;
	struct sample_layout layout = audio.layout;
	enum refusal refusal = audio.refusal;
	Run file = {};
	run_once(&file, data, size, true);
	fz::note(109, (long long)file.input.seeks);
	if (file.written != pipe.written || file.fed != pipe.fed || file.audio_hash != pipe.audio_hash ||
	    audio.refusal != refusal || (pipe.written && (audio.layout.type != layout.type || audio.layout.channels != layout.channels ||
	                      audio.layout.rate != layout.rate || audio.layout.channel_mask != layout.channel_mask)))
		fail("as a regular file (%zu seeks) the input gives refusal %d, %ld frames, written %d; as a pipe %d, %ld, %d",
		     file.input.seeks, audio.refusal, file.fed, file.written, refusal, pipe.fed, pipe.written);
	return 0;
}
