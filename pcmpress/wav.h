// SPDX-License-Identifier: ISC
// WAV in its forms, which share the "fmt " chunk: RIFF WAVE, RF64 (whose
// sizes beyond 32 bits stand in its "ds64" chunk), RIFX (every number
// big-endian) and Sony Wave64 (chunks named by GUIDs, with 64-bit sizes
// that count their own 24-byte header, each chunk starting on a multiple of
// 8). Chunks are taken in order up to "data", whose samples follow it; a
// chunk is read only as far as its fields, the rest skipped by reading.
#ifndef PCMPRESS_WAV_H
#define PCMPRESS_WAV_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <infotag.h>

#include "bytes.h"
#include "chunks.h"
#include "id3.h"
#include "layout.h"
#include "reader.h"
#include "tags.h"
#include "walk.h"

// Wave64 names its chunks by GUIDs: the four characters, then these.
const unsigned char wave64_guid_tail[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const unsigned char wave64_riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                       0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

inline bool wave64_is(const unsigned char *guid, const char *name)
{
	return memcmp(guid, name, 4) == 0 && memcmp(guid + 4, wave64_guid_tail, 12) == 0;
}

// The fields of a "fmt " chunk, little-endian in the file, big-endian in
// RIFX. For WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE) `subformat` is the format
// code that the first field of its GUID holds, and the other fields tell
// whether the GUID is one of the registered codes' or an Ambisonic
// B-format one.
struct wav_format {
	bool present;       // the file has one before its samples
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

// A "fmt " body is read up to the end of the EXTENSIBLE fields, a "ds64"
// body up to its data size; the rest of either is skipped.
const size_t wav_format_read = 40;
const size_t wav_ds64_read = 16;

// EXTENSIBLE's sub-format GUID at `guid`: a 4-byte and two 2-byte fields,
// in the given byte order, then 8 bytes as they are.
inline void wav_subformat(struct wav_format *format, const unsigned char *guid, bool big_endian)
{
	static const unsigned char pcm_tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
	static const unsigned char ambisonic_tail[8] = {0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00};
	uint32_t data1 = load32(guid, big_endian);
	uint32_t data2 = load16(guid + 4, big_endian);
	uint32_t data3 = load16(guid + 6, big_endian);
	format->subformat = (uint16_t)data1;
	format->subformat_guid_ok = data1 >> 16 == 0 && data2 == 0 && data3 == 0x0010 && memcmp(guid + 8, pcm_tail, 8) == 0;
	format->subformat_ambisonic = data1 >> 16 == 0 && data2 == 0x0721 && data3 == 0x11d3 &&
	                              memcmp(guid + 8, ambisonic_tail, 8) == 0;
}

// The head of a "fmt " body, `count` bytes of it (at most 40).
inline struct wav_format wav_format_fields(const unsigned char *bytes, size_t count, bool big_endian)
{
	struct wav_format format = {};
	format.present = true;
	format.read = (uint32_t)count;
	if (count >= 16) {
		format.tag = (uint16_t)load16(bytes, big_endian);
		format.channels = (uint16_t)load16(bytes + 2, big_endian);
		format.rate = load32(bytes + 4, big_endian);
		format.block_align = (uint16_t)load16(bytes + 12, big_endian);
		format.bits = (uint16_t)load16(bytes + 14, big_endian);
	}
	if (count >= 40) {
		format.valid_bits = (uint16_t)load16(bytes + 18, big_endian);
		format.channel_mask = load32(bytes + 20, big_endian);
		wav_subformat(&format, bytes + 24, big_endian);
		// sox writes RIFX's GUID as WAV stores it, but for its first two
		// bytes, the format code, which are big-endian.
		if (big_endian && !format.subformat_guid_ok && !format.subformat_ambisonic) {
			wav_subformat(&format, bytes + 24, false);
			format.subformat = (uint16_t)be16(bytes + 24);
		}
	}
	return format;
}

// The samples that a "fmt " chunk states. Integer PCM (unsigned in 8 bits
// or fewer), float, A-law and mu-law; EXTENSIBLE names one of these four
// codes in its subformat, Ambisonic B-format one of the first two, and its
// channel mask stands for the frame's order. A block alignment of 0, which
// some old tools wrote, is the one the other fields make.
inline enum outcome wav_sound(const struct wav_format *format, bool big_endian, struct sound_format *sound)
{
	unsigned code = format->tag, bits = format->bits;
	if (format->read < 16)
		return REFUSED_FORMAT;
	if (code == 0xfffe) {
		if (format->read < 40 || !(format->subformat_guid_ok || format->subformat_ambisonic))
			return REFUSED_FORMAT;
		code = format->subformat;
		if (format->subformat_ambisonic && code != 1 && code != 3)
			return REFUSED_FORMAT;
		if (bits % 8 != 0 || format->valid_bits > bits)
			return REFUSED_SIZE;
	}
	switch (code) {
	case 1: sound->coding = bits <= 8 ? CODING_UNSIGNED : CODING_SIGNED; break;
	case 3: sound->coding = CODING_FLOAT; break;
	case 6: sound->coding = CODING_ALAW; break;
	case 7: sound->coding = CODING_MULAW; break;
	default: return REFUSED_FORMAT;
	}
	sound->big_endian = big_endian;
	sound->channels = format->channels;
	sound->rate = format->rate;
	sound->bits = bits;
	sound->frame_bytes = format->block_align;
	sound->channel_mask = format->tag == 0xfffe ? format->channel_mask : 0;
	return ENCODABLE;
}

// INFO's texts as UTF-8: kept where they are UTF-8 already (as many
// writers put them), else read as ISO 8859-1, without the NULs that end or
// pad them.
class wav_info_text : public TagLib::RIFF::Info::StringHandler {
public:
	TagLib::String parse(const TagLib::ByteVector &data) const override
	{
		return TagLib::String(tags_text((const unsigned char *)data.data(), data.size()), TagLib::String::UTF8);
	}
};

// A "LIST" body of type "INFO", read by TagLib: the fields that have a
// common Vorbis name. TagLib makes an entry of every field name it meets,
// so it is handed only the fields carried, in their order, each padded to
// an even size as in the list, with their sizes little-endian (as TagLib
// reads them, which RIFX's are not).
inline void wav_info(const std::vector<unsigned char> &body, bool big_endian, struct tags *tags)
{
	static const struct {
		char id[5];
		const char *name;
	} fields[] = {
	    {"INAM", "TITLE"}, {"IART", "ARTIST"},    {"IPRD", "ALBUM"},       {"ICRD", "DATE"},        {"IGNR", "GENRE"},
	    {"ICMT", "COMMENT"}, {"ICOP", "COPYRIGHT"}, {"ITRK", "TRACKNUMBER"}, {"IPRT", "TRACKNUMBER"},
	    {"IENG", "ENGINEER"},
	};
	std::vector<unsigned char> carried(body.begin(), body.begin() + 4);
	for (size_t at = 4; at + 8 <= body.size();) {
		uint32_t size = load32(body.data() + at + 4, big_endian);
		if (size > body.size() - at - 8)
			break;
		for (const auto &field : fields) {
			if (memcmp(body.data() + at, field.id, 4) != 0)
				continue;
			carried.insert(carried.end(), body.begin() + at, body.begin() + at + 4);
			for (int shift = 0; shift < 32; shift += 8)
				carried.push_back((unsigned char)(size >> shift));
			// The pad byte of the list's last field may lie beyond the list.
			size_t padded = size + (size & 1), held = padded < body.size() - at - 8 ? padded : body.size() - at - 8;
			carried.insert(carried.end(), body.begin() + at + 8, body.begin() + at + 8 + held);
			carried.resize(carried.size() + padded - held, 0);
			break;
		}
		at += 8 + size + (size & 1);
	}
	static wav_info_text text;
	id3_silence_taglib();
	TagLib::RIFF::Info::Tag::setStringHandler(&text);
	TagLib::RIFF::Info::Tag info(TagLib::ByteVector((const char *)carried.data(), (unsigned int)carried.size()));
	TagLib::RIFF::Info::FieldListMap map = info.fieldListMap();
	for (const auto &field : fields) {
		auto found = map.find(TagLib::ByteVector(field.id, 4));
		if (found != map.end())
			tags_add(tags, &tags->own, field.name, found->second.to8Bit(true));
	}
}

// A "bext" body (Broadcast WAV): Description (256 bytes), Originator (32),
// OriginatorReference (32), OriginationDate (10, yyyy-mm-dd, whatever
// the separators) and more. The first two are carried as DESCRIPTION and
// ORGANIZATION, the date as DATE where no other field gives one.
inline void wav_broadcast(const std::vector<unsigned char> &body, struct tags *tags)
{
	if (body.size() >= 256)
		tags_add(tags, &tags->own, "DESCRIPTION", tags_text(body.data(), 256));
	if (body.size() >= 288)
		tags_add(tags, &tags->own, "ORGANIZATION", tags_text(body.data() + 256, 32));
	if (body.size() < 330)
		return;
	const unsigned char *date = body.data() + 320;
	for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
		if (date[i] < '0' || date[i] > '9')
			return;
	std::string text((const char *)date, 10);
	text[4] = text[7] = '-';
	if (tags->fallback_date.empty() && tags_room(tags, 5 + text.size()))
		tags->fallback_date = text;
}

// A "smpl" body: nine numbers, then 24 bytes a loop (cue, type, first
// frame, last frame, fraction, play count); the first loop is carried.
inline void wav_sampler(const std::vector<unsigned char> &body, bool big_endian, struct tags *tags)
{
	if (body.size() < 60 || load32(body.data() + 28, big_endian) == 0)
		return;
	uint32_t first = load32(body.data() + 44, big_endian), last = load32(body.data() + 48, big_endian);
	if (last < first)
		return;
	tags->looped = true;
	tags->loop_start = first;
	tags->loop_length = (uint64_t)last - first + 1;
}

// Reads the chunk that the reader stands at the body of, when it holds
// tags: "LIST" of type "INFO", "id3 " or "ID3 ", "smpl", "bext". Returns how many
// bytes of the body it took: all of them, or none for another chunk.
inline uint64_t wav_tag_chunk(struct reader *in, const struct chunk *chunk, bool big_endian, struct tags *tags)
{
	bool list = chunk_is(chunk, "LIST") || chunk_is(chunk, "list");
	bool id3 = chunk_is(chunk, "id3 ") || chunk_is(chunk, "ID3 "), sampler = chunk_is(chunk, "smpl");
	bool broadcast = chunk_is(chunk, "bext");
	if (!list && !id3 && !sampler && !broadcast)
		return 0;
	std::vector<unsigned char> body;
	if (tags_hold(in, chunk->size, &body)) {
		if (list && body.size() >= 4 && memcmp(body.data(), "INFO", 4) == 0)
			wav_info(body, big_endian, tags);
		else if (id3)
			id3_read(body.data(), body.size(), tags);
		else if (sampler)
			wav_sampler(body, big_endian, tags);
		else if (broadcast)
			wav_broadcast(body, tags);
	}
	return chunk->size;
}

// Whether a chunk's header names it by four characters: always, but in
// Wave64, whose GUID must be one of the four-character names' (the tail
// that "fmt " and "data" have, or for "list" the tail of "riff").
inline bool wav_named(const struct chunk *chunk, bool wave64)
{
	static const unsigned char list_tail[12] = {0x2f, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
	return !wave64 || memcmp(chunk->header + 4, wave64_guid_tail, 12) == 0 ||
	       (chunk_is(chunk, "list") && memcmp(chunk->header + 4, list_tail, 12) == 0);
}

// What the walk up to the samples found.
struct wav_found {
	struct wav_format format; // the last "fmt " before the samples
	uint64_t ds64_data_bytes; // RF64's size of the samples, 0 when none is stated
	uint64_t data_bytes;
	bool limited;             // the samples end after `data_bytes`, else at the input's end
	uint64_t header_copy;     // Wave64: where a copy of the header stood in front of the samples, 0 when none did
};

// Reads what a chunk in front of the samples states, other than "data";
// returns how many bytes of its body it took. One that the input ends
// within states nothing.
inline uint64_t wav_chunk_read(struct reader *in, const struct chunk *chunk, enum input_kind kind, struct wav_found *found,
                               struct tags *tags)
{
	unsigned char bytes[wav_format_read];
	bool rifx = kind == INPUT_RIFX;
	if (kind == INPUT_WAV && chunk_is(chunk, "ds64")) {
		size_t head = chunk->size < wav_ds64_read ? (size_t)chunk->size : wav_ds64_read;
		size_t got = reader_read(in, bytes, head);
		if (got == head && head >= 16)
			found->ds64_data_bytes = le64(bytes + 8);
		return got;
	}
	if (chunk_is(chunk, "fmt ")) {
		size_t head = chunk->size < wav_format_read ? (size_t)chunk->size : wav_format_read;
		size_t got = reader_read(in, bytes, head);
		if (got == head)
			found->format = wav_format_fields(bytes, head, rifx);
		return got;
	}
	return wav_tag_chunk(in, chunk, rifx, tags);
}

// Takes the "data" chunk's header: where its samples end. sox writing
// Wave64 to a pipe cannot go back to fill its header in: it writes the
// header, the same again where the samples begin, the samples, and the
// header a third time; the copy in front of the samples is taken too, and
// false said, for the walk to go on behind it.
inline bool wav_data(struct reader *in, const struct chunk *chunk, enum input_kind kind, struct wav_found *found)
{
	if (kind != INPUT_WAVE64) {
		found->data_bytes = chunk->size == 0xffffffff && found->ds64_data_bytes != 0 ? found->ds64_data_bytes : chunk->size;
		found->limited = found->data_bytes != 0 && found->data_bytes != 0xffffffff && found->data_bytes != UINT64_MAX;
		return true;
	}
	uint64_t stated = le64(chunk->header + 16);
	found->limited = stated >= 24 && stated != UINT64_MAX && stated != INT64_MAX;
	found->data_bytes = chunk->size;
	const unsigned char *start;
	if (found->header_copy == 0 && reader_look(in, 16, &start) == 16 && memcmp(start, wave64_riff, 16) == 0) {
		found->header_copy = in->taken;
		reader_skip(in, 40);
		return false;
	}
	return true;
}

// The walk up to the samples, for WAV, RIFX and Wave64. The last "fmt "
// before "data" states the samples; "data" states where they end, or for
// RF64 "ds64" does, and 0 and 0xFFFFFFFF (what a WAV streamed through a
// pipe states) leave the end to the input, as a Wave64 size of all ones
// does. A file cut short in its header ends the walk there. RIFF WAVE
// without a "fmt " chunk is taken, like bare samples, for 16-bit stereo at
// 44,100 Hz; the other forms are refused without one. Behind a copy of a
// Wave64 file's header the size of the samples is unknown, and a copy of
// the header that ends the input is not audio. The tags of "LIST" INFO, an
// ID3v2 chunk and "smpl" are read in front of the samples and, where the
// input can be gone back in, behind them.
inline enum outcome wav_walk(struct reader *in, enum input_kind kind, struct walk *walk)
{
	bool rifx = kind == INPUT_RIFX, wave64 = kind == INPUT_WAVE64;
	const struct chunk_form *form = wave64 ? &chunks_wave64 : rifx ? &chunks_rifx : &chunks_riff;
	struct wav_found found = {};
	struct chunk chunk;

	reader_skip(in, wave64 ? 40 : 12);
	while (chunk_next(in, form, &chunk)) {
		bool named = wav_named(&chunk, wave64);
		if (named && chunk_is(&chunk, "data")) {
			if (wav_data(in, &chunk, kind, &found))
				break;
			continue;
		}
		chunk_skip(in, &chunk, named ? wav_chunk_read(in, &chunk, kind, &found, &walk->tags) : 0);
	}
	bool copied = found.header_copy != 0;
	uint64_t pad = chunk_pad(form, found.data_bytes);
	if (found.limited && !copied &&
	    !chunks_behind(in, form, found.data_bytes + pad, [&](struct reader *behind, const struct chunk *tag) {
		    return wav_named(tag, wave64) ? wav_tag_chunk(behind, tag, rifx, &walk->tags) : 0;
	    }))
		walk->tags.behind = [form, pad, wave64, rifx](struct reader *on, struct tags *left) {
			chunks_on(on, form, pad, [&](struct reader *behind, const struct chunk *tag) {
				return wav_named(tag, wave64) ? wav_tag_chunk(behind, tag, rifx, left) : 0;
			});
		};

	struct sound_format *sound = &walk->sound;
	if (!found.format.present) {
		*sound = sound_default;
		return kind == INPUT_WAV ? ENCODABLE : REFUSED_NO_FORMAT;
	}
	*sound = {};
	sound->limited = found.limited && !copied;
	sound->data_bytes = sound->limited ? found.data_bytes : 0;
	if (copied && found.header_copy <= UINT32_MAX) {
		sound->trailer = (uint32_t)found.header_copy;
		memcpy(sound->trailer_head, wave64_riff, sizeof wave64_riff);
	}
	return wav_sound(&found.format, rifx, sound);
}

#endif
