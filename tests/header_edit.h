// SPDX-License-Identifier: ISC
// Edits inside the three Vorbis header packets of a generated stream, for the
// guard and damage tests. Offsets are found by the packets' signatures, so
// they hold however the encoder paged the headers.
#ifndef TESTS_HEADER_EDIT_H
#define TESTS_HEADER_EDIT_H

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"

namespace vt {

// Where the packets of one link start: the packet type byte (1, 3, 5)
// followed by "vorbis".
struct HeaderOffsets {
	size_t id = 0, comment = 0, setup = 0;
};

inline HeaderOffsets header_offsets(const std::string &bytes, size_t link)
{
	std::vector<Page> pages = parse_pages(bytes);
	size_t first = pages.at(pages_of_link(pages, link).at(0)).offset;
	HeaderOffsets at;
	at.id = bytes.find(std::string("\x01vorbis", 7), first);
	at.comment = bytes.find(std::string("\x03vorbis", 7), at.id);
	at.setup = bytes.find(std::string("\x05vorbis", 7), at.comment);
	if (at.id == std::string::npos || at.comment == std::string::npos || at.setup == std::string::npos)
		throw std::runtime_error("header packets not found");
	return at;
}

// The same bytes with the checksum of every page recomputed.
inline std::string with_crcs(std::string bytes)
{
	for (const Page &page : parse_pages(bytes))
		fix_crc(bytes, page);
	return bytes;
}

// Makes the first codebook of link `link`'s setup header an overfull Huffman
// tree, with valid checksums. libvorbis parses such a setup header, but
// vorbis_synthesis_init refuses it; decoding the link anyway divides by zero
// inside libvorbis.
//
// The setup packet, read LSB first from byte 7: codebook count - 1 (8 bits),
// then codebook 0: sync (24), dimensions (16), entries (24), ordered (1),
// sparse (1), then one 5-bit length - 1 per entry. So byte 16 holds the two
// flags from bit 0 and the lengths from bit 2: entries 0, 1 and 2 in bits 2
// to 16. Three codewords of one bit cannot fit in a binary tree.
inline std::string overfull_codebook(const std::string &bytes, size_t link)
{
	size_t at = header_offsets(bytes, link).setup;
	unsigned entries = (unsigned char)bytes[at + 13] | (unsigned char)bytes[at + 14] << 8 |
	                   (unsigned char)bytes[at + 15] << 16;
	if (((unsigned char)bytes[at + 16] & 3) != 0 || entries < 3)
		throw std::runtime_error("first codebook is ordered, sparse or too small");
	std::string out = bytes;
	out[at + 16] = (char)((unsigned char)out[at + 16] & 0x03);
	out[at + 17] = 0;
	out[at + 18] = (char)((unsigned char)out[at + 18] & 0xfe);
	return with_crcs(out);
}

} // namespace vt

#endif
