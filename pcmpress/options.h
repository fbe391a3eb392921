// SPDX-License-Identifier: ISC
// pcmpress's command line: the encoder's setting, the comments, the cover,
// the serial number, at most one input file, and on a usage error the one
// line that names the problem. Nothing here reads a file: the picture is
// named and loaded later, once the whole line has been read.
#ifndef PCMPRESS_OPTIONS_H
#define PCMPRESS_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "encoder.h"
#include "tags.h"
#include "usertags.h"

// What the command line asks of the run.
struct command_line {
	const char *input = nullptr;   // the file read in place of standard input; nullptr: none
	const char *picture = nullptr; // the cover's file; nullptr: none
	struct encoder_setting setting = {};
	struct user_tags tags;
	bool serial_given = false;
	uint32_t serial = 0;
	bool help = false;
	bool version = false;
};

const char command_line_usage[] =
	"Usage: pcmpress [OPTION]... [FILE]\n"
	"  -q, --quality=QUALITY     VBR quality from -1 to 10, decimals allowed (default 1)\n"
	"  -b, --bitrate=KBPS        average bit rate in kbit/s in place of a quality\n"
	"  -c, --comment=NAME=VALUE  a comment; replaces the input's comments of that NAME\n"
	"  -C, --no-tags             carry none of the input's tags, pictures or loop points\n"
	"      --picture=FILE        front cover from a PNG or JPEG file\n"
	"  -s, --serial=SERIAL       the stream's serial number, 0 to 4294967295\n"
	"  -h, --help                show this help and exit\n"
	"      --version             show the version and exit\n";

// The most kbit/s that -b takes: its bit/s still fit a 32-bit long.
const long command_line_kbps_most = 2000000;

// A whole number in decimal digits only, at most `most`; false for
// anything else, a sign, a blank or an overflow included.
inline bool command_line_whole(const char *text, uint64_t most, uint64_t *value)
{
	uint64_t result = 0;
	if (*text == '\0')
		return false;
	for (const char *digit = text; *digit != '\0'; digit++) {
		if (*digit < '0' || *digit > '9')
			return false;
		unsigned add = (unsigned)(*digit - '0');
		if (result > (most - add) / 10)
			return false;
		result = result * 10 + add;
	}
	*value = result;
	return true;
}

// A quality: an optional '-', digits with at most one '.' among or around
// them, -1 to 10. No exponent, no blank, no "inf".
inline bool command_line_quality(const char *text, double *quality)
{
	const char *at = text[0] == '-' ? text + 1 : text;
	int digits = 0, points = 0;
	for (const char *c = at; *c != '\0'; c++) {
		if (*c >= '0' && *c <= '9')
			digits++;
		else if (*c == '.' && points++ == 0)
			continue;
		else
			return false;
	}
	if (digits == 0)
		return false;
	// The digits and the point are all that strtod sees: the C locale's
	// point, since pcmpress never sets another locale.
	double value = strtod(text, nullptr);
	if (!(value >= -1 && value <= 10))
		return false;
	*quality = value;
	return true;
}

// A long option as the user wrote it, without a value given with '='.
inline std::string command_line_long_name(const char *argument)
{
	return std::string(argument, strcspn(argument, "="));
}

inline bool command_line_refused(void)
{
	fputs("Try 'pcmpress --help'.\n", stderr);
	return false;
}

// An operand: the first names the input ("-" is standard input), a second
// is an error.
inline bool command_line_operand(const char *operand, int *operands, struct command_line *line)
{
	if (++*operands > 1) {
		fputs("Only one input file can be given.\n", stderr);
		return command_line_refused();
	}
	line->input = strcmp(operand, "-") == 0 ? nullptr : operand;
	return true;
}

// A -c comment: NAME=VALUE with NAME a Vorbis field name other than
// ENCODER, VALUE UTF-8, and the loop points whole numbers of frames.
inline bool command_line_comment(const char *comment, struct user_tags *tags)
{
	const char *equals = strchr(comment, '=');
	std::string name = equals != nullptr ? std::string(comment, (size_t)(equals - comment)) : "";
	if (!tags_name_ok(name)) {
		fprintf(stderr, "Invalid comment '%s': give NAME=VALUE, NAME printable ASCII without '='.\n", comment);
		return command_line_refused();
	}
	const char *value = equals + 1;
	if (!tags_utf8((const unsigned char *)value, strlen(value))) {
		fprintf(stderr, "Invalid comment '%s': its value is not UTF-8.\n", comment);
		return command_line_refused();
	}
	uint64_t frames;
	if (usertags_name_is(name, "ENCODER")) {
		fputs("ENCODER cannot be given: pcmpress writes ENCODER=pcmpress itself.\n", stderr);
		return command_line_refused();
	}
	if ((usertags_name_is(name, "LOOPSTART") || usertags_name_is(name, "LOOPLENGTH")) &&
	    !command_line_whole(value, UINT64_MAX, &frames)) {
		fprintf(stderr, "Invalid loop point '%s': give a whole number of sample frames.\n", comment);
		return command_line_refused();
	}
	tags->comments.push_back(comment);
	return true;
}

// Reads the arguments into *line. On a usage error writes its two lines to
// standard error and returns false; what was read so far is then of no use.
inline bool command_line_read(int argc, char **argv, struct command_line *line)
{
	// Not characters: --picture and --version have no short form, and
	// --version=x must still be told from an unknown short option.
	enum { PICTURE_OPTION = 256, VERSION_OPTION };
	static const struct option options[] = {
	    {"quality", required_argument, nullptr, 'q'},
	    {"bitrate", required_argument, nullptr, 'b'},
	    {"comment", required_argument, nullptr, 'c'},
	    {"no-tags", no_argument, nullptr, 'C'},
	    {"picture", required_argument, nullptr, PICTURE_OPTION},
	    {"serial", required_argument, nullptr, 's'},
	    {"help", no_argument, nullptr, 'h'},
	    {"version", no_argument, nullptr, VERSION_OPTION},
	    {nullptr, 0, nullptr, 0},
	};
	int operands = 0;
	int code;
	uint64_t value;

	opterr = 0;
	// '-' returns the operands in place, so that they mix with the options
	// without glibc consulting POSIXLY_CORRECT; ':' tells a missing value
	// from an unknown option.
	while ((code = getopt_long(argc, argv, "-:q:b:c:Cs:h", options, nullptr)) != -1) {
		// The element just passed, where getopt_long has finished with
		// one; within a group of short options it may be another.
		const char *passed = argv[optind - 1];
		switch (code) {
		case 1:
			if (!command_line_operand(optarg, &operands, line))
				return false;
			break;
		case 'q':
			if (!command_line_quality(optarg, &line->setting.quality)) {
				fprintf(stderr, "Invalid quality '%s': give a number from -1 to 10.\n", optarg);
				return command_line_refused();
			}
			line->setting.kind = SETTING_QUALITY;
			break;
		case 'b':
			if (!command_line_whole(optarg, command_line_kbps_most, &value) || value == 0) {
				fprintf(stderr, "Invalid bit rate '%s': give a whole number of kbit/s from 1 to %ld.\n", optarg,
				        command_line_kbps_most);
				return command_line_refused();
			}
			line->setting.kbps = (long)value;
			break;
		case 'c':
			if (!command_line_comment(optarg, &line->tags))
				return false;
			break;
		case 'C':
			line->tags.no_tags = true;
			break;
		case PICTURE_OPTION:
			line->picture = optarg;
			break;
		case 's':
			if (!command_line_whole(optarg, UINT32_MAX, &value)) {
				fprintf(stderr, "Invalid serial number '%s': give a whole number from 0 to 4294967295.\n",
				        optarg);
				return command_line_refused();
			}
			line->serial_given = true;
			line->serial = (uint32_t)value;
			break;
		case 'h':
			line->help = true;
			break;
		case VERSION_OPTION:
			line->version = true;
			break;
		case ':': {
			// A missing value ends its element, so `passed` is it.
			std::string name = strncmp(passed, "--", 2) == 0 ? command_line_long_name(passed)
			                                                : std::string("-") + (char)optopt;
			fprintf(stderr, "Option '%s' needs a value.\n", name.c_str());
			return command_line_refused();
		}
		default:
			// optopt is 0 for an unknown long option, a long option's code
			// for one given a value it does not take, and the character
			// itself for an unknown short option. A long option ends its
			// element, a short one may not.
			if (optopt == 0)
				fprintf(stderr, "Unknown option '%s'.\n", command_line_long_name(passed).c_str());
			else if (optopt == 'C' || optopt == 'h' || optopt == VERSION_OPTION)
				fprintf(stderr, "Option '%s' takes no value.\n", command_line_long_name(passed).c_str());
			else
				fprintf(stderr, "Unknown option '-%c'.\n", optopt);
			return command_line_refused();
		}
	}
	// What follows "--".
	for (; optind < argc; optind++)
		if (!command_line_operand(argv[optind], &operands, line))
			return false;
	if (line->setting.kind == SETTING_QUALITY && line->setting.kbps != 0) {
		fputs("Options -q and -b cannot be given together.\n", stderr);
		return command_line_refused();
	}
	if (line->setting.kbps != 0)
		line->setting.kind = SETTING_BITRATE;
	return true;
}

#endif
