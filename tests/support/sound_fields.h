// SPDX-License-Identifier: ISC
// The format fields that pcmpress reads from a container, compared field by
// field: an AIFF, AIFF-C, CAF or AU header's as a sound_format (those that a
// compressed coding leaves unread are not compared, nor where the sound
// data ends, which the walk's tests compare on their own); what the WAV
// walk states of its "fmt " chunk, with its outcome; and a "fmt " body as
// wav_format_fields() reads it. For the tests of the field readers and of
// the header walk. Header-only, with GoogleTest's assertions.
#ifndef TESTS_SUPPORT_SOUND_FIELDS_H
#define TESTS_SUPPORT_SOUND_FIELDS_H

#include <gtest/gtest.h>

#include "pcmpress/layout.h"
#include "pcmpress/wav.h"

// The fields of a sound_format that a header states, as a test expects them.
struct sound_fields {
	enum sound_coding coding;
	bool big_endian;
	uint32_t channels;
	uint32_t rate;
	uint32_t bits;
	uint32_t frame_bytes;
};

// None of these containers states a channel mask.
inline void expect_sound(const struct sound_format &got, const struct sound_fields &expected)
{
	EXPECT_EQ(got.coding, expected.coding);
	if (expected.coding == CODING_COMPRESSED)
		return;
	EXPECT_EQ(got.big_endian, expected.big_endian);
	EXPECT_EQ(got.channels, expected.channels);
	EXPECT_EQ(got.rate, expected.rate);
	EXPECT_EQ(got.bits, expected.bits);
	EXPECT_EQ(got.frame_bytes, expected.frame_bytes);
	EXPECT_EQ(got.channel_mask, 0u);
}

// What the walk of a WAV form states: its outcome and, where it is
// ENCODABLE, every field of the sound format that a "fmt " chunk gives (or
// the default that RIFF WAVE without one takes).
struct wav_stated {
	enum outcome outcome;
	enum sound_coding coding;
	bool big_endian;
	uint32_t channels;
	uint32_t rate;
	uint32_t bits;
	uint32_t frame_bytes;
	uint32_t channel_mask;
};

inline void expect_wav_stated(enum outcome outcome, const struct sound_format &got, const struct wav_stated &expected)
{
	EXPECT_EQ(outcome, expected.outcome);
	if (expected.outcome != ENCODABLE)
		return;
	EXPECT_EQ(got.coding, expected.coding);
	EXPECT_EQ(got.big_endian, expected.big_endian);
	EXPECT_EQ(got.channels, expected.channels);
	EXPECT_EQ(got.rate, expected.rate);
	EXPECT_EQ(got.bits, expected.bits);
	EXPECT_EQ(got.frame_bytes, expected.frame_bytes);
	EXPECT_EQ(got.channel_mask, expected.channel_mask);
}

// Every field of a "fmt " body as wav_format_fields() read it.
inline void expect_wav_format(const struct wav_format &got, const struct wav_format &expected)
{
	EXPECT_EQ(got.present, expected.present);
	EXPECT_EQ(got.read, expected.read);
	EXPECT_EQ(got.tag, expected.tag);
	EXPECT_EQ(got.channels, expected.channels);
	EXPECT_EQ(got.rate, expected.rate);
	EXPECT_EQ(got.block_align, expected.block_align);
	EXPECT_EQ(got.bits, expected.bits);
	EXPECT_EQ(got.valid_bits, expected.valid_bits);
	EXPECT_EQ(got.subformat, expected.subformat);
	EXPECT_EQ(got.subformat_guid_ok, expected.subformat_guid_ok);
	EXPECT_EQ(got.subformat_ambisonic, expected.subformat_ambisonic);
	EXPECT_EQ(got.channel_mask, expected.channel_mask);
}

#endif
