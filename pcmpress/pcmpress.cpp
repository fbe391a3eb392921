// SPDX-License-Identifier: ISC
// pcmpress: encodes a WAV, Wave64, AIFF, AIFF-C, CAF, AU or 8SVX file on
// standard input, in its own rate, channel count and sample type, a FLAC or
// Ogg FLAC stream with its tags and pictures, or bare 16-bit stereo 44.1 kHz
// PCM, into one Ogg Vorbis stream (VBR, quality 0.1) on standard output.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include <ogg/ogg.h>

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

int main(void)
{
	// The tags that a regular file holds behind its samples are read ahead
	// of them, going back; a pipe is read strictly forward.
	struct stat status;
	reader_init(&input, read_stdin, NULL);
	if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && (stdin_start = ftello(stdin)) >= 0)
		input.seek = seek_stdin;

	srand((unsigned)time(NULL));
	struct run_options options = {rand()};
	struct page_sink sink = {write_page, NULL, flush_stdout, NULL};
	struct run_report report;
	pcmpress_run(&input, &sink, &options, &report);

	if (report.line[0] != '\0')
		fprintf(stderr, "%s\n", report.line);
	if (report.outcome != ENCODABLE)
		return 1;
	for (const std::string &note : report.notes)
		fprintf(stderr, "%s\n", note.c_str());
	fprintf(stderr, "Done.\n");
	return 0;
}
