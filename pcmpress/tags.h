// SPDX-License-Identifier: ISC
// What goes into the Vorbis comment header besides ENCODER: a FLAC
// stream's VORBIS_COMMENT entries as they are, and its pictures, each as the
// base64 of a PICTURE block's bytes under METADATA_BLOCK_PICTURE, the field
// that Vorbis players read cover art from.
#ifndef PCMPRESS_TAGS_H
#define PCMPRESS_TAGS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Whether a comment `entry` of `length` bytes is field `name` (upper case
// ASCII): the name, in any case, then '='.
inline bool tags_comment_is(const unsigned char *entry, size_t length, const char *name)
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
inline bool tags_carried(const unsigned char *entry, size_t length)
{
	return !tags_comment_is(entry, length, "ENCODER") &&
	       !tags_comment_is(entry, length, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
}

// The value of a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, "0x" and 1 to
// 8 hexadecimal digits; false when the entry is another field or its value
// is not one.
inline bool tags_channel_mask(const unsigned char *entry, size_t length, uint32_t *mask)
{
	static const char name[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";
	if (!tags_comment_is(entry, length, name))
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
inline std::string tags_base64(const unsigned char *bytes, size_t count)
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
struct tags_picture {
	uint32_t type;
	const char *mime;        // NUL-terminated
	const char *description; // NUL-terminated, UTF-8
	uint32_t width, height, depth, colours;
	const unsigned char *data;
	uint32_t data_length;
};

inline void tags_put_be32(std::string &out, uint32_t value)
{
	out += (char)(value >> 24);
	out += (char)(value >> 16 & 0xff);
	out += (char)(value >> 8 & 0xff);
	out += (char)(value & 0xff);
}

// The bytes of a PICTURE block's body, every number 32-bit big-endian: the
// form that METADATA_BLOCK_PICTURE carries in base64.
inline std::string tags_picture_bytes(const struct tags_picture *picture)
{
	std::string out;
	size_t mime = strlen(picture->mime), description = strlen(picture->description);
	tags_put_be32(out, picture->type);
	tags_put_be32(out, (uint32_t)mime);
	out.append(picture->mime, mime);
	tags_put_be32(out, (uint32_t)description);
	out.append(picture->description, description);
	tags_put_be32(out, picture->width);
	tags_put_be32(out, picture->height);
	tags_put_be32(out, picture->depth);
	tags_put_be32(out, picture->colours);
	tags_put_be32(out, picture->data_length);
	out.append((const char *)picture->data, picture->data_length);
	return out;
}

// The comment that carries a picture: field name, '=', the base64.
inline std::string tags_picture_comment(const struct tags_picture *picture)
{
	std::string bytes = tags_picture_bytes(picture);
	return "METADATA_BLOCK_PICTURE=" + tags_base64((const unsigned char *)bytes.data(), bytes.size());
}

#endif
