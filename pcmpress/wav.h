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
#include <utility>
#include <vector>

#include <infotag.h>

#include "bytes.h"
#include "id3.h"
#include "layout.h"
#include "reader.h"
#include "recognise.h"
#include "tags.h"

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

inline uint32_t wav_number(const unsigned char *bytes, int count, bool big_endian)
{
	if (count == 2)
		return big_endian ? be16(bytes) : le16(bytes);
	return big_endian ? be32(bytes) : le32(bytes);
}

// EXTENSIBLE's sub-format GUID at `guid`: a 4-byte and two 2-byte fields,
// in the given byte order, then 8 bytes as they are.
inline void wav_subformat(struct wav_format *format, const unsigned char *guid, bool big_endian)
{
	static const unsigned char pcm_tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
	static const unsigned char ambisonic_tail[8] = {0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00};
	uint32_t data1 = wav_number(guid, 4, big_endian);
	uint32_t data2 = wav_number(guid + 4, 2, big_endian);
	uint32_t data3 = wav_number(guid + 6, 2, big_endian);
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
		format.tag = (uint16_t)wav_number(bytes, 2, big_endian);
		format.channels = (uint16_t)wav_number(bytes + 2, 2, big_endian);
		format.rate = wav_number(bytes + 4, 4, big_endian);
		format.block_align = (uint16_t)wav_number(bytes + 12, 2, big_endian);
		format.bits = (uint16_t)wav_number(bytes + 14, 2, big_endian);
	}
	if (count >= 40) {
		format.valid_bits = (uint16_t)wav_number(bytes + 18, 2, big_endian);
		format.channel_mask = wav_number(bytes + 20, 4, big_endian);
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
inline enum refusal wav_sound(const struct wav_format *format, bool big_endian, struct sound_format *sound)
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
	sound->read = format->read;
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
// common Vorbis name. TagLib reads the sub-chunks' sizes little-endian: a
// RIFX file's are turned round first.
inline void wav_info(std::vector<unsigned char> body, bool big_endian, struct tags *tags)
{
	for (size_t at = 4; big_endian && at + 8 <= body.size();) {
		uint32_t size = be32(body.data() + at + 4);
		std::swap(body[at + 4], body[at + 7]);
		std::swap(body[at + 5], body[at + 6]);
		if (size > body.size() - at - 8)
			break;
		at += 8 + size + (size & 1);
	}
	static const struct {
		char id[5];
		const char *name;
	} fields[] = {
	    {"INAM", "TITLE"}, {"IART", "ARTIST"},    {"IPRD", "ALBUM"},       {"ICRD", "DATE"},        {"IGNR", "GENRE"},
	    {"ICMT", "COMMENT"}, {"ICOP", "COPYRIGHT"}, {"ITRK", "TRACKNUMBER"}, {"IPRT", "TRACKNUMBER"},
	};
	static wav_info_text text;
	id3_silence_taglib();
	TagLib::RIFF::Info::Tag::setStringHandler(&text);
	TagLib::RIFF::Info::Tag info(TagLib::ByteVector((const char *)body.data(), (unsigned int)body.size()));
	TagLib::RIFF::Info::FieldListMap map = info.fieldListMap();
	for (const auto &field : fields) {
		auto found = map.find(TagLib::ByteVector(field.id, 4));
		if (found != map.end())
			tags_add(&tags->own, field.name, found->second.to8Bit(true));
	}
}

// A "smpl" body: nine numbers, then 24 bytes a loop (cue, type, first
// frame, last frame, fraction, play count); the first loop is carried.
inline void wav_sampler(const std::vector<unsigned char> &body, bool big_endian, struct tags *tags)
{
	if (body.size() < 60 || wav_number(body.data() + 28, 4, big_endian) == 0)
		return;
	uint32_t first = wav_number(body.data() + 44, 4, big_endian), last = wav_number(body.data() + 48, 4, big_endian);
	if (last < first)
		return;
	tags->looped = true;
	tags->loop_start = first;
	tags->loop_length = (uint64_t)last - first + 1;
}

// Reads the chunk of `size` bytes named `id` (its four characters) that the
// reader stands at, when it holds tags: "LIST" of type "INFO", "id3 " or
// "ID3 ", "smpl". False, with nothing read, for another chunk.
inline bool wav_tag_chunk(struct reader *in, const unsigned char *id, uint64_t size, bool big_endian, struct tags *tags)
{
	bool list = memcmp(id, "LIST", 4) == 0 || memcmp(id, "list", 4) == 0;
	bool id3 = memcmp(id, "id3 ", 4) == 0 || memcmp(id, "ID3 ", 4) == 0, sampler = memcmp(id, "smpl", 4) == 0;
	if (!list && !id3 && !sampler)
		return false;
	std::vector<unsigned char> body;
	if (!tags_hold(in, size, &body))
		return true;
	if (list && body.size() >= 4 && memcmp(body.data(), "INFO", 4) == 0)
		wav_info(body, big_endian, tags);
	else if (id3)
		id3_read(body.data(), body.size(), tags);
	else if (sampler)
		wav_sampler(body, big_endian, tags);
	return true;
}

// Whether a Wave64 chunk's GUID is a four-character name's: the name and
// the tail that "fmt " and "data" have, or for "list" the tail of "riff".
inline bool wave64_named(const unsigned char *guid)
{
	static const unsigned char list_tail[12] = {0x2f, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
	return memcmp(guid + 4, wave64_guid_tail, 12) == 0 ||
	       (memcmp(guid, "list", 4) == 0 && memcmp(guid + 4, list_tail, 12) == 0);
}

// A chunk's header: its name's four characters at `bytes` (Wave64: the
// GUID's), its body's size and the padding behind it; false for a Wave64
// GUID that is not one of the four-character names.
inline bool wav_chunk(const unsigned char *bytes, bool wave64, bool big_endian, uint64_t *size, uint64_t *pad)
{
	if (wave64) {
		uint64_t stated = le64(bytes + 16);
		*size = stated < 24 ? 0 : stated - 24;
		*pad = (8 - *size % 8) % 8;
		return wave64_named(bytes);
	}
	*size = wav_number(bytes + 4, 4, big_endian);
	*pad = *size & 1;
	return true;
}

// The tags behind the samples, which end `data_bytes` (and their padding)
// further on: read where the input can be gone back in, and the reader
// returned to the first sample.
inline void wav_trailing_tags(struct reader *in, bool wave64, bool big_endian, uint64_t data_bytes, struct tags *tags)
{
	uint64_t resume = in->taken, pad = wave64 ? (8 - data_bytes % 8) % 8 : data_bytes & 1;
	if (in->seek == NULL || resume + data_bytes + pad < resume || !reader_seek(in, resume + data_bytes + pad))
		return;
	unsigned char bytes[24];
	size_t chunk_header = wave64 ? 24 : 8;
	uint64_t size, pad_after;
	while (reader_read(in, bytes, chunk_header) == chunk_header) {
		bool named = wav_chunk(bytes, wave64, big_endian, &size, &pad_after);
		if (named && wav_tag_chunk(in, bytes, size, big_endian, tags))
			reader_skip(in, pad_after);
		else
			reader_skip(in, size + pad_after);
	}
	reader_return(in, resume);
}

// The walk up to the samples, for an input that recognise() found to be of
// `kind`. The last "fmt " before "data" states the samples; "data" states
// where they end, or for RF64 "ds64" does, and 0 and 0xFFFFFFFF (what a WAV
// streamed through a pipe states) leave the end to the input, as a Wave64
// size of all ones does. A file cut short in its header ends the walk
// there. RIFF WAVE without a "fmt " chunk is taken, like bare samples, for
// 16-bit stereo at 44,100 Hz; the other forms are refused without one. A
// copy of a Wave64 file's header where its samples begin is walked too;
// then their size is unknown, and a copy of the header that ends the input
// is not audio.
// `format` receives the "fmt " fields as read; `tags` the tags of "LIST"
// INFO, an ID3v2 chunk and "smpl", in front of the samples and, where the
// input can be gone back in, behind them.
inline enum refusal wav_readhdr(struct reader *in, enum input_kind kind, struct sound_format *sound,
                                struct wav_format *format, struct tags *tags)
{
	bool rifx = kind == INPUT_RIFX, wave64 = kind == INPUT_WAVE64;
	size_t chunk_header = wave64 ? 24 : 8;
	unsigned char bytes[wav_format_read];
	bool limited = false;
	uint64_t data_bytes = 0, ds64_data_bytes = 0;
	*format = {};

	// sox writing Wave64 to a pipe cannot go back to fill its header in: it
	// writes the header, the same again where the samples begin, the
	// samples, and the header a third time.
	bool copied = false;
	uint64_t header_bytes = 0;

	reader_skip(in, wave64 ? 40 : 12);
	while (reader_read(in, bytes, chunk_header) == chunk_header) {
		uint64_t size, pad;
		bool named = wav_chunk(bytes, wave64, rifx, &size, &pad);
		bool is_format = named && memcmp(bytes, "fmt ", 4) == 0, is_data = named && memcmp(bytes, "data", 4) == 0;
		if (is_data && wave64) {
			uint64_t stated = le64(bytes + 16);
			limited = stated >= 24 && stated != UINT64_MAX && stated != INT64_MAX;
			data_bytes = size;
			const unsigned char *start;
			if (!copied && reader_look(in, 16, &start) == 16 && memcmp(start, wave64_riff, 16) == 0) {
				copied = true;
				header_bytes = in->taken;
				reader_skip(in, 40);
				continue;
			}
			break;
		}
		if (is_data) {
			data_bytes = size == 0xffffffff && ds64_data_bytes != 0 ? ds64_data_bytes : size;
			limited = data_bytes != 0 && data_bytes != 0xffffffff && data_bytes != UINT64_MAX;
			break;
		}
		uint64_t head = 0;
		if (!wave64 && !rifx && memcmp(bytes, "ds64", 4) == 0) {
			head = size < wav_ds64_read ? size : wav_ds64_read;
			if (reader_read(in, bytes, (size_t)head) < head)
				break;
			if (head >= 16)
				ds64_data_bytes = le64(bytes + 8);
		} else if (is_format) {
			head = size < wav_format_read ? size : wav_format_read;
			if (reader_read(in, bytes, (size_t)head) < head)
				break;
			*format = wav_format_fields(bytes, (size_t)head, rifx);
		} else if (named && wav_tag_chunk(in, bytes, size, rifx, tags)) {
			head = size;
		}
		reader_skip(in, size + pad - head);
	}
	if (limited && !copied)
		wav_trailing_tags(in, wave64, rifx, data_bytes, tags);

	if (!format->present) {
		*sound = sound_default;
		return kind == INPUT_WAV ? ENCODABLE : REFUSED_NO_FORMAT;
	}
	*sound = {};
	sound->limited = limited && !copied;
	sound->data_bytes = sound->limited ? data_bytes : 0;
	if (copied && header_bytes <= UINT32_MAX) {
		sound->trailer = (uint32_t)header_bytes;
		memcpy(sound->trailer_head, wave64_riff, sizeof wave64_riff);
	}
	return wav_sound(format, rifx, sound);
}

#endif
