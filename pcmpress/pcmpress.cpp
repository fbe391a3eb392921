// SPDX-License-Identifier: ISC
// pcmpress: encodes a WAV, Wave64, AIFF, AIFF-C, CAF, AU, 8SVX, IRCAM or
// NIST SPHERE file on standard input or in the file named, in its own rate,
// channel count and sample type, a FLAC or Ogg FLAC stream with its tags
// and pictures, or bare 16-bit stereo 44.1 kHz PCM, into one Ogg Vorbis
// stream (VBR, quality 0.1 unless the command line gives another setting)
// on standard output.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <FLAC/format.h>
#include <ogg/ogg.h>
#include <taglib.h>
#include <vorbis/codec.h>

#include "options.h"
#include "picture.h"
#include "progress.h"
#include "reader.h"
#include "run.h"

static struct reader input;

static size_t read_stdin(void *, unsigned char *into, size_t count, bool *failed)
{
	size_t got = fread(into, 1, count, stdin);
	*failed = ferror(stdin) != 0;
	return got;
}

// Where standard input began: a regular file may be given from any offset.
static off_t stdin_start;

static bool seek_stdin(void *, uint64_t offset)
{
	return offset <= (uint64_t)INT64_MAX - (uint64_t)stdin_start &&
	       fseeko(stdin, stdin_start + (off_t)offset, SEEK_SET) == 0;
}

static void write_page(void *, const ogg_page *page)
{
	fwrite(page->header, 1, page->header_len, stdout);
	fwrite(page->body, 1, page->body_len, stdout);
}

static bool flush_stdout(void *)
{
	return fflush(stdout) == 0 && !ferror(stdout);
}

int main(int argc, char **argv)
{
	// A block of a megabyte or more (a tag chunk, a cover, the comment
	// header) is mapped on its own and given back when freed: glibc would
	// otherwise raise that threshold as such blocks come and go and keep
	// each freed one, and the memory of a run would add up what it held in
	// turn, not what it held at once.
	mallopt(M_MMAP_THRESHOLD, 1 << 20);
	struct command_line line;
	if (!command_line_read(argc, argv, &line))
		return 1;
	if (line.help || line.version) {
		if (line.help)
			fputs(command_line_usage, stdout);
		else
			printf("pcmpress %s\nlibvorbis: %s\nlibFLAC: %s\nTagLib: %d.%d.%d\n", VT_VERSION,
			       vorbis_version_string(), FLAC__VERSION_STRING, TAGLIB_MAJOR_VERSION, TAGLIB_MINOR_VERSION,
			       TAGLIB_PATCH_VERSION);
		return fflush(stdout) != 0 || ferror(stdout) ? 1 : 0;
	}
	// A binary stream is of no use on a terminal, and may upset it.
	if (isatty(STDOUT_FILENO)) {
		fputs("Standard output is a terminal: redirect pcmpress's output to a file or a pipe.\n", stderr);
		return 1;
	}
	if (line.picture != nullptr && !picture_load(line.picture, &line.tags.picture))
		return 1;
	// The file takes standard input's place: a regular file is then what
	// a redirection would have given.
	if (line.input != nullptr && freopen(line.input, "rb", stdin) == NULL) {
		fprintf(stderr, "Cannot open '%s': %s.\n", line.input, strerror(errno));
		return 1;
	}

	// The tags that a regular file holds behind its samples are read ahead
	// of them, going back; a pipe is read strictly forward.
	struct stat status;
	reader_init(&input, read_stdin, NULL);
	if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && (stdin_start = ftello(stdin)) >= 0)
		input.seek = seek_stdin;

	struct run_options options = {};
	if (line.serial_given) {
		options.serial = (int)line.serial;
	} else {
		srand((unsigned)time(NULL));
		options.serial = rand();
	}
	options.setting = line.setting;
	options.user = &line.tags;
	options.input = line.input;
	struct progress progress;
	if (isatty(STDERR_FILENO)) {
		progress_start(&progress);
		options.progress = progress_show;
		options.progress_erase = progress_erase;
		options.progress_data = &progress;
	}
	struct page_sink sink = {write_page, NULL, flush_stdout, NULL};
	struct run_report report;
	pcmpress_run(&input, &sink, &options, &report);

	if (options.progress != NULL)
		progress_erase(&progress);
	if (report.line[0] != '\0')
		fprintf(stderr, "%s\n", report.line);
	if (report.outcome != ENCODABLE)
		return 1;
	for (const std::string &note : report.notes)
		fprintf(stderr, "%s\n", note.c_str());
	fprintf(stderr, "Done.\n");
	return 0;
}
