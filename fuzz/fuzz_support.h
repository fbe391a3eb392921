// SPDX-License-Identifier: ISC
// Shared by the fuzz harnesses: feedback from library results, in-memory
// input for libvorbisfile (seekable and not), and a mutator that damages Ogg
// pages while keeping their checksums right, so that the damage reaches the
// codec instead of being dropped by the framing layer.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace fz {

// The codec libraries carry no coverage instrumentation. libFuzzer also
// counts the bytes of this section as coverage, so bumping one slot per
// (call, class of result) pair tells it when an input drove a library call
// to a result it had not produced before.
__attribute__((used, section("__libfuzzer_extra_counters"))) inline uint8_t extra_counters[8192];

enum { RESULT_CLASSES = 48 };

// Folds a library result into a small class: each error code of the
// libraries its own, zero, and positive values by their bit length.
inline unsigned result_class(long long result)
{
	if (result == 0)
		return 0;
	if (result < 0) {
		if (result >= -3)
			return (unsigned)(-result); // 1..3: -1, -2, OV_HOLE
		if (result <= -128 && result >= -140)
			return (unsigned)(4 + (-result - 128)); // 4..16: OV_EREAD..
		return 17;
	}
	unsigned bits = 0;
	while (result && bits < 30) {
		result >>= 1;
		bits++;
	}
	return 17 + bits; // 18..47
}

// Records that call `call` (a number unique to its call site) gave `result`.
inline void note(unsigned call, long long result)
{
	unsigned slot = (call * RESULT_CLASSES + result_class(result)) % sizeof extra_counters;
	extra_counters[slot]++;
}

// Input held in memory, read through libvorbisfile's callbacks.
struct Source {
	const uint8_t *data;
	size_t size;
	size_t pos;
};

inline size_t source_read(void *into, size_t size, size_t count, void *opaque)
{
	Source *source = (Source *)opaque;
	if (size == 0)
		return 0;
	size_t wanted = size * count;
	size_t left = source->size - source->pos;
	size_t taken = wanted < left ? wanted : left;
	memcpy(into, source->data + source->pos, taken);
	source->pos += taken;
	return taken / size;
}

// No seek and no tell: libvorbisfile then treats the input as a pipe.
inline const ov_callbacks unseekable_callbacks = {source_read, NULL, NULL, NULL};

// A seekable standard-input stand-in over the bytes, for the tools' own
// OV_CALLBACKS_NOCLOSE set; NULL for empty input (fmemopen refuses it).
inline FILE *open_seekable(const uint8_t *data, size_t size)
{
	if (size == 0)
		return NULL;
	return fmemopen((void *)data, size, "rb");
}

// The tools' guard: libvorbis takes in some setup headers that
// vorbis_synthesis_init then refuses, and a second attempt on the same info
// record succeeds with empty codebooks and divides by zero while decoding.
// Returns 1 when every link known after the open can be set up (all links
// of a seekable input, the first of a pipe).
inline int links_decodable(OggVorbis_File *vf)
{
	for (int link = 0; link < ov_streams(vf); link++) {
		vorbis_dsp_state trial;
		int refused = vorbis_synthesis_init(&trial, ov_info(vf, link));
		vorbis_dsp_clear(&trial);
		note(1, refused);
		if (refused)
			return 0;
	}
	return 1;
}

// Ogg page checksum: CRC-32, polynomial 0x04c11db7, initial value 0, no bit
// reflection, computed over the page with its checksum field zeroed.
inline uint32_t crc_table_entry(uint32_t index)
{
	uint32_t r = index << 24;
	for (int i = 0; i < 8; i++)
		r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : (r << 1);
	return r;
}

inline uint32_t page_crc(const uint8_t *page, size_t length)
{
	static uint32_t table[256];
	static bool ready = false;
	if (!ready) {
		for (uint32_t i = 0; i < 256; i++)
			table[i] = crc_table_entry(i);
		ready = true;
	}
	uint32_t crc = 0;
	for (size_t i = 0; i < length; i++) {
		uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
		crc = (crc << 8) ^ table[((crc >> 24) & 0xff) ^ byte];
	}
	return crc;
}

struct PageSpan {
	size_t offset;
	size_t header_length; // 27 + segment count
	size_t length;        // header and body
};

// Finds the whole pages in the bytes, in order; bytes between pages are
// skipped.
inline std::vector<PageSpan> find_pages(const uint8_t *data, size_t size)
{
	std::vector<PageSpan> pages;
	size_t at = 0;
	while (at + 27 <= size) {
		if (memcmp(data + at, "OggS", 4) != 0) {
			at++;
			continue;
		}
		size_t segments = data[at + 26];
		size_t header = 27 + segments;
		if (at + header > size) {
			at++;
			continue;
		}
		size_t body = 0;
		for (size_t i = 0; i < segments; i++)
			body += data[at + 27 + i];
		if (at + header + body > size) {
			at++;
			continue;
		}
		pages.push_back({at, header, header + body});
		at += header + body;
	}
	return pages;
}

// Writes the right checksum into every whole page of the bytes.
inline void fix_checksums(uint8_t *data, size_t size)
{
	for (const PageSpan &page : find_pages(data, size)) {
		uint32_t crc = page_crc(data + page.offset, page.length);
		uint8_t *field = data + page.offset + 22;
		field[0] = (uint8_t)(crc & 0xff);
		field[1] = (uint8_t)((crc >> 8) & 0xff);
		field[2] = (uint8_t)((crc >> 16) & 0xff);
		field[3] = (uint8_t)((crc >> 24) & 0xff);
	}
}

inline void put_le64(uint8_t *at, uint64_t value)
{
	for (int i = 0; i < 8; i++)
		at[i] = (uint8_t)(value >> (8 * i));
}

inline uint64_t get_le64(const uint8_t *at)
{
	uint64_t value = 0;
	for (int i = 0; i < 8; i++)
		value |= (uint64_t)at[i] << (8 * i);
	return value;
}

// One structural damage to one or two pages of `bytes`. Returns false when
// the input holds no page to work on.
inline bool damage_pages(std::vector<uint8_t> &bytes, size_t max_size, std::minstd_rand &rng)
{
	std::vector<PageSpan> pages = find_pages(bytes.data(), bytes.size());
	if (pages.empty())
		return false;
	const PageSpan page = pages[rng() % pages.size()];
	const PageSpan other = pages[rng() % pages.size()];
	uint8_t *head = bytes.data() + page.offset;
	size_t body_length = page.length - page.header_length;

	switch (rng() % 12) {
	case 0: // a few bytes of the body changed
	case 1: {
		if (body_length == 0)
			return false;
		int count = 1 + rng() % 4;
		for (int i = 0; i < count; i++) {
			size_t at = page.header_length + rng() % body_length;
			if (rng() % 2)
				head[at] ^= (uint8_t)(1u << (rng() % 8));
			else
				head[at] = (uint8_t)rng();
		}
		break;
	}
	case 2: { // the body mutated by libFuzzer itself, size kept or changed
		std::vector<uint8_t> body(head + page.header_length, head + page.length);
		size_t room = body.size() + 64;
		body.resize(room);
		size_t mutated = LLVMFuzzerMutate(body.data(), page.length - page.header_length, room);
		body.resize(mutated);
		// Keep the segment table consistent with the new body length when
		// it fits; otherwise leave the table, so the page boundary moves.
		size_t segments = body.size() / 255 + 1;
		std::vector<uint8_t> rebuilt(head, head + 27);
		if (segments <= 255) {
			rebuilt[26] = (uint8_t)segments;
			for (size_t i = 0; i + 1 < segments; i++)
				rebuilt.push_back(255);
			rebuilt.push_back((uint8_t)(body.size() % 255));
		} else {
			rebuilt.insert(rebuilt.end(), head + 27, head + page.header_length);
		}
		rebuilt.insert(rebuilt.end(), body.begin(), body.end());
		bytes.erase(bytes.begin() + page.offset, bytes.begin() + page.offset + page.length);
		bytes.insert(bytes.begin() + page.offset, rebuilt.begin(), rebuilt.end());
		break;
	}
	case 3: { // granule position
		uint64_t granule = get_le64(head + 6);
		static const uint64_t specials[] = {0, ~0ull, ~0ull - 1, 1ull << 62, 1ull << 32,
		                                    0x7fffffffffffffffull, 0x8000000000000000ull};
		switch (rng() % 4) {
		case 0: granule = specials[rng() % (sizeof specials / sizeof *specials)]; break;
		case 1: granule += (int)(rng() % 4097) - 2048; break;
		case 2: granule = get_le64(bytes.data() + other.offset + 6); break;
		default: granule ^= 1ull << (rng() % 64); break;
		}
		put_le64(head + 6, granule);
		break;
	}
	case 4: // header type flags: continued, first, last
		head[5] ^= (uint8_t)(1u << (rng() % 3));
		break;
	case 5: // serial number: another page's, or a new one
		if (rng() % 2)
			memcpy(head + 14, bytes.data() + other.offset + 14, 4);
		else
			head[14 + rng() % 4] = (uint8_t)rng();
		break;
	case 6: // sequence number
		head[18] += (uint8_t)(rng() % 2 ? 1 : 255);
		break;
	case 7: { // one lacing value: packet boundaries move within the page
		size_t segments = head[26];
		if (segments == 0)
			return false;
		uint8_t &lacing = head[27 + rng() % segments];
		uint8_t before = lacing;
		lacing = rng() % 2 ? (uint8_t)rng() : (uint8_t)(lacing ^ 0xff);
		// Keep the page length: move the difference into another value.
		int delta = (int)before - (int)lacing;
		for (size_t i = 0; i < segments && delta != 0; i++) {
			uint8_t &value = head[27 + i];
			if (&value == &lacing)
				continue;
			int room = delta > 0 ? 255 - value : -(int)value;
			int step = delta > 0 ? (delta < room ? delta : room) : (delta > room ? delta : room);
			value = (uint8_t)(value + step);
			delta -= step;
		}
		break;
	}
	case 8: // a page removed
		bytes.erase(bytes.begin() + page.offset, bytes.begin() + page.offset + page.length);
		break;
	case 9: { // a page copied in front of another
		std::vector<uint8_t> copy(head, head + page.length);
		bytes.insert(bytes.begin() + other.offset, copy.begin(), copy.end());
		break;
	}
	case 10: { // the input cut short inside a page
		size_t cut = page.offset + rng() % page.length;
		bytes.resize(cut);
		break;
	}
	default: { // bytes that are no page slipped in between pages
		size_t count = 1 + rng() % 64;
		std::vector<uint8_t> junk(count);
		for (uint8_t &byte : junk)
			byte = (uint8_t)rng();
		if (rng() % 4 == 0 && count >= 4)
			memcpy(junk.data(), "OggS", 4);
		bytes.insert(bytes.begin() + page.offset, junk.begin(), junk.end());
		break;
	}
	}
	return bytes.size() <= max_size;
}

} // namespace fz

// Damages pages and fixes their checksums most of the time; otherwise lets
// libFuzzer mutate the raw bytes (which then also tests checksum failures).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
	std::minstd_rand rng(seed ? seed : 1);
	if (rng() % 8 != 0) {
		std::vector<uint8_t> bytes(data, data + size);
		int rounds = 1 + (rng() % 4 == 0 ? rng() % 3 : 0);
		bool damaged = false;
		for (int i = 0; i < rounds; i++)
			damaged = fz::damage_pages(bytes, max_size, rng) || damaged;
		if (damaged && bytes.size() <= max_size) {
			if (rng() % 16 != 0)
				fz::fix_checksums(bytes.data(), bytes.size());
			memcpy(data, bytes.data(), bytes.size());
			return bytes.size();
		}
	}
	return LLVMFuzzerMutate(data, size, max_size);
}

// Crossing two inputs at page boundaries makes chains of unlike links.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t *first, size_t first_size,
                                            const uint8_t *second, size_t second_size,
                                            uint8_t *out, size_t max_out_size, unsigned int seed)
{
	std::minstd_rand rng(seed ? seed : 1);
	std::vector<fz::PageSpan> a = fz::find_pages(first, first_size);
	std::vector<fz::PageSpan> b = fz::find_pages(second, second_size);
	size_t head = a.empty() ? first_size / 2 : a[rng() % a.size()].offset;
	if (!a.empty() && rng() % 2)
		head = first_size;
	size_t tail = b.empty() ? second_size / 2 : b[rng() % b.size()].offset;
	if (!b.empty() && rng() % 2)
		tail = 0;
	size_t length = head + (second_size - tail);
	if (length > max_out_size)
		return 0;
	memcpy(out, first, head);
	memcpy(out + head, second + tail, second_size - tail);
	return length;
}

#endif
