// SPDX-License-Identifier: ISC
// What goes into the Vorbis comment header besides ENCODER: a FLAC
// stream's VORBIS_COMMENT entries as they are; the tags that the other
// containers and ID3v2 hold, under their Vorbis names in UTF-8; loop points
// as LOOPSTART and LOOPLENGTH; and pictures, each as the base64 of a PICTURE
// block's bytes under METADATA_BLOCK_PICTURE, the field that Vorbis players
// read cover art from.
#ifndef PCMPRESS_TAGS_H
#define PCMPRESS_TAGS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <vorbis/codec.h>

#include "reader.h"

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

// Base64 with the standard alphabet and '=' padding, put behind `out`.
inline void tags_base64_to(std::string *out, const unsigned char *bytes, size_t count)
{
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	out->reserve(out->size() + (count + 2) / 3 * 4);
	for (size_t i = 0; i < count; i += 3) {
		uint32_t group = (uint32_t)bytes[i] << 16;
		if (i + 1 < count)
			group |= (uint32_t)bytes[i + 1] << 8;
		if (i + 2 < count)
			group |= bytes[i + 2];
		*out += alphabet[group >> 18 & 63];
		*out += alphabet[group >> 12 & 63];
		*out += i + 1 < count ? alphabet[group >> 6 & 63] : '=';
		*out += i + 2 < count ? alphabet[group & 63] : '=';
	}
}

inline std::string tags_base64(const unsigned char *bytes, size_t count)
{
	std::string out;
	tags_base64_to(&out, bytes, count);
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

// The fields of a PICTURE block's body in front of its data, every number
// 32-bit big-endian.
inline std::string tags_picture_head(const struct tags_picture *picture)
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
	return out;
}

// The bytes of a PICTURE block's body: the form that METADATA_BLOCK_PICTURE
// carries in base64.
inline std::string tags_picture_bytes(const struct tags_picture *picture)
{
	return tags_picture_head(picture) + std::string((const char *)picture->data, picture->data_length);
}

// The length of the comment that carries a picture, made or not.
inline uint64_t tags_picture_size(const struct tags_picture *picture)
{
	uint64_t bytes = 32 + (uint64_t)strlen(picture->mime) + strlen(picture->description) + picture->data_length;
	return 23 + (bytes + 2) / 3 * 4;
}

// The comment that carries a picture: field name, '=', the base64.
// A cover may be 16 MiB: the base64 is made from the data where it
// stands, behind the head and the first bytes of the data that fill the
// head's last group of three.
inline std::string tags_picture_comment(const struct tags_picture *picture)
{
	std::string head = tags_picture_head(picture), out = "METADATA_BLOCK_PICTURE=";
	size_t filling = (3 - head.size() % 3) % 3;
	if (filling > picture->data_length)
		filling = picture->data_length;
	head.append((const char *)picture->data, filling);
	out.reserve(out.size() + tags_picture_size(picture) - 23);
	tags_base64_to(&out, (const unsigned char *)head.data(), head.size());
	tags_base64_to(&out, picture->data + filling, picture->data_length - filling);
	return out;
}

// ---------------------------------------------------------------------------
// The tags of a container and of an ID3v2 tag, gathered on the way to the
// samples (and behind them, where the input can be gone back in).

// A tag chunk is held whole to be read, up to this size; a larger one is
// skipped.
const uint64_t tags_chunk_most = 16 << 20;

// What a run keeps of the tags, whatever the input holds: so many fields
// (a picture counts as one), so many bytes of them in all (name, '=' and
// value; a picture's base64 in full), room for one cover of 16 MiB, the
// most a FLAC picture block or a tag chunk holds. What lies beyond is
// left out and the run says so; the audio is encoded as ever.
const size_t tags_fields_most = 10000;
const uint64_t tags_bytes_most = 24 << 20;

struct tags {
	std::vector<std::string> entries;                      // comments carried as they stand (FLAC's, its pictures too)
	std::vector<std::pair<std::string, std::string>> own; // the container's own fields
	std::vector<std::pair<std::string, std::string>> id3; // an ID3v2 tag's, which win over them
	std::vector<std::string> pictures;                    // their METADATA_BLOCK_PICTURE comments
	std::string fallback_date;                            // a DATE where no field gives one (Broadcast WAV's)
	bool looped;
	uint64_t loop_start, loop_length; // in sample frames
	size_t fields;                    // kept so far, and their bytes
	uint64_t bytes;
	bool bounded;                     // fields were left out beyond the bounds
	// Where the input could not be gone back in for the tags behind the
	// samples: reads on through them once the samples are taken, into
	// other tags, to say what they would have given.
	std::function<void(struct reader *, struct tags *)> behind;
};

// Whether one more field of `bytes` bytes fits in the bounds.
inline bool tags_fit(const struct tags *tags, uint64_t bytes)
{
	return tags->fields < tags_fields_most && bytes <= tags_bytes_most - tags->bytes;
}

// The same, the field counted in where it fits, the bounds marked as met
// where it does not.
inline bool tags_room(struct tags *tags, uint64_t bytes)
{
	if (!tags_fit(tags, bytes)) {
		tags->bounded = true;
		return false;
	}
	tags->fields++;
	tags->bytes += bytes;
	return true;
}

// Whether the bounds were met: nothing more is worth reading.
inline bool tags_full(const struct tags *tags)
{
	return tags->bounded;
}

// Adds a comment carried as it stands, or a picture's, within the bounds.
inline void tags_keep(struct tags *tags, std::vector<std::string> *comments, std::string comment)
{
	if (tags_room(tags, comment.size()))
		comments->push_back(std::move(comment));
}

// Adds the comment of a picture, within the bounds: made only where it fits.
inline void tags_keep_picture(struct tags *tags, std::vector<std::string> *comments,
                              const struct tags_picture *picture)
{
	if (tags_room(tags, tags_picture_size(picture)))
		comments->push_back(tags_picture_comment(picture));
}

// Whether `name` can be a Vorbis comment's field name: printable ASCII
// without '=', not empty.
inline bool tags_name_ok(const std::string &name)
{
	if (name.empty())
		return false;
	for (unsigned char c : name)
		if (c < 0x20 || c > 0x7d || c == '=')
			return false;
	return true;
}

// Whether the `count` bytes at `text` are well-formed UTF-8: no overlong
// form, no surrogate, nothing beyond U+10FFFF.
inline bool tags_utf8(const unsigned char *text, size_t count)
{
	size_t i = 0;
	while (i < count) {
		unsigned char c = text[i];
		size_t more;
		uint32_t code, least;
		if (c < 0x80) {
			i++;
			continue;
		} else if ((c & 0xe0) == 0xc0) {
			more = 1, code = c & 0x1f, least = 0x80;
		} else if ((c & 0xf0) == 0xe0) {
			more = 2, code = c & 0x0f, least = 0x800;
		} else if ((c & 0xf8) == 0xf0) {
			more = 3, code = c & 0x07, least = 0x10000;
		} else {
			return false;
		}
		if (count - i <= more)
			return false;
		for (size_t k = 1; k <= more; k++) {
			if ((text[i + k] & 0xc0) != 0x80)
				return false;
			code = code << 6 | (text[i + k] & 0x3f);
		}
		if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
			return false;
		i += more + 1;
	}
	return true;
}

// Text as a container holds it, without the NULs that end or pad it, as
// UTF-8: kept where it is UTF-8 already, else read as ISO 8859-1.
inline std::string tags_text(const unsigned char *text, size_t count)
{
	size_t end = 0;
	while (end < count && text[end] != 0)
		end++;
	if (tags_utf8(text, end))
		return std::string((const char *)text, end);
	std::string utf8;
	for (size_t i = 0; i < end; i++) {
		unsigned char c = text[i];
		if (c < 0x80) {
			utf8 += (char)c;
		} else {
			utf8 += (char)(0xc0 | c >> 6);
			utf8 += (char)(0x80 | (c & 0x3f));
		}
	}
	return utf8;
}

// Adds field `name` = `value` to `fields`; a number of the form "n/m" under
// TRACKNUMBER or DISCNUMBER gives TRACKTOTAL or DISCTOTAL too. Empty values,
// names that cannot be field names and ENCODER (pcmpress writes its own)
// stay out.
inline void tags_add(struct tags *tags, std::vector<std::pair<std::string, std::string>> *fields,
                     const std::string &name, std::string value)
{
	auto keep = [&](const std::string &field, std::string text) {
		if (tags_room(tags, field.size() + 1 + text.size()))
			fields->emplace_back(field, std::move(text));
	};
	if (value.empty() || !tags_name_ok(name) || name == "ENCODER")
		return;
	size_t slash = value.find('/');
	if ((name == "TRACKNUMBER" || name == "DISCNUMBER") && slash != std::string::npos) {
		std::string number = value.substr(0, slash), total = value.substr(slash + 1);
		if (!number.empty())
			keep(name, number);
		if (!total.empty())
			keep(name == "TRACKNUMBER" ? "TRACKTOTAL" : "DISCTOTAL", total);
		return;
	}
	keep(name, std::move(value));
}

// The Vorbis name of an IFF text chunk (AIFF's and 8SVX's NAME, AUTH,
// "(c) " and ANNO), or NULL for another chunk.
inline const char *tags_iff_text_name(const unsigned char *id)
{
	if (memcmp(id, "NAME", 4) == 0)
		return "TITLE";
	if (memcmp(id, "AUTH", 4) == 0)
		return "ARTIST";
	if (memcmp(id, "(c) ", 4) == 0)
		return "COPYRIGHT";
	if (memcmp(id, "ANNO", 4) == 0)
		return "COMMENT";
	return NULL;
}

// Reads the body of a tag chunk of `size` bytes that the reader stands at,
// whole when it is at most tags_chunk_most; false, with the body skipped or
// cut short, otherwise. The chunk's pad byte is left to the caller.
inline bool tags_hold(struct reader *in, uint64_t size, std::vector<unsigned char> *body)
{
	if (size > tags_chunk_most) {
		body->clear();
		reader_skip(in, size);
		return false;
	}
	return reader_hold(in, size, body);
}

// The same for a chunk that is one text field `name`: one whose body would
// not fit in what is left of the bounds is skipped by reading, never held,
// and the bounds are met.
inline bool tags_hold_text(struct reader *in, uint64_t size, const char *name, struct tags *tags,
                           std::vector<unsigned char> *body)
{
	if (!tags_fit(tags, strlen(name) + 1 + size)) {
		tags->bounded = true;
		body->clear();
		reader_skip(in, size);
		return false;
	}
	return tags_hold(in, size, body);
}

// The fields and pictures as the comments of the comment header, in
// order: the entries as they stand, the container's own fields but those
// that the ID3v2 tag has too, a date where none of them gives one, the
// ID3v2 tag's, the loop points, the pictures. Each is moved, not copied, so
// that a large cover is not held twice over.
inline void tags_put(struct tags *tags, std::vector<std::string> *comments)
{
	for (auto &entry : tags->entries)
		comments->push_back(std::move(entry));
	std::unordered_set<std::string> id3_names;
	for (const auto &field : tags->id3)
		id3_names.insert(field.first);
	bool dated = id3_names.count("DATE") != 0;
	for (auto &field : tags->own) {
		dated = dated || field.first == "DATE";
		if (id3_names.count(field.first) == 0)
			comments->push_back(field.first + "=" + field.second);
		std::string().swap(field.second);
	}
	if (!dated && !tags->fallback_date.empty())
		comments->push_back("DATE=" + tags->fallback_date);
	for (auto &field : tags->id3)
		comments->push_back(field.first + "=" + field.second), std::string().swap(field.second);
	if (tags->looped) {
		comments->push_back("LOOPSTART=" + std::to_string(tags->loop_start));
		comments->push_back("LOOPLENGTH=" + std::to_string(tags->loop_length));
	}
	for (auto &picture : tags->pictures)
		comments->push_back(std::move(picture));
}

// What the tags would give, by field name, in the order met and each
// name once: the fields (the first twelve named, then how many more), the
// loop points, the pictures ("a picture", "N pictures").
inline std::string tags_named(const struct tags *tags)
{
	std::vector<std::string> names;
	std::unordered_set<std::string> seen;
	auto name = [&](const std::string &field) {
		if (seen.insert(field).second)
			names.push_back(field.size() <= 40 ? field : field.substr(0, 37) + "...");
	};
	for (const auto &field : tags->own)
		name(field.first);
	if (!tags->fallback_date.empty())
		name("DATE");
	for (const auto &field : tags->id3)
		name(field.first);
	if (tags->looped)
		name("LOOPSTART"), name("LOOPLENGTH");
	if (names.size() > 12) {
		size_t more = names.size() - 12;
		names.resize(12);
		names.push_back(std::to_string(more) + (more == 1 ? " more field" : " more fields"));
	}
	if (tags->pictures.size() == 1)
		names.push_back("a picture");
	else if (tags->pictures.size() > 1)
		names.push_back(std::to_string(tags->pictures.size()) + " pictures");
	std::string said;
	for (size_t i = 0; i < names.size(); i++)
		said += (i == 0 ? "" : ", ") + names[i];
	return said;
}

#endif
