// SPDX-License-Identifier: ISC
// What stands in front of the samples, taken off standard input strictly
// forward. The first 8 bytes say what the input is:
//   "RIFF", "RF64" or "RIFX" (big-endian), size, "WAVE": WAV
//   the "riff" GUID, size, the "wave" GUID: Sony Wave64
//   "FORM", size, "AIFF" or "AIFC": AIFF and AIFF-C
//   "caff", version 1: Core Audio Format
//   ".snd", a data offset of 24 or more: Sun/NeXT AU
// and each is walked chunk by chunk up to its sound data, reading its
// format fields on the way (samples.h takes them). Compressed audio and
// foreign containers are only recognised, the walk stopping there: Ogg,
// FLAC, an ID3v2 tag (MP3, or FLAC behind it), Matroska, MP4, and an MPEG
// audio frame header followed by another where its length says. pcmpress
// hands FLAC, and Ogg whose first packet is FLAC's, to libFLAC, and
// refuses the rest.
//
// Any other input is bare samples: the bytes "da" are searched for at the
// even offsets below 60, and the samples start 8 bytes after the first
// match, or at offset 60 without one. Where the walk read further to rule
// out a container or MP3, the samples it read are left in the caller's
// buffer (`held` bytes at `held_at`) and come before the next read.
//
// The caller loops: header_ask says how many bytes to read next (0 once the
// next byte is the first sample), header_took takes what that read gave. A
// short read is the end of the input, and ends the header there. Nothing is
// kept of a chunk body but the fields named here, so a size field costs
// reads, never memory. Then samples_ask and samples_took keep the reads of
// samples within the sound data.
#ifndef PCMPRESS_HEADER_H
#define PCMPRESS_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "containers.h"
#include "sniff.h"

enum header_phase {
	HEADER_MAGIC = 0, // offsets 0 to 7
	HEADER_CONFIRM,   // the bytes that tell whether the first 8 begin what they seem to
	HEADER_PROBE,     // the next two-byte word of the search
	HEADER_CHUNK,     // the identifier and size of the next chunk
	HEADER_FORMAT,    // the first bytes of the format chunk (AU: of its header)
	HEADER_DS64,      // the first bytes of a "ds64" body
	HEADER_SSND,      // the offset and block size fields of AIFF's "SSND"
	HEADER_ID3_NEXT,  // the 4 bytes behind an ID3v2 tag
	HEADER_SKIP,      // bytes up to `until`, then on to `after_skip`
	HEADER_DONE,      // the next byte is the first sample, or the input is not walked
};

enum header_container {
	CONTAINER_BARE = 0, // no container: bare samples, or compressed audio
	CONTAINER_WAV,      // "RIFF" or "RF64"
	CONTAINER_RIFX,     // WAV with every number big-endian
	CONTAINER_WAVE64,
	CONTAINER_AIFF,
	CONTAINER_AIFC,
	CONTAINER_CAF,
	CONTAINER_AU,
};

// Inputs that are not walked: FLAC (and Ogg FLAC) goes to libFLAC, the
// others are refused.
enum header_foreign {
	FOREIGN_NONE = 0,
	FOREIGN_MP3,
	FOREIGN_MP4,
	FOREIGN_MATROSKA,
	FOREIGN_OGG,
	FOREIGN_FLAC,
};

// What HEADER_CONFIRM reads for.
enum header_confirm {
	CONFIRM_WAVE = 0, // "WAVE" behind RIFF, RF64 or RIFX
	CONFIRM_AIFF,     // "AIFF" or "AIFC" behind FORM
	CONFIRM_WAVE64,   // the rest of the "riff" GUID, the size, the "wave" GUID
	CONFIRM_ID3,      // the last two bytes of an ID3v2 header
	CONFIRM_MPEG,     // up to the second MPEG frame header and past offset 60
};

// The fields of a WAV "fmt " chunk (Wave64's too), little-endian in the
// file, big-endian in RIFX. For WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE)
// `subformat` is the format code that the first field of its GUID holds,
// and the other fields tell whether the GUID is one of the registered
// codes' or an Ambisonic B-format one.
struct wav_format {
	uint32_t read;      // bytes of the body read: at most 40; fields they miss are 0
	uint16_t tag;
	uint16_t channels;
	uint32_t rate;
	uint16_t block_align;
	uint16_t bits;       // per sample; for EXTENSIBLE the container's
	uint16_t valid_bits; // EXTENSIBLE only
	uint16_t subformat;  // EXTENSIBLE only
	bool subformat_guid_ok;
	bool subformat_ambisonic;
	uint32_t channel_mask; // EXTENSIBLE only
};

// Zeroed ({}), it stands at offset 0, before the first read.
struct header_state {
	enum header_phase phase;
	enum header_phase after_skip;
	enum header_container container;
	enum header_foreign foreign;
	enum header_confirm confirm;
	uint64_t offset; // bytes taken so far
	uint64_t until;  // where HEADER_SKIP or HEADER_CONFIRM ends
	size_t asked;    // the count of the read in progress
	unsigned char magic[8]; // the first bytes, as many as there were
	uint64_t chunk_size;    // the body size of the chunk being walked
	bool format_seen;       // a format chunk was read before the sound data
	struct wav_format format;  // WAV, RIFX and Wave64
	struct sound_format sound; // AIFF, AIFF-C, CAF and AU
	uint64_t ds64_data_size;   // from "ds64", 0 when there was none
	bool data_limited;         // the samples end after `data_left` more bytes
	uint64_t data_left;
	size_t held_at, held;      // bare samples read ahead, in the caller's buffer
};

// The search never looks at offset 60 or beyond.
const uint64_t header_search_end = 60;

// Every read that header_ask asks for fits in the room the caller gives,
// which must hold at least 2,877 bytes: the most that the check for a
// second MPEG frame header reads at once. Only skipped bodies take more
// reads, each as long as the room.
const size_t header_room_needed = sniff_mpeg_longest_frame + 4 - 8;

// A "fmt " body is read up to the end of the EXTENSIBLE fields, a "ds64"
// body up to its data size; the rest of either is skipped.
const uint32_t header_format_read = 40;
const uint32_t header_ds64_read = 16;

inline uint32_t header_le(const unsigned char *bytes, int count)
{
	uint32_t value = 0;
	for (int i = count - 1; i >= 0; i--)
		value = value << 8 | bytes[i];
	return value;
}

inline uint64_t header_le64(const unsigned char *bytes)
{
	return (uint64_t)header_le(bytes + 4, 4) << 32 | header_le(bytes, 4);
}

// A number of a WAV chunk, in the file's byte order.
inline uint32_t header_wav_number(const struct header_state *header, const unsigned char *bytes, int count)
{
	return header->container == CONTAINER_RIFX ? containers_be(bytes, count) : header_le(bytes, count);
}

// Wave64 names its chunks by GUIDs: the four characters, then these.
const unsigned char header_wave64_guid_tail[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1,
                                                   0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const unsigned char header_wave64_riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                              0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

inline bool header_wave64_is(const unsigned char *guid, const char *name)
{
	return memcmp(guid, name, 4) == 0 && memcmp(guid + 4, header_wave64_guid_tail, 12) == 0;
}

// The bytes of a chunk's header in the container being walked.
inline size_t header_chunk_header_size(enum header_container container)
{
	return container == CONTAINER_WAVE64 ? 24 : container == CONTAINER_CAF ? 12 : 8;
}

// The bytes of the format chunk's body that are read.
inline uint64_t header_format_size(const struct header_state *header)
{
	uint64_t most = header->container == CONTAINER_AIFF ? 18
	                : header->container == CONTAINER_AIFC ? 22
	                : header->container == CONTAINER_CAF ? 32
	                : header->container == CONTAINER_AU ? 16
	                                                       : header_format_read;
	return header->chunk_size < most ? header->chunk_size : most;
}

// Returns the count of the next read, at most `room` (at least
// header_room_needed), and remembers it; 0 when the samples come next.
inline size_t header_ask(struct header_state *header, size_t room)
{
	uint64_t body = header->until - header->offset;
	switch (header->phase) {
	case HEADER_MAGIC:
		header->asked = 8;
		break;
	case HEADER_CONFIRM:
		header->asked = (size_t)body;
		break;
	case HEADER_PROBE:
		header->asked = 2;
		break;
	case HEADER_CHUNK:
		header->asked = header_chunk_header_size(header->container);
		break;
	case HEADER_FORMAT:
		header->asked = (size_t)header_format_size(header);
		break;
	case HEADER_DS64:
		header->asked = header->chunk_size < header_ds64_read ? (size_t)header->chunk_size : header_ds64_read;
		break;
	case HEADER_SSND:
		header->asked = 8;
		break;
	case HEADER_ID3_NEXT:
		header->asked = 4;
		break;
	case HEADER_SKIP:
		header->asked = body < room ? (size_t)body : room;
		break;
	case HEADER_DONE:
		header->asked = 0;
		break;
	}
	return header->asked;
}

inline void header_skip(struct header_state *header, uint64_t until, enum header_phase after_skip)
{
	header->phase = HEADER_SKIP;
	header->until = until;
	header->after_skip = after_skip;
}

// Looks for "da" in the even words of `count` bytes just read, which lay at
// the even offset header->offset - count; at a match the rest of the "data"
// chunk header is skipped. Without one the search reads on, two bytes at a
// time, up to offset 60.
inline void header_search(struct header_state *header, const unsigned char *bytes, size_t count)
{
	uint64_t at = header->offset - count;
	for (size_t i = 0; i + 1 < count; i += 2) {
		if (bytes[i] == 'd' && bytes[i + 1] == 'a') {
			header_skip(header, at + i + 8, HEADER_DONE);
			return;
		}
	}
	header->phase = header->offset < header_search_end ? HEADER_PROBE : HEADER_DONE;
}

// The input is bare samples after all: the search runs over what was taken,
// the first bytes in `magic` and from offset 8 on `bytes`, the last read.
// Samples it read past their start are held; `ended` says the input has.
inline void header_bare(struct header_state *header, const unsigned char *bytes, bool ended)
{
	uint64_t taken = header->offset, start = header_search_end;
	header->container = CONTAINER_BARE;
	header->foreign = FOREIGN_NONE;
	for (uint64_t i = 0; i + 1 < taken && i < header_search_end; i += 2) {
		unsigned char first = i < 8 ? header->magic[i] : bytes[i - 8];
		unsigned char second = i + 1 < 8 ? header->magic[i + 1] : bytes[i + 1 - 8];
		if (first == 'd' && second == 'a') {
			start = i + 8;
			break;
		}
	}
	if (start == header_search_end && taken < header_search_end && !ended) {
		header->phase = HEADER_PROBE; // every read so far was of an even count
		return;
	}
	if (ended || start <= taken) {
		header->phase = HEADER_DONE;
		if (start < taken) {
			header->held_at = (size_t)(start - 8);
			header->held = (size_t)(taken - start);
		}
		return;
	}
	header_skip(header, start, HEADER_DONE);
}

// EXTENSIBLE's sub-format GUID at `guid`: a 4-byte and two 2-byte fields,
// in the given byte order, then 8 bytes as they are.
inline void header_subformat(struct wav_format *format, const unsigned char *guid, bool big_endian)
{
	static const unsigned char pcm_tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
	static const unsigned char ambisonic_tail[8] = {0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00};
	uint32_t data1 = big_endian ? containers_be(guid, 4) : header_le(guid, 4);
	uint32_t data2 = big_endian ? containers_be(guid + 4, 2) : header_le(guid + 4, 2);
	uint32_t data3 = big_endian ? containers_be(guid + 6, 2) : header_le(guid + 6, 2);
	format->subformat = (uint16_t)data1;
	format->subformat_guid_ok = data1 >> 16 == 0 && data2 == 0 && data3 == 0x0010 && memcmp(guid + 8, pcm_tail, 8) == 0;
	format->subformat_ambisonic = data1 >> 16 == 0 && data2 == 0x0721 && data3 == 0x11d3 &&
	                              memcmp(guid + 8, ambisonic_tail, 8) == 0;
}

// The head of a "fmt " body, `count` bytes of it (at most 40).
inline void header_format(struct header_state *header, const unsigned char *bytes, size_t count)
{
	struct wav_format format = {};
	format.read = (uint32_t)count;
	if (count >= 16) {
		format.tag = (uint16_t)header_wav_number(header, bytes, 2);
		format.channels = (uint16_t)header_wav_number(header, bytes + 2, 2);
		format.rate = header_wav_number(header, bytes + 4, 4);
		format.block_align = (uint16_t)header_wav_number(header, bytes + 12, 2);
		format.bits = (uint16_t)header_wav_number(header, bytes + 14, 2);
	}
	if (count >= 40) {
		format.valid_bits = (uint16_t)header_wav_number(header, bytes + 18, 2);
		format.channel_mask = header_wav_number(header, bytes + 20, 4);
		header_subformat(&format, bytes + 24, header->container == CONTAINER_RIFX);
		// sox writes RIFX's GUID as WAV stores it, but for its first two
		// bytes, the format code, which are big-endian.
		if (header->container == CONTAINER_RIFX && !format.subformat_guid_ok && !format.subformat_ambisonic) {
			header_subformat(&format, bytes + 24, false);
			format.subformat = (uint16_t)containers_be(bytes + 24, 2);
		}
	}
	header->format = format;
	header->format_seen = true;
}

// Where the samples of a WAV file end: the "data" chunk's size, or for RF64
// the one in "ds64"; 0 and 0xFFFFFFFF are what a WAV streamed through a pipe
// states, and leave the end to the input. Only a file with a "fmt " chunk is
// held to it, since without one the input is taken as it always was.
inline void header_data(struct header_state *header, uint32_t size)
{
	uint64_t bytes = size;
	if (size == 0xffffffff && header->ds64_data_size != 0)
		bytes = header->ds64_data_size;
	header->data_limited = header->format_seen && bytes != 0 && bytes != 0xffffffff &&
	                       bytes != UINT64_MAX;
	header->data_left = header->data_limited ? bytes : 0;
}

// The samples end `bytes` further on, unless `known` is false: a file
// streamed through a pipe states no size.
inline void header_limit(struct header_state *header, bool known, uint64_t bytes)
{
	header->data_limited = header->format_seen && known;
	header->data_left = header->data_limited ? bytes : 0;
}

// The first 8 bytes: which container, which refused format, or bare.
inline void header_magic(struct header_state *header)
{
	const unsigned char *magic = header->magic;
	header->phase = HEADER_CONFIRM;
	header->until = 12;
	if (memcmp(magic, "RIFF", 4) == 0 || memcmp(magic, "RF64", 4) == 0 || memcmp(magic, "RIFX", 4) == 0) {
		header->confirm = CONFIRM_WAVE;
	} else if (memcmp(magic, "FORM", 4) == 0) {
		header->confirm = CONFIRM_AIFF;
	} else if (memcmp(magic, header_wave64_riff, 8) == 0) {
		header->confirm = CONFIRM_WAVE64;
		header->until = 40;
	} else if (magic[0] == 'I' && magic[1] == 'D' && magic[2] == '3') {
		header->confirm = CONFIRM_ID3;
		header->until = 10;
	} else if (sniff_mpeg_frame_length(magic) != 0) {
		uint64_t second = sniff_mpeg_frame_length(magic) + 4;
		header->confirm = CONFIRM_MPEG;
		header->until = second > header_search_end ? second : header_search_end;
	} else if (memcmp(magic, "caff", 4) == 0 && magic[4] == 0 && magic[5] == 1) {
		header->container = CONTAINER_CAF;
		header->phase = HEADER_CHUNK;
	} else if (memcmp(magic, ".snd", 4) == 0 && containers_be(magic + 4, 4) >= 24) {
		// The header's other fields, then on to the data offset.
		header->container = CONTAINER_AU;
		header->chunk_size = 16;
		header->until = containers_be(magic + 4, 4);
		header->phase = HEADER_FORMAT;
	} else {
		header->phase = HEADER_DONE;
		if (memcmp(magic, "OggS", 4) == 0)
			header->foreign = FOREIGN_OGG;
		else if (memcmp(magic, "fLaC", 4) == 0)
			header->foreign = FOREIGN_FLAC;
		else if (memcmp(magic, "\x1a\x45\xdf\xa3", 4) == 0)
			header->foreign = FOREIGN_MATROSKA;
		else if (memcmp(magic + 4, "ftyp", 4) == 0)
			header->foreign = FOREIGN_MP4;
		else
			header_bare(header, NULL, false);
	}
}

// The bytes read at offset 8 to confirm what the first 8 suggest.
inline void header_confirmed(struct header_state *header, const unsigned char *bytes)
{
	const unsigned char *magic = header->magic;
	switch (header->confirm) {
	case CONFIRM_WAVE:
		if (memcmp(bytes, "WAVE", 4) != 0)
			break;
		header->container = magic[3] == 'X' ? CONTAINER_RIFX : CONTAINER_WAV;
		header->phase = HEADER_CHUNK;
		return;
	case CONFIRM_AIFF:
		if (memcmp(bytes, "AIFF", 4) != 0 && memcmp(bytes, "AIFC", 4) != 0)
			break;
		header->container = bytes[3] == 'C' ? CONTAINER_AIFC : CONTAINER_AIFF;
		header->phase = HEADER_CHUNK;
		return;
	case CONFIRM_WAVE64:
		if (memcmp(bytes, header_wave64_riff + 8, 8) != 0 || !header_wave64_is(bytes + 16, "wave"))
			break;
		header->container = CONTAINER_WAVE64;
		header->phase = HEADER_CHUNK;
		return;
	case CONFIRM_ID3: {
		unsigned char tag[10];
		memcpy(tag, magic, 8);
		memcpy(tag + 8, bytes, 2);
		uint32_t length = sniff_id3_length(tag);
		if (length == 0)
			break;
		// MP3 unless FLAC follows; a tag that the input ends in is MP3's.
		header->foreign = FOREIGN_MP3;
		header_skip(header, length, HEADER_ID3_NEXT);
		return;
	}
	case CONFIRM_MPEG: {
		const unsigned char *second = bytes + sniff_mpeg_frame_length(magic) - 8;
		if (sniff_mpeg_frame_length(second) == 0 || sniff_mpeg_stream(second) != sniff_mpeg_stream(magic))
			break;
		header->foreign = FOREIGN_MP3;
		header->phase = HEADER_DONE;
		return;
	}
	}
	header_bare(header, bytes, false);
}

// A chunk's identifier and size, in the walked container's layout.
inline void header_chunk(struct header_state *header, const unsigned char *bytes)
{
	enum header_container container = header->container;
	bool format = false, data = false;
	uint64_t size, pad = 0;
	if (container == CONTAINER_WAVE64) {
		// The size counts the chunk's header; the next chunk starts on a
		// multiple of 8.
		uint64_t stated = header_le64(bytes + 16);
		size = stated < 24 ? 0 : stated - 24;
		pad = (8 - size % 8) % 8;
		format = header_wave64_is(bytes, "fmt ");
		data = header_wave64_is(bytes, "data");
		if (data) {
			header_limit(header, stated >= 24 && stated != UINT64_MAX && stated != INT64_MAX, size);
			header->phase = HEADER_DONE;
			return;
		}
	} else if (container == CONTAINER_CAF) {
		// No padding; a "data" size of -1 runs to the end of the file.
		size = containers_be64(bytes + 4);
		format = memcmp(bytes, "desc", 4) == 0;
		data = memcmp(bytes, "data", 4) == 0;
		if (data) {
			header_limit(header, size >= 4 && size != UINT64_MAX, size - 4);
			header_skip(header, header->offset + 4, HEADER_DONE);
			return;
		}
	} else if (container == CONTAINER_AIFF || container == CONTAINER_AIFC) {
		size = containers_be(bytes + 4, 4);
		pad = size & 1;
		format = memcmp(bytes, "COMM", 4) == 0;
		data = memcmp(bytes, "SSND", 4) == 0;
		if (data) {
			header->chunk_size = size;
			header->phase = HEADER_SSND;
			return;
		}
	} else {
		uint32_t size32 = header_wav_number(header, bytes + 4, 4);
		size = size32;
		pad = size & 1;
		format = memcmp(bytes, "fmt ", 4) == 0;
		data = memcmp(bytes, "data", 4) == 0;
		if (data) {
			header_data(header, size32);
			header->phase = HEADER_DONE;
			return;
		}
		if (container == CONTAINER_WAV && memcmp(bytes, "ds64", 4) == 0) {
			header->chunk_size = size;
			header_skip(header, header->offset + size + pad, HEADER_CHUNK);
			header->phase = HEADER_DS64;
			return;
		}
	}
	header->chunk_size = size;
	// A size near 2^64 skips to the end of the input, never past it.
	uint64_t until = header->offset + size + pad;
	header_skip(header, until < header->offset ? UINT64_MAX : until, HEADER_CHUNK);
	if (format)
		header->phase = HEADER_FORMAT;
}

// A format chunk's head, `count` bytes of it.
inline void header_format_chunk(struct header_state *header, const unsigned char *bytes, size_t count)
{
	switch (header->container) {
	case CONTAINER_AIFF:
	case CONTAINER_AIFC:
		header->sound = containers_aiff_comm(bytes, count, header->container == CONTAINER_AIFC);
		break;
	case CONTAINER_CAF:
		header->sound = containers_caf_desc(bytes, count);
		break;
	case CONTAINER_AU: {
		header->sound = containers_au_header(bytes, count);
		uint32_t size = containers_be(bytes, 4);
		header->format_seen = true;
		header_limit(header, size != 0 && size != 0xffffffff, size);
		header_skip(header, header->until, HEADER_DONE);
		return;
	}
	default:
		header_format(header, bytes, count);
		break;
	}
	header->format_seen = true;
	header->phase = HEADER_SKIP;
}

// Takes the `count` bytes that the read asked for by header_ask returned.
inline void header_took(struct header_state *header, const unsigned char *bytes, size_t count)
{
	bool ended = count < header->asked;
	enum header_phase phase = header->phase;
	header->offset += count;
	if (ended && phase != HEADER_MAGIC && phase != HEADER_CONFIRM) {
		header->phase = HEADER_DONE;
		return;
	}
	switch (phase) {
	case HEADER_MAGIC:
		memcpy(header->magic, bytes, count);
		if (ended)
			header_bare(header, bytes, true);
		else
			header_magic(header);
		break;
	case HEADER_CONFIRM:
		if (ended)
			header_bare(header, bytes, true);
		else
			header_confirmed(header, bytes);
		break;
	case HEADER_PROBE:
		header_search(header, bytes, count);
		break;
	case HEADER_CHUNK:
		header_chunk(header, bytes);
		break;
	case HEADER_FORMAT:
		header_format_chunk(header, bytes, count);
		break;
	case HEADER_DS64:
		if (count >= 16)
			header->ds64_data_size = header_le64(bytes + 8);
		header->phase = HEADER_SKIP;
		break;
	case HEADER_SSND: {
		// The sound data, after `offset` bytes, is the chunk less its 8
		// bytes of fields and those; 0 (and a size too small for them)
		// leaves its end to the input.
		uint64_t skipped = containers_be(bytes, 4), size = header->chunk_size;
		header_limit(header, size != 0 && size != 0xffffffff && size >= 8 + skipped, size - 8 - skipped);
		header_skip(header, header->offset + skipped, HEADER_DONE);
		break;
	}
	case HEADER_ID3_NEXT:
		if (memcmp(bytes, "fLaC", 4) == 0)
			header->foreign = FOREIGN_FLAC;
		header->phase = HEADER_DONE;
		break;
	case HEADER_SKIP:
	case HEADER_DONE:
		break;
	}
	// Bodies with nothing (more) to read: an empty format chunk is one all
	// the same.
	while (header->offset >= header->until &&
	       (header->phase == HEADER_FORMAT || header->phase == HEADER_DS64 || header->phase == HEADER_SKIP)) {
		if (header->phase == HEADER_FORMAT)
			header_format_chunk(header, bytes, 0);
		else
			header->phase = header->after_skip;
	}
}

// The count of the next read of samples: `room`, or less where the sound
// data ends.
inline size_t samples_ask(const struct header_state *header, size_t room)
{
	return header->data_limited && header->data_left < room ? (size_t)header->data_left : room;
}

// Takes the `count` bytes of samples that a read returned.
inline void samples_took(struct header_state *header, size_t count)
{
	if (header->data_limited)
		header->data_left -= count;
}

#endif
