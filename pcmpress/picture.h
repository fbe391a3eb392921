// SPDX-License-Identifier: ISC
// The cover that --picture names: a PNG or JPEG file, told by its
// signature, its sides and colour depth read from the PNG IHDR chunk or the
// JPEG start-of-frame segment, and put into one METADATA_BLOCK_PICTURE
// comment of picture type 3 (front cover) with an empty description.
#ifndef PCMPRESS_PICTURE_H
#define PCMPRESS_PICTURE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "tags.h"

// The largest picture taken, as the largest tag chunk that is carried.
const uint64_t picture_most = tags_chunk_most;

enum picture_kind { PICTURE_OTHER = 0, PICTURE_PNG, PICTURE_JPEG };

// What a picture's header says of it.
struct picture_facts {
	enum picture_kind kind;
	bool whole; // the header is there and makes sense
	uint32_t width, height, depth, colours;
};

// The CRC-32 of PNG chunks (the ISO 3309 polynomial, reflected).
inline uint32_t picture_crc(const unsigned char *bytes, size_t count)
{
	uint32_t crc = 0xffffffff;
	for (size_t i = 0; i < count; i++) {
		crc ^= bytes[i];
		for (int bit = 0; bit < 8; bit++)
			crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
	}
	return ~crc;
}

// PNG: the signature, then IHDR of 13 bytes with its CRC right, sides of 1
// to 2^31 - 1, a bit depth that the colour type comes in. An indexed
// image's colours are its PLTE chunk's entries, which must come before
// its first IDAT.
inline void picture_png(const unsigned char *bytes, size_t count, struct picture_facts *facts)
{
	if (count < 33 || be32(bytes + 8) != 13 || memcmp(bytes + 12, "IHDR", 4) != 0 ||
	    picture_crc(bytes + 12, 17) != be32(bytes + 29))
		return;
	facts->width = be32(bytes + 16);
	facts->height = be32(bytes + 20);
	unsigned bits = bytes[24], colour = bytes[25];
	// The samples a pixel, by colour type (0 grey, 2 RGB, 3 indexed, 4
	// grey and alpha, 6 RGBA; 0 where there is no such type), and the bit
	// depths each comes in, as bits 1, 2, 4, 8 and 16 of a mask.
	static const unsigned samples[7] = {1, 0, 3, 1, 2, 0, 4};
	static const unsigned depths[7] = {0x10116, 0, 0x10100, 0x116, 0x10100, 0, 0x10100};
	if (facts->width == 0 || facts->height == 0 || facts->width > 0x7fffffff || facts->height > 0x7fffffff ||
	    colour > 6 || samples[colour] == 0 || bits > 16 || (depths[colour] >> bits & 1) == 0)
		return;
	facts->depth = bits * samples[colour];
	facts->colours = 0;
	if (colour != 3) {
		facts->whole = true;
		return;
	}
	for (size_t at = 33; count - at >= 12;) {
		uint32_t length = be32(bytes + at);
		const unsigned char *type = bytes + at + 4;
		if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0 || length > count - at - 12)
			return;
		if (memcmp(type, "PLTE", 4) == 0) {
			facts->colours = length / 3;
			facts->whole = length % 3 == 0 && length / 3 >= 1 && length / 3 <= 256;
			return;
		}
		at += 12 + (size_t)length;
	}
}

// JPEG: SOI, then segments up to the first start of frame (C0 to CF but
// DHT C4, JPG C8 and DAC CC), whose precision times components is the
// depth. The standalone markers (TEM 01, RST0 to RST7, SOI) have no length;
// a start of scan or the end of the image before a frame is damage.
inline void picture_jpeg(const unsigned char *bytes, size_t count, struct picture_facts *facts)
{
	size_t at = 2;
	while (at < count) {
		if (bytes[at] != 0xff)
			return;
		while (at < count && bytes[at] == 0xff) // fill bytes
			at++;
		if (at >= count)
			return;
		unsigned marker = bytes[at++];
		if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
			continue;
		if (marker == 0xd9 || marker == 0xda || count - at < 2)
			return;
		size_t length = be16(bytes + at);
		if (length < 2 || length > count - at)
			return;
		if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
			if (length < 8)
				return;
			facts->height = be16(bytes + at + 3);
			facts->width = be16(bytes + at + 5);
			facts->depth = (uint32_t)bytes[at + 2] * bytes[at + 7];
			facts->colours = 0;
			facts->whole = facts->width != 0 && facts->depth != 0;
			return;
		}
		at += length;
	}
}

// What the `count` bytes at `bytes` are, and what their header says.
inline struct picture_facts picture_read(const unsigned char *bytes, size_t count)
{
	static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	struct picture_facts facts = {};
	if (count >= 8 && memcmp(bytes, png, 8) == 0) {
		facts.kind = PICTURE_PNG;
		picture_png(bytes, count, &facts);
	} else if (count >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
		facts.kind = PICTURE_JPEG;
		picture_jpeg(bytes, count, &facts);
	}
	return facts;
}

// The METADATA_BLOCK_PICTURE comment of the picture in file `path`, into
// `comment`; false after one line on standard error where it cannot be
// read, is too large, is neither PNG nor JPEG or has a damaged header.
inline bool picture_load(const char *path, std::string *comment)
{
	FILE *file = fopen(path, "rb");
	if (file == NULL) {
		fprintf(stderr, "Cannot open '%s': %s.\n", path, strerror(errno));
		return false;
	}
	std::string bytes;
	char piece[65536];
	size_t got;
	while (bytes.size() <= picture_most && (got = fread(piece, 1, sizeof piece, file)) > 0)
		bytes.append(piece, got);
	bool failed = ferror(file) != 0;
	fclose(file);
	if (failed) {
		fprintf(stderr, "Error reading '%s'.\n", path);
		return false;
	}
	if (bytes.size() > picture_most) {
		fprintf(stderr, "Picture '%s' is larger than 16 MiB.\n", path);
		return false;
	}
	const unsigned char *data = (const unsigned char *)bytes.data();
	struct picture_facts facts = picture_read(data, bytes.size());
	if (facts.kind == PICTURE_OTHER) {
		fprintf(stderr, "Picture '%s' is neither PNG nor JPEG.\n", path);
		return false;
	}
	if (!facts.whole) {
		fprintf(stderr, "Picture '%s' has a damaged %s header.\n", path, facts.kind == PICTURE_PNG ? "PNG" : "JPEG");
		return false;
	}
	struct tags_picture fields = {3, facts.kind == PICTURE_PNG ? "image/png" : "image/jpeg", "", facts.width,
	                              facts.height, facts.depth, facts.colours, data, (uint32_t)bytes.size()};
	*comment = tags_picture_comment(&fields);
	return true;
}

#endif
