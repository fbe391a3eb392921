// SPDX-License-Identifier: ISC
// The format fields that pcmpress reads from an AIFF, AIFF-C, CAF or AU
// header, compared field by field; those that a compressed coding leaves
// unread are not compared. For the tests of the field readers and of the
// header walk. Header-only, with GoogleTest's assertions.
#ifndef TESTS_SUPPORT_SOUND_FIELDS_H
#define TESTS_SUPPORT_SOUND_FIELDS_H

#include <gtest/gtest.h>

#include "pcmpress/containers.h"

inline void expect_sound(const struct sound_format &got, const struct sound_format &expected)
{
	EXPECT_EQ(got.read, expected.read);
	EXPECT_EQ(got.coding, expected.coding);
	if (expected.coding == CODING_COMPRESSED)
		return;
	EXPECT_EQ(got.big_endian, expected.big_endian);
	EXPECT_EQ(got.channels, expected.channels);
	EXPECT_EQ(got.rate, expected.rate);
	EXPECT_EQ(got.bits, expected.bits);
	EXPECT_EQ(got.frame_bytes, expected.frame_bytes);
}

#endif
