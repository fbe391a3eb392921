// SPDX-License-Identifier: ISC
// FLAC and Ogg FLAC input, the parts that need no libFLAC: whether an Ogg
// stream's first packet is FLAC's, the scaling of FLAC's integer samples,
// and the tags and pictures carried into the Vorbis comment header (FLAC's
// VORBIS_COMMENT entries as they are; a PICTURE block as the base64 of its
// bytes under METADATA_BLOCK_PICTURE, the field that Vorbis players read
// cover art from).
#ifndef PCMPRESS_FLAC_H
#define PCMPRESS_FLAC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "header.h"
#include "samples.h"

// Ogg's page header: 27 bytes, the last the count of lacing values that
// follow it.
const size_t flac_ogg_page_header = 27;

// Ogg FLAC's first packet begins 0x7F "FLAC".
const unsigned char flac_ogg_mark[5] = {0x7f, 'F', 'L', 'A', 'C'};

// How many bytes of an Ogg stream's start must be at hand to tell whether
// its first packet is FLAC's, given the `count` bytes of it at `taken`:
// the page header, its lacing values, then the first five bytes of the
// body (fewer when the page holds fewer). Reading stops once this is not
// more than `count`, or at the end of the input.
inline size_t flac_ogg_need(const unsigned char *taken, size_t count)
{
	if (count < flac_ogg_page_header)
		return flac_ogg_page_header;
	size_t segments = taken[26], body = 0;
	if (count < flac_ogg_page_header + segments)
		return flac_ogg_page_header + segments;
	for (size_t i = 0; i < segments; i++)
		body += taken[flac_ogg_page_header + i];
	return flac_ogg_page_header + segments + (body < sizeof flac_ogg_mark ? body : sizeof flac_ogg_mark);
}

// Whether the first packet of the Ogg stream whose first `count` bytes are
// at `taken` (as many as flac_ogg_need asks for, or fewer at the end of the
// input) begins as Ogg FLAC's does.
inline bool flac_ogg_is_flac(const unsigned char *taken, size_t count)
{
	if (count < flac_ogg_page_header || memcmp(taken, "OggS", 4) != 0)
		return false;
	size_t body = flac_ogg_page_header + taken[26];
	return count >= body + sizeof flac_ogg_mark && memcmp(taken + body, flac_ogg_mark, sizeof flac_ogg_mark) == 0;
}

// Room for what flac_recognise takes off the input: an Ogg page header, its
// 255 lacing values at most, and the first packet's first five bytes.
const size_t flac_taken_room = flac_ogg_page_header + 255 + sizeof flac_ogg_mark;

// Whether the input that the header walk named FLAC or Ogg is a stream that
// libFLAC reads. The bytes already taken off the input for it, which libFLAC
// must be served before the rest, are left at `taken` (flac_taken_room at
// most) and counted in `*count`: "fLaC" and the four bytes after it where
// the stream starts the input; "fLaC" alone behind an ID3v2 tag, where the
// walk read it by itself; for Ogg, the walk's eight bytes and the first
// page read on from `in` up to its first packet's first bytes, which tell
// whether it is Ogg FLAC.
inline bool flac_recognise(const struct header_state *header, FILE *in, unsigned char *taken, size_t *count)
{
	*count = 0;
	if (header->foreign == FOREIGN_FLAC) {
		bool at_start = memcmp(header->magic, "fLaC", 4) == 0;
		*count = at_start ? 8 : 4;
		memcpy(taken, at_start ? header->magic : (const unsigned char *)"fLaC", *count);
		return true;
	}
	if (header->foreign != FOREIGN_OGG)
		return false;
	memcpy(taken, header->magic, 8);
	*count = 8;
	size_t need;
	while ((need = flac_ogg_need(taken, *count)) > *count) {
		size_t got = fread(taken + *count, 1, need - *count, in);
		*count += got;
		if (got == 0)
			break;
	}
	return flac_ogg_is_flac(taken, *count);
}

// Full scale for FLAC samples of `bits` bits (4 to 32): a value times this
// lies in -1..1.
inline float flac_scale(unsigned bits)
{
	return 1.0f / (float)(UINT64_C(1) << (bits - 1));
}

// One channel of a frame into the encoder's array.
inline void flac_convert(const int32_t *in, size_t samples, float scale, float *out)
{
	for (size_t i = 0; i < samples; i++)
		out[i] = (float)in[i] * scale;
}

// Whether a comment `entry` of `length` bytes is field `name` (upper case
// ASCII): the name, in any case, then '='.
inline bool flac_comment_is(const unsigned char *entry, size_t length, const char *name)
{
	size_t size = strlen(name);
	if (length <= size || entry[size] != '=')
		return false;
	for (size_t i = 0; i < size; i++) {
		unsigned char c = entry[i];
		if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != (unsigned char)name[i])
			return false;
	}
	return true;
}

// Whether a comment of FLAC's goes into the Vorbis comment header: all but
// ENCODER, which pcmpress writes itself, and the channel mask, which says
// how the channels are laid out and is taken for that instead.
inline bool flac_comment_carried(const unsigned char *entry, size_t length)
{
	return !flac_comment_is(entry, length, "ENCODER") &&
	       !flac_comment_is(entry, length, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
}

// The value of a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, "0x" and 1 to
// 8 hexadecimal digits; false when the entry is another field or its value
// is not one.
inline bool flac_channel_mask(const unsigned char *entry, size_t length, uint32_t *mask)
{
	static const char name[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";
	if (!flac_comment_is(entry, length, name))
		return false;
	const unsigned char *value = entry + sizeof name;
	size_t digits = length - sizeof name;
	if (digits < 3 || digits > 10 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
		return false;
	uint32_t result = 0;
	for (size_t i = 2; i < digits; i++) {
		unsigned char c = value[i];
		unsigned digit = c >= '0' && c <= '9'   ? c - '0'
		                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
		                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
		                                        : 16;
		if (digit == 16)
			return false;
		result = result << 4 | digit;
	}
	*mask = result;
	return true;
}

// Base64 with the standard alphabet and '=' padding.
inline std::string flac_base64(const unsigned char *bytes, size_t count)
{
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	out.reserve((count + 2) / 3 * 4);
	for (size_t i = 0; i < count; i += 3) {
		uint32_t group = (uint32_t)bytes[i] << 16;
		if (i + 1 < count)
			group |= (uint32_t)bytes[i + 1] << 8;
		if (i + 2 < count)
			group |= bytes[i + 2];
		out += alphabet[group >> 18 & 63];
		out += alphabet[group >> 12 & 63];
		out += i + 1 < count ? alphabet[group >> 6 & 63] : '=';
		out += i + 2 < count ? alphabet[group & 63] : '=';
	}
	return out;
}

// A PICTURE block's fields, as libFLAC hands them.
struct flac_picture {
	uint32_t type;
	const char *mime;        // NUL-terminated
	const char *description; // NUL-terminated, UTF-8
	uint32_t width, height, depth, colours;
	const unsigned char *data;
	uint32_t data_length;
};

inline void flac_put_be32(std::string &out, uint32_t value)
{
	out += (char)(value >> 24);
	out += (char)(value >> 16 & 0xff);
	out += (char)(value >> 8 & 0xff);
	out += (char)(value & 0xff);
}

// The bytes of a PICTURE block's body, every number 32-bit big-endian: the
// form that METADATA_BLOCK_PICTURE carries in base64.
inline std::string flac_picture_bytes(const struct flac_picture *picture)
{
	std::string out;
	size_t mime = strlen(picture->mime), description = strlen(picture->description);
	flac_put_be32(out, picture->type);
	flac_put_be32(out, (uint32_t)mime);
	out.append(picture->mime, mime);
	flac_put_be32(out, (uint32_t)description);
	out.append(picture->description, description);
	flac_put_be32(out, picture->width);
	flac_put_be32(out, picture->height);
	flac_put_be32(out, picture->depth);
	flac_put_be32(out, picture->colours);
	flac_put_be32(out, picture->data_length);
	out.append((const char *)picture->data, picture->data_length);
	return out;
}

// The comment that carries a picture: field name, '=', the base64.
inline std::string flac_picture_comment(const struct flac_picture *picture)
{
	std::string bytes = flac_picture_bytes(picture);
	return "METADATA_BLOCK_PICTURE=" + flac_base64((const unsigned char *)bytes.data(), bytes.size());
}

// The layout of a FLAC stream's samples from its STREAMINFO: 4 to 32 bits
// a sample, in FLAC's channel order for 1 to 8 channels, which is WAV's
// default one. A WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment (`mask`, 0 when
// there was none) follows samples_channel_mask, as WAV's EXTENSIBLE mask.
inline enum samples_refusal flac_layout(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t mask,
                                        struct sample_layout *layout)
{
	*layout = samples_default;
	layout->type = SAMPLE_S32; // not converted by samples_convert: libFLAC hands 32-bit integers
	layout->sample_bytes = 4;
	if (bits < 4 || bits > 32)
		return SAMPLES_UNSUPPORTED_SIZE;
	enum samples_refusal refusal = samples_counts(channels, rate, layout);
	if (refusal != SAMPLES_ENCODABLE)
		return refusal;
	return samples_channel_mask(mask, layout);
}

#endif
