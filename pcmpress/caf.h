// SPDX-License-Identifier: ISC
// Apple's Core Audio Format: "caff", version 1, flags, then chunks of a
// 4-character type and a big-endian 64-bit size, unpadded. "desc" states
// the samples; "data" holds them behind a 4-byte edit count.
#ifndef PCMPRESS_CAF_H
#define PCMPRESS_CAF_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "layout.h"
#include "reader.h"

// A rate in hertz as the encoder takes it: rounded to the nearest whole
// number; below one half (and NaN) 0, which is refused, and beyond 32 bits
// 0xFFFFFFFF, which the encoder's set-up refuses.
inline uint32_t caf_rate(double hz)
{
	if (!(hz >= 0.5))
		return 0;
	if (hz >= 4294967295.5)
		return 0xffffffff;
	return (uint32_t)(hz + 0.5);
}

// The "desc" body, `count` bytes of it: sampleRate (64-bit IEEE float)
// formatID(4) formatFlags(4) bytesPerPacket(4) framesPerPacket(4)
// channelsPerFrame(4) bitsPerChannel(4). Linear PCM ("lpcm") is signed
// integers or, with flag bit 0, float; big-endian unless flag bit 1 says
// little. A packet of more than one frame is a compressed coding's.
inline struct sound_format caf_desc(const unsigned char *bytes, size_t count)
{
	struct sound_format format = {};
	format.read = (uint32_t)count;
	format.coding = CODING_COMPRESSED;
	if (count < 32)
		return format;
	uint64_t rate_bits = be64(bytes);
	double rate;
	memcpy(&rate, &rate_bits, sizeof rate);
	uint32_t flags = be32(bytes + 12);
	format.rate = caf_rate(rate);
	format.frame_bytes = be32(bytes + 16);
	format.channels = be32(bytes + 24);
	format.bits = be32(bytes + 28);
	format.big_endian = true;
	if (be32(bytes + 20) != 1)
		return format;
	if (memcmp(bytes + 8, "lpcm", 4) == 0) {
		format.coding = flags & 1 ? CODING_FLOAT : CODING_SIGNED;
		format.big_endian = !(flags & 2);
	} else if (memcmp(bytes + 8, "alaw", 4) == 0 || memcmp(bytes + 8, "ulaw", 4) == 0) {
		format.coding = bytes[8] == 'a' ? CODING_ALAW : CODING_MULAW;
		format.bits = 8;
	}
	return format;
}

// The walk up to the samples. The last "desc" before "data" states them;
// "data"'s size less the edit count says where they end, and -1 (or a size
// too small for the count) leaves the end to the input. Without a "desc"
// the file is refused. A copy of the file's header where the samples begin
// is walked too; then their size is unknown, and a copy of the header that
// ends the input is not audio.
inline enum refusal caf_readhdr(struct reader *in, struct sound_format *sound)
{
	unsigned char bytes[32];
	bool format_seen = false, limited = false;
	uint64_t data_bytes = 0;
	struct sound_format desc = {};

	// sox writing to a pipe cannot go back to fill its header in: it writes
	// the header, the same again where the samples begin, the samples, and
	// the header a third time.
	const unsigned char *start;
	unsigned char head[16] = {};
	size_t looked = reader_look(in, sizeof head, &start);
	memcpy(head, start, looked);
	bool copied = false;
	uint64_t header_bytes = 0;

	reader_skip(in, 8);
	while (reader_read(in, bytes, 12) == 12) {
		uint64_t size = be64(bytes + 4);
		if (memcmp(bytes, "data", 4) == 0) {
			limited = size >= 4 && size != UINT64_MAX;
			data_bytes = size - 4;
			reader_skip(in, 4);
			if (!copied && reader_look(in, 8, &start) == 8 && memcmp(start, head, 8) == 0) {
				copied = true;
				header_bytes = in->taken;
				reader_skip(in, 8);
				continue;
			}
			break;
		}
		size_t head = 0;
		if (memcmp(bytes, "desc", 4) == 0) {
			head = size < 32 ? (size_t)size : 32;
			if (reader_read(in, bytes, head) < head)
				break;
			desc = caf_desc(bytes, head);
			format_seen = true;
		}
		reader_skip(in, size - head);
	}

	if (!format_seen)
		return REFUSED_NO_FORMAT;
	*sound = desc;
	sound->limited = limited && !copied;
	sound->data_bytes = sound->limited ? data_bytes : 0;
	if (copied && header_bytes <= UINT32_MAX) {
		sound->trailer = (uint32_t)header_bytes;
		memcpy(sound->trailer_head, head, sizeof head);
	}
	return ENCODABLE;
}

#endif
