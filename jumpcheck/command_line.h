// SPDX-License-Identifier: ISC
// jumpcheck's command line: its options, at most one input file, and on a
// usage error the one line that names the problem.
#ifndef JUMPCHECK_COMMAND_LINE_H
#define JUMPCHECK_COMMAND_LINE_H

#include <cstdio>
#include <cstring>
#include <getopt.h>

// What the command line asks of the run.
struct command_line {
	const char *input = nullptr; // the file read in place of standard input; nullptr: none
	int seeks = 1000;            // per phase
	bool help = false;
	bool version = false;
};

const char command_line_usage[] =
	"Usage: jumpcheck [OPTION]... [FILE]\n"
	"  -n, --seeks=COUNT  seeks per phase (default 1000)\n"
	"  -h, --help         show this help and exit\n"
	"      --version      show the version and exit\n";

// The count of -n: decimal digits only, 1 to 10,000,000. Returns 0 for
// anything else, a sign, a blank or an overflow included.
inline int command_line_seeks(const char *text)
{
	long value = 0;
	if (*text == '\0')
		return 0;
	for (const char *digit = text; *digit != '\0'; digit++) {
		if (*digit < '0' || *digit > '9')
			return 0;
		value = value * 10 + (*digit - '0');
		if (value > 10000000)
			return 0;
	}
	return (int)value;
}

// How many characters of a long option as the user wrote it name it: all
// but a value given with '='.
inline int command_line_name_length(const char *argument)
{
	return (int)strcspn(argument, "=");
}

inline bool command_line_refused(void)
{
	fputs("Try 'jumpcheck --help'.\n", stderr);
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

// Reads the arguments into *line. On a usage error writes its two lines to
// standard error and returns false; what was read so far is then of no use.
inline bool command_line_read(int argc, char **argv, struct command_line *line)
{
	// Not a character: -V is no option, --version=x must still be told
	// from an unknown short option.
	enum { VERSION_OPTION = 256 };
	static const struct option options[] = {
	    {"seeks", required_argument, nullptr, 'n'},
	    {"help", no_argument, nullptr, 'h'},
	    {"version", no_argument, nullptr, VERSION_OPTION},
	    {nullptr, 0, nullptr, 0},
	};
	int operands = 0;
	int code;

	opterr = 0;
	// '-' returns the operands in place, so that they mix with the options
	// without glibc consulting POSIXLY_CORRECT; ':' tells a missing value
	// from an unknown option.
	while ((code = getopt_long(argc, argv, "-:n:h", options, nullptr)) != -1) {
		// The element just passed, where getopt_long has finished with
		// one; within a group of short options it may be another.
		const char *passed = argv[optind - 1];
		switch (code) {
		case 1:
			if (!command_line_operand(optarg, &operands, line))
				return false;
			break;
		case 'n':
			line->seeks = command_line_seeks(optarg);
			if (line->seeks == 0) {
				fprintf(stderr, "Invalid seek count '%s': give a whole number from 1 to 10000000.\n",
				        optarg);
				return command_line_refused();
			}
			break;
		case 'h':
			line->help = true;
			break;
		case VERSION_OPTION:
			line->version = true;
			break;
		case ':': {
			// A missing value ends its element, so `passed` is it.
			const char short_name[3] = {'-', (char)optopt, '\0'};
			bool long_form = strncmp(passed, "--", 2) == 0;
			fprintf(stderr, "Option '%.*s' needs a value.\n", long_form ? command_line_name_length(passed) : 2,
			        long_form ? passed : short_name);
			return command_line_refused();
		}
		default:
			// optopt is 0 for an unknown long option, a long option's code
			// for one given a value it does not take, and the character
			// itself for an unknown short option. A long option ends its
			// element, a short one may not.
			if (optopt == 0)
				fprintf(stderr, "Unknown option '%.*s'.\n", command_line_name_length(passed), passed);
			else if (optopt == 'h' || optopt == VERSION_OPTION)
				fprintf(stderr, "Option '%.*s' takes no value.\n", command_line_name_length(passed), passed);
			else
				fprintf(stderr, "Unknown option '-%c'.\n", optopt);
			return command_line_refused();
		}
	}
	// What follows "--".
	for (; optind < argc; optind++)
		if (!command_line_operand(argv[optind], &operands, line))
			return false;
	return true;
}

#endif
