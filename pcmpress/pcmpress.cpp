// SPDX-License-Identifier: ISC
// pcmpress: encodes a WAV, Wave64, AIFF, AIFF-C, CAF or AU file on standard
// input, in its own rate, channel count and sample type, a FLAC or Ogg FLAC
// stream with its tags and pictures, or bare 16-bit stereo 44.1 kHz PCM,
// into one Ogg Vorbis stream (VBR, quality 0.1) on standard output.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "encoder.h"
#include "failure.h"
#include "layout.h"
#include "reader.h"
#include "recognise.h"
#include "source.h"

static struct reader input;
static struct source source;

[[noreturn]] static void fail(const char *line)
{
	fprintf(stderr, "%s\n", line);
	exit(1);
}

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

int main(void)
{
	struct encoder encoder = {};
	vorbis_comment comments;
	char line[160];

	// The tags that a regular file holds behind its samples are read ahead
	// of them, going back; a pipe is read strictly forward.
	struct stat status;
	reader_init(&input, read_stdin, NULL);
	if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && (stdin_start = ftello(stdin)) >= 0)
		input.seek = seek_stdin;
	enum input_kind kind = source_recognise(&source, &input);
	if (input_refused(kind) != NULL)
		fail(input_refused(kind));

	vorbis_comment_init(&comments);
	vorbis_comment_add_tag(&comments, "ENCODER", "pcmpress");
	enum failure failure = source_open(&source, kind, &input, &comments);
	if (failure != FAILED_NOTHING)
		fail(failure_text(failure));
	if (source.refusal != ENCODABLE)
		fail(refusal_text(line, sizeof line, source.refusal, input_name(kind), source.stated_mask,
		                  source.stated_channels));

	encoder.page = write_page;
	srand((unsigned)time(NULL));
	if (!encoder_start(&encoder, &source.layout, &comments, rand()))
		fail(failure_text(FAILED_ENCODER));
	while (source_put(&source, &encoder))
		encoder_pages(&encoder);
	if (input.failed)
		fail(failure_text(FAILED_READ));
	encoder_finish(&encoder);
	bool lost = source_close(&source);
	encoder_clear(&encoder);
	vorbis_comment_clear(&comments);

	if (fflush(stdout) != 0 || ferror(stdout))
		fail(failure_text(FAILED_WRITE));
	if (lost)
		exit(1);
	fprintf(stderr, "Done.\n");
	return 0;
}
