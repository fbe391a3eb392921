// SPDX-License-Identifier: ISC
// The comments that the command line gives, and how they meet the input's
// own: a NAME given replaces every comment of that name that the input
// would carry (names compare without case), a cover given replaces the
// input's front covers, and -C carries nothing of the input at all. The
// user's comments come after the input's, in the order given, the cover
// last.
#ifndef PCMPRESS_USERTAGS_H
#define PCMPRESS_USERTAGS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vorbis/codec.h>

#include "tags.h"

struct user_tags {
	std::vector<std::string> comments; // NAME=VALUE, as given
	bool no_tags = false;              // carry nothing of the input's
	std::string picture;               // a METADATA_BLOCK_PICTURE comment, or empty
};

// Whether field name `name` is `upper` (upper case ASCII), in any case.
inline bool usertags_name_is(const std::string &name, const char *upper)
{
	return tags_comment_is((const unsigned char *)(name + "=").data(), name.size() + 1, upper);
}

inline std::string usertags_name(const char *comment)
{
	return std::string(comment, strcspn(comment, "="));
}

// Whether `comment` is a METADATA_BLOCK_PICTURE of a front cover: the
// picture type, the block's first 32 bits, big-endian, is 3. Its first
// eight base64 characters hold them (and two bytes more).
inline bool usertags_front_cover(const char *comment)
{
	static const char name[] = "METADATA_BLOCK_PICTURE=";
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	size_t length = strlen(comment);
	if (!tags_comment_is((const unsigned char *)comment, length, "METADATA_BLOCK_PICTURE") ||
	    length < sizeof name - 1 + 8)
		return false;
	uint64_t bits = 0;
	for (int i = 0; i < 8; i++) {
		const char *digit = strchr(alphabet, comment[sizeof name - 1 + i]);
		if (digit == NULL || *digit == '\0')
			return false;
		bits = bits << 6 | (uint64_t)(digit - alphabet);
	}
	return bits >> 16 == 3;
}

// Whether the input's `comment` is to be left out for the user's.
inline bool usertags_replaced(const char *comment, const struct user_tags *user)
{
	std::string name = usertags_name(comment);
	for (const std::string &given : user->comments) {
		std::string upper = usertags_name(given.c_str());
		for (char &c : upper)
			if (c >= 'a' && c <= 'z')
				c = (char)(c - 'a' + 'A');
		if (usertags_name_is(name, upper.c_str()))
			return true;
	}
	return !user->picture.empty() && usertags_front_cover(comment);
}

// The comments after ENCODER: the input's in `carried` as tags_put has
// them, but those the user's replace (none at all under -C), then the
// user's; the cover is moved, not copied.
inline void usertags_put(struct tags *carried, struct user_tags *user, std::vector<std::string> *comments)
{
	if (!user->no_tags) {
		std::vector<std::string> input;
		tags_put(carried, &input);
		for (std::string &comment : input)
			if (!usertags_replaced(comment.c_str(), user))
				comments->push_back(std::move(comment));
	}
	for (const std::string &comment : user->comments)
		comments->push_back(comment);
	if (!user->picture.empty())
		comments->push_back(std::move(user->picture));
}

// The largest value of the user's comments `upper` (LOOPSTART or
// LOOPLENGTH), each checked to be a whole number when it was read; false,
// with `*value` as it was, where none is given.
inline bool usertags_number(const struct user_tags *user, const char *upper, uint64_t *value)
{
	bool given = false;
	for (const std::string &comment : user->comments) {
		if (!usertags_name_is(usertags_name(comment.c_str()), upper))
			continue;
		uint64_t number = strtoull(comment.c_str() + strlen(upper) + 1, NULL, 10);
		*value = given && *value > number ? *value : number;
		given = true;
	}
	return given;
}

// The loop that the stream will state, as far as it comes from the command
// line: each point the user's where given (the largest of several), else
// the input's (none under -C), else 0. False where the user gives neither
// point.
inline bool usertags_loop(const struct user_tags *user, const struct tags *carried, uint64_t *start,
                          uint64_t *length)
{
	bool looped = carried->looped && !user->no_tags;
	*start = looped ? carried->loop_start : 0;
	*length = looped ? carried->loop_length : 0;
	bool start_given = usertags_number(user, "LOOPSTART", start);
	bool length_given = usertags_number(user, "LOOPLENGTH", length);
	return start_given || length_given;
}

#endif
