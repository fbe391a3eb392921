// SPDX-License-Identifier: ISC
// easytap's command line.
#ifndef EASYTAP_OPTIONS_H
#define EASYTAP_OPTIONS_H

#include <cstdio>
#include <cstring>

#include <getopt.h>

struct Options {
	bool help = false;
	bool version = false;
	bool wav = false;            // a WAV file rather than raw PCM
	const char *file = nullptr;  // the operand; null or "-": standard input
};

// The long forms return their short letter plus this, so that getopt_long's
// optopt tells a long option given a value (--wav=x) from a short one.
enum { LONG_FORM = 256 };

// Reads the command line into *options. False where it has a usage
// problem, said in `problem` (`size` bytes) as one line without its line
// feed.
// getopt_long returns the operands in order ('-' leads the option string),
// so that POSIXLY_CORRECT in the environment changes nothing.
inline bool parse_options(int argc, char **argv, Options *options, char *problem, size_t size)
{
	static const struct option longs[] = {
	    {"wav", no_argument, nullptr, LONG_FORM + 'w'},
	    {"help", no_argument, nullptr, LONG_FORM + 'h'},
	    {"version", no_argument, nullptr, LONG_FORM + 'V'},
	    {nullptr, 0, nullptr, 0},
	};
	int operands = 0;
	int code;

	opterr = 0;
	while ((code = getopt_long(argc, argv, "-wh", longs, nullptr)) != -1) {
		switch (code) {
		case 'w':
		case LONG_FORM + 'w':
			options->wav = true;
			break;
		case 'h':
		case LONG_FORM + 'h':
			options->help = true;
			break;
		case LONG_FORM + 'V':
			options->version = true;
			break;
		case 1:
			if (operands++ > 0)
				return snprintf(problem, size, "Only one input file can be given."), false;
			options->file = optarg;
			break;
		default:
			if (optopt >= LONG_FORM) {
				for (const struct option *o = longs; o->name; o++)
					if (o->val == optopt)
						return snprintf(problem, size, "Option '--%s' takes no value.", o->name), false;
			}
			if (optopt != 0)
				return snprintf(problem, size, "Unknown option '-%c'.", (char)optopt), false;
			// An unknown long option: getopt_long has stepped past it.
			const char *name = argv[optind - 1];
			return snprintf(problem, size, "Unknown option '%.*s'.", (int)strcspn(name, "="), name), false;
		}
	}
	// What follows "--" is left in place.
	for (; optind < argc; optind++) {
		if (operands++ > 0)
			return snprintf(problem, size, "Only one input file can be given."), false;
		options->file = argv[optind];
	}
	return true;
}

#endif
