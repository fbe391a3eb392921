// SPDX-License-Identifier: ISC
// pcmpress's FLAC helpers on their own: base64 against RFC 4648's vectors,
// a picture block's bytes, which comments are carried, the channel mask
// tag, the sample scale, the layout rules (what the FLAC walk states of a
// stream's STREAMINFO and mask comment, and its layout), the look at an Ogg
// stream's first packet, and the bytes that reach libFLAC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pcmpress/flac.h"
#include "pcmpress/id3.h"
#include "pcmpress/layout.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/tags.h"
#include "pcmpress/walk.h"
#include "pcmpress_input.h"
#include "wav.h"

namespace {

std::string base64(const std::string &text)
{
	return tags_base64((const unsigned char *)text.data(), text.size());
}

TEST(FlacBase64, MatchesTheRfc4648Vectors)
{
	const std::pair<const char *, const char *> vectors[] = {
	    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
	    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
	};
	for (const auto &vector : vectors)
		EXPECT_EQ(base64(vector.first), vector.second) << vector.first;
	// Every alphabet character, the last two included, and bytes above 0x7F.
	EXPECT_EQ(base64(std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
	                             "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
	                             "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
	                             48)),
	          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(FlacPicture, BlockBytesAreBigEndianFieldsAndTheData)
{
	const unsigned char data[] = {0x89, 'P', 'N', 'G'};
	struct tags_picture picture = {3, "image/png", "Front", 8, 9, 24, 0, data, 4};
	std::string expected = std::string("\0\0\0\x03", 4) + std::string("\0\0\0\x09", 4) + "image/png" +
	                       std::string("\0\0\0\x05", 4) + "Front" + std::string("\0\0\0\x08", 4) +
	                       std::string("\0\0\0\x09", 4) + std::string("\0\0\0\x18", 4) + std::string(4, '\0') +
	                       std::string("\0\0\0\x04", 4) + "\x89PNG";
	EXPECT_EQ(tags_picture_bytes(&picture), expected);
	EXPECT_EQ(tags_picture_comment(&picture), "METADATA_BLOCK_PICTURE=" + base64(expected));

	// Large numbers keep their byte order; an empty description is a length of 0.
	struct tags_picture wide = {0x01020304, "", "", 0xa0b0c0d0, 0, 0, 0, data, 0};
	std::string bytes = tags_picture_bytes(&wide);
	ASSERT_EQ(bytes.size(), 32u);
	EXPECT_EQ(bytes.substr(0, 4), "\x01\x02\x03\x04");
	EXPECT_EQ(bytes.substr(12, 4), "\xa0\xb0\xc0\xd0");
}

struct CommentCase {
	const char *name;
	const char *entry;
	bool carried;
	bool is_mask;
	uint32_t mask;
};

const CommentCase kComments[] = {
    {"title", "TITLE=Song", true, false, 0},
    {"encoder", "ENCODER=Lavf59", false, false, 0},
    {"encoder in lower case", "encoder=Lavf59", false, false, 0},
    {"encoder of mixed case", "EnCoDeR=x", false, false, 0},
    {"a longer name beginning like ENCODER", "ENCODERS=x", true, false, 0},
    {"ENCODER without its '='", "ENCODER", true, false, 0},
    {"an entry without '='", "no field here", true, false, 0},
    {"mask", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3f", false, true, 0x3f},
    {"mask in lower case, upper case digits", "waveformatextensible_channel_mask=0X60F", false, true, 0x60f},
    {"mask of 8 digits", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0000000B", false, true, 0xb},
    {"mask of 9 digits", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x10000000B", false, false, 0},
    {"mask without 0x", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=3f", false, false, 0},
    {"mask without digits", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x", false, false, 0},
    {"mask with a stray character", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3g", false, false, 0},
};

TEST(FlacComments, CarriedAllButEncoderAndTheMask)
{
	for (const CommentCase &c : kComments) {
		SCOPED_TRACE(c.name);
		const unsigned char *entry = (const unsigned char *)c.entry;
		size_t length = strlen(c.entry);
		EXPECT_EQ(tags_carried(entry, length), c.carried);
		uint32_t mask = 0xdead;
		EXPECT_EQ(tags_channel_mask(entry, length, &mask), c.is_mask);
		EXPECT_EQ(mask, c.is_mask ? c.mask : 0xdead);
	}
}

TEST(FlacSamples, ScaledByTheirOwnWidth)
{
	const int32_t in[] = {-8, 7, 0, 4};
	float out[4];
	flac_convert(in, 4, flac_scale(4), out);
	EXPECT_EQ(out[0], -1.0f);
	EXPECT_EQ(out[1], 0.875f);
	EXPECT_EQ(out[2], 0.0f);
	EXPECT_EQ(out[3], 0.5f);
	EXPECT_EQ(flac_scale(8), 1.0f / 128);
	EXPECT_EQ(flac_scale(16), 1.0f / 32768);
	EXPECT_EQ(flac_scale(24), 1.0f / 8388608);
	const int32_t extremes[] = {INT32_MIN, INT32_MAX};
	flac_convert(extremes, 2, flac_scale(32), out);
	EXPECT_EQ(out[0], -1.0f);
	EXPECT_LE(out[1], 1.0f);
	EXPECT_GT(out[1], 0.999f);
}

struct LayoutCase {
	const char *name;
	uint32_t channels, rate, bits, mask;
	enum outcome refusal;
	uint32_t layout_mask;
};

const LayoutCase kLayouts[] = {
    {"16-bit stereo", 2, 44100, 16, 0, ENCODABLE, 0},
    {"4 bits", 1, 8000, 4, 0, ENCODABLE, 0},
    {"32 bits", 2, 48000, 32, 0, ENCODABLE, 0},
    {"3 bits", 1, 8000, 3, 0, REFUSED_SIZE, 0},
    {"33 bits", 1, 8000, 33, 0, REFUSED_SIZE, 0},
    {"rate 0", 2, 0, 16, 0, REFUSED_NO_CHANNELS, 0},
    {"5.1 mask", 6, 48000, 24, 0x3f, ENCODABLE, 0x3f},
    {"5.1 side mask", 6, 48000, 24, 0x60f, ENCODABLE, 0x60f},
    {"2.1 mask", 3, 48000, 16, 0xb, REFUSED_CHANNEL_MASK, 0},
    {"mask of another speaker count", 3, 48000, 16, 0x3f, ENCODABLE, 0},
    {"mask on mono", 1, 48000, 16, 0x4, ENCODABLE, 0},
};

// The metadata of a native FLAC stream and no frames: STREAMINFO of
// `channels`, `rate` and `bits` (4,096-sample blocks, no sample count, no
// MD5 signature), then where `mask` is not 0 a VORBIS_COMMENT block whose
// one comment states it.
std::string flac_metadata_of(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t mask)
{
	uint64_t packed = (uint64_t)rate << 44 | (uint64_t)(channels - 1) << 41 | (uint64_t)(bits - 1) << 36;
	std::string streaminfo = be_bytes(4096, 2) + be_bytes(4096, 2) + be_bytes(0, 3) + be_bytes(0, 3) +
	                         be_bytes(packed, 8) + std::string(16, '\0');
	std::string stream = "fLaC" + std::string(1, mask == 0 ? '\x80' : '\0') + be_bytes(streaminfo.size(), 3) + streaminfo;
	if (mask != 0) {
		char entry[64];
		snprintf(entry, sizeof entry, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%x", (unsigned)mask);
		std::string body = le_bytes(4, 4) + "test" + le_bytes(1, 4) + le_bytes(strlen(entry), 4) + entry;
		stream += std::string(1, '\x84') + be_bytes(body.size(), 3) + body;
	}
	return stream;
}

// Each stream's metadata through the FLAC walk, then the layout of the
// sound that it states: 32-bit signed integers as libFLAC hands them over,
// in the stream's channels and rate, the mask comment standing for WAV's
// mask. STREAMINFO states 1 to 32 bits in five bits: a row beyond that
// holds the bound that the layout puts on what a walk states.
TEST(FlacLayout, FollowsTheWavMaskRule)
{
	for (const LayoutCase &c : kLayouts) {
		SCOPED_TRACE(c.name);
		struct sample_layout layout;
		if (c.bits > 32) {
			struct sound_format sound = {};
			sound.coding = CODING_SIGNED;
			sound.channels = c.channels;
			sound.rate = c.rate;
			sound.bits = c.bits;
			EXPECT_EQ(layout_of(&sound, &layout), c.refusal);
			continue;
		}
		StringInput input{flac_metadata_of(c.channels, c.rate, c.bits, c.mask)};
		struct reader in = string_reader(input);
		ASSERT_EQ(recognise(&in), INPUT_FLAC);
		struct walk walk = {};
		enum outcome outcome = flac_walk(&in, INPUT_FLAC, &walk);
		if (outcome == ENCODABLE) {
			EXPECT_EQ(walk.sound.coding, CODING_SIGNED);
			EXPECT_EQ(walk.sound.bits, 32u);
			EXPECT_EQ(walk.sound.channels, c.channels);
			EXPECT_EQ(walk.sound.rate, c.rate);
			EXPECT_EQ(walk.sound.channel_mask, c.mask);
			outcome = layout_of(&walk.sound, &layout);
		}
		if (walk.flac != NULL)
			flac_release(walk.flac);
		EXPECT_EQ(outcome, c.refusal);
		if (c.refusal != ENCODABLE)
			continue;
		EXPECT_EQ(layout.channels, (int)c.channels);
		EXPECT_EQ(layout.rate, c.rate);
		EXPECT_EQ(layout.channel_mask, c.layout_mask);
	}
}

// The first page of an Ogg stream whose first packet is `packet`.
std::string first_page(const std::string &packet)
{
	std::string page = std::string("OggS\0\x02", 6) + std::string(20, '\0');
	size_t left = packet.size();
	std::string lacing;
	do {
		lacing += (char)(left >= 255 ? 255 : left);
		left = left >= 255 ? left - 255 : 0;
	} while ((unsigned char)lacing.back() == 255);
	return page + (char)lacing.size() + lacing + packet;
}

TEST(FlacOgg, FirstPacketTellsOggFlac)
{
	struct Case {
		const char *name;
		std::string page;
		bool flac;
	} cases[] = {
	    {"Ogg FLAC", first_page(std::string("\x7f" "FLAC\x01\0\0\x01" "fLaC", 13)), true},
	    {"Vorbis", first_page(std::string("\x01vorbis") + std::string(23, '\0')), false},
	    {"a first packet of 4 bytes", first_page("\x7f" "FLA"), false},
	    {"a packet over two lacing values", first_page("\x7f" "FLAC" + std::string(300, 'x')), true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Taken a byte at a time as the reader would: never more than asked.
		std::string taken = c.page.substr(0, 8);
		size_t need;
		while ((need = ogg_flac_need((const unsigned char *)taken.data(), taken.size())) > taken.size()) {
			ASSERT_LE(need, c.page.size());
			taken = c.page.substr(0, need);
		}
		EXPECT_LE(taken.size(), 27 + 2 + 5u);
		EXPECT_EQ(ogg_is_flac((const unsigned char *)taken.data(), taken.size()), c.flac);
		// Cut short anywhere, it is not taken for FLAC.
		for (size_t cut = 0; cut < taken.size(); cut++)
			EXPECT_FALSE(ogg_is_flac((const unsigned char *)taken.data(), cut)) << cut;
	}
}

// recognise() looks at the input's first bytes without taking them, and
// id3_front() takes an ID3v2 tag in front; what the reader then delivers, its
// look-ahead first and then the read function's bytes, read as libFLAC
// reads it through flac_read, must be the stream from its first byte to the
// end of the input.
TEST(FlacRecognise, TakenBytesAndTheRestAreTheWholeStream)
{
	const std::string flac = "fLaC" + std::string("\0\0\0\x22", 4) + std::string(40, 's');
	const std::string id3 = std::string("ID3\x03\0\0\0\0\0\x14", 10) + std::string(20, '\0');
	struct Case {
		const char *name;
		std::string input;
		enum input_kind kind;
		size_t stream_at;
	} cases[] = {
	    {"FLAC", flac, INPUT_FLAC, 0},
	    {"FLAC behind an ID3v2 tag", id3 + flac, INPUT_FLAC, id3.size()},
	    {"Ogg FLAC", first_page(std::string("\x7f" "FLAC\x01\0\0\x01" "fLaC", 13)) + "next page", INPUT_OGG_FLAC, 0},
	    {"Ogg FLAC whose first packet fills 255 lacing values",
	     first_page("\x7f" "FLAC" + std::string(255 * 255 - 6, 'x')), INPUT_OGG_FLAC, 0},
	    {"Ogg Vorbis", first_page(std::string("\x01vorbis") + std::string(23, '\0')), INPUT_OGG, 0},
	    {"Ogg cut short in its page header", std::string("OggS\0\x02\0\0\0\0", 10), INPUT_OGG, 0},
	};
	// libFLAC's reads of one byte, of a few, and of more than the look-ahead holds.
	const size_t read_sizes[] = {1, 5, 4096, 65536};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (size_t read_size : read_sizes) {
			SCOPED_TRACE("reads of " + std::to_string(read_size));
			StringInput input;
			input.bytes = c.input;
			struct reader in = string_reader(input);
			enum input_kind kind = recognise(&in);
			EXPECT_EQ(in.taken, 0u) << "recognise() took bytes";
			std::vector<unsigned char> front;
			if (kind == INPUT_ID3V2) {
				kind = id3_front(&in, &front);
				EXPECT_EQ(front.size(), c.stream_at) << "the tag in front, whole";
			}
			EXPECT_EQ(kind, c.kind);
			if (kind != INPUT_FLAC && kind != INPUT_OGG_FLAC)
				continue;
			EXPECT_EQ(in.taken, c.stream_at);
			struct flac_source source = {};
			source.in = &in;
			std::string served;
			std::vector<FLAC__byte> buffer(read_size);
			FLAC__StreamDecoderReadStatus status;
			do {
				size_t bytes = read_size;
				status = flac_read(NULL, buffer.data(), &bytes, &source);
				ASSERT_LE(bytes, read_size);
				served.append((const char *)buffer.data(), bytes);
			} while (status == FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
			EXPECT_EQ(status, FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM);
			EXPECT_TRUE(flac_eof(NULL, &source));
			EXPECT_EQ(served, c.input.substr(c.stream_at));
		}
	}
	// The longest look at an Ogg page, its header, 255 lacing values and
	// the first packet's first five bytes, fits the reader's look-ahead.
	std::string page = first_page("\x7f" "FLAC" + std::string(255 * 255 - 6, 'x'));
	EXPECT_EQ(ogg_flac_need((const unsigned char *)page.data(), page.size()), 27 + 255 + 5u);
	static_assert(27 + 255 + 5u <= reader_room, "the reader looks ahead at a whole first page header");
}

} // namespace
