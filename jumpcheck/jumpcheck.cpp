// SPDX-License-Identifier: ISC
// jumpcheck: a self-test of libvorbisfile's seeking. Decodes a seekable,
// all-stereo Ogg Vorbis file (standard input, or the file named) into memory,
// then makes 1000 random seeks (or as many as -n says) in each of five modes
// and checks the reported position and the data decoded there against the
// copy. The report goes to standard error; standard output carries only the
// help and the version.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include "command_line.h"

// The decoded copy of the input. It is never freed and lives until the
// process ends; held here, it stays reachable after main returns, which leak
// checkers take for what it is. Outside the anonymous namespace: a variable
// of internal linkage that only main writes may be kept in main's frame
// instead (clang does), and the copy would then look lost.
signed char *refcopy;

namespace {

// How long one seek with its checks, or one read while loading, may take
// (library_fault names it in words).
const unsigned callbound = 10;

// Where the run stands, for library_fault: formatted before each library call
// that may fault or never return, since the handler may only write it out.
char faultnote[160] = " while opening the input\n";
int faultnotelen = sizeof " while opening the input\n" - 1;

// A fault inside libvorbisfile is what this test exists to find: report it
// with the call that was running and end with status 1. Only write and
// _exit are safe here.
void library_fault(int signo)
{
	static const char prefix[] = "libvorbisfile fault: ";
	const char *what = "fatal signal";
	switch (signo) {
	case SIGFPE: what = "arithmetic exception (SIGFPE)"; break;
	case SIGSEGV: what = "invalid memory access (SIGSEGV)"; break;
	case SIGBUS: what = "bus error (SIGBUS)"; break;
	case SIGILL: what = "illegal instruction (SIGILL)"; break;
	case SIGALRM: what = "no return within 10 seconds"; break;
	}
	size_t whatlen = 0;
	while (what[whatlen] != '\0')
		whatlen++;
	// Nothing more can be done if standard error takes less.
	ssize_t written = write(2, prefix, sizeof prefix - 1);
	written = write(2, what, whatlen);
	written = write(2, faultnote, (size_t)faultnotelen);
	(void)written;
	_exit(1);
}

// Notes the phase, iteration and target of the calls about to be made and
// starts their time bound; alarm(0) ends it.
void watch(const char *phase, int iteration, ogg_int64_t target)
{
	int length = snprintf(faultnote, sizeof faultnote, " in phase %s, iteration %d, target %ld\n",
	                      phase, iteration, (long)target);
	faultnotelen = length < (int)sizeof faultnote ? length : (int)sizeof faultnote - 1;
	alarm(callbound);
}

void watch(const char *phase, int iteration, double target)
{
	int length = snprintf(faultnote, sizeof faultnote, " in phase %s, iteration %d, target %f\n",
	                      phase, iteration, target);
	faultnotelen = length < (int)sizeof faultnote ? length : (int)sizeof faultnote - 1;
	alarm(callbound);
}

// Writes one dump file of `count` bytes, one signed value a line. Reports on
// standard error when the file cannot be written; the caller fails anyway.
void dump(const char *name, const signed char *bytes, long count)
{
	FILE *file = fopen(name, "w");
	if (file == NULL) {
		fprintf(stderr, "Could not create dump file %s.\n", name);
		return;
	}
	for (long i = 0; i < count; i++)
		fprintf(file, "%d\n", bytes[i]);
	if (fclose(file) != 0)
		fprintf(stderr, "Could not write dump file %s.\n", name);
}

// Checks the position reported after a seek against the request (-1 or -1.0
// where none was made) and against the length of the copy, then decodes one
// read there and compares it with the copy. Returns only if all checks pass;
// otherwise prints the failure and exits with status 1.
void _verify(OggVorbis_File *vf, ogg_int64_t rawpos, ogg_int64_t pcmpos, double timepos,
             ogg_int64_t framecount, const signed char *refcopy)
{
	signed char checkbuffer[4096];
	int section;

	if (rawpos != -1) {
		ogg_int64_t rawtell = ov_raw_tell(vf);
		if (rawtell < rawpos) {
			fprintf(stderr, "raw position out of tolerance: requested %ld, got %ld\n",
			        (long)rawpos, (long)rawtell);
			exit(1);
		}
	}
	if (pcmpos != -1) {
		ogg_int64_t pcmtell = ov_pcm_tell(vf);
		if (pcmtell > pcmpos) {
			fprintf(stderr, "pcm position out of tolerance: requested %ld, got %ld\n",
			        (long)pcmpos, (long)pcmtell);
			exit(1);
		}
	}
	if (timepos != -1.0) {
		double timetell = ov_time_tell(vf);
		if (timetell > timepos) {
			fprintf(stderr, "time position out of tolerance: requested %f, got %f\n",
			        timepos, timetell);
			exit(1);
		}
	}
	ogg_int64_t position = ov_pcm_tell(vf);
	if (position < 0 || position > framecount) {
		fprintf(stderr, "pcm position out of bounds: got %ld\n", (long)position);
		exit(1);
	}

	long bytes = ov_read(vf, (char *)checkbuffer, sizeof checkbuffer, 1, 1, 1, &section);
	if (bytes <= 0)
		return;

	// Bytes past the end of the copy have nothing to be compared with.
	const signed char *reference = refcopy + 2 * position;
	ogg_int64_t available = 2 * framecount - 2 * position;
	long compared = bytes < available ? bytes : (long)available;
	if (memcmp(checkbuffer, reference, (size_t)compared) != 0) {
		fprintf(stderr, "data position after seek doesn't match pcm position\n");
		dump("a.m", checkbuffer, bytes);
		dump("b.m", reference, compared);
		exit(1);
	}
}

} // namespace

int main(int argc, char **argv)
{
	OggVorbis_File vf;
	int section;
	struct command_line line;

	if (!command_line_read(argc, argv, &line))
		return 1;
	if (line.help || line.version) {
		if (line.help)
			fputs(command_line_usage, stdout);
		else
			printf("jumpcheck %s\nlibvorbis: %s\n", VT_VERSION, vorbis_version_string());
		return fflush(stdout) != 0 || ferror(stdout) ? 1 : 0;
	}
	// The file takes standard input's place: a regular file is then what
	// a redirection would have given.
	if (line.input != nullptr && freopen(line.input, "rb", stdin) == NULL) {
		fprintf(stderr, "Cannot open '%s': %s.\n", line.input, strerror(errno));
		return 1;
	}

	signal(SIGFPE, library_fault);
	signal(SIGSEGV, library_fault);
	signal(SIGBUS, library_fault);
	signal(SIGILL, library_fault);
	signal(SIGALRM, library_fault);

	alarm(callbound);
	if (ov_open_callbacks(stdin, &vf, NULL, -1, OV_CALLBACKS_NOCLOSE) < 0) {
		fprintf(stderr, "Could not open input as an OggVorbis file.\n\n");
		exit(1);
	}
	alarm(0);
	if (ov_seekable(&vf) == 0) {
		fprintf(stderr, "Standard input was not seekable.\n");
		ov_clear(&vf);
		return 0;
	}
	for (int link = 0; link < vf.links; link++) {
		if (ov_info(&vf, link)->channels != 2) {
			fprintf(stderr, "Sorry; right now jumpcheck can only use Vorbis files\n"
			                "that are entirely stereo.\n\n");
			exit(1);
		}
	}
	// libvorbis accepts some setup headers that it cannot decode with, and
	// decoding such a link anyway divides by zero. Try each link first.
	for (int link = 0; link < vf.links; link++) {
		vorbis_dsp_state trial;
		int refused = vorbis_synthesis_init(&trial, ov_info(&vf, link));
		vorbis_dsp_clear(&trial);
		if (refused) {
			fprintf(stderr, "Vorbis decoder could not be set up for this bitstream.\n");
			exit(1);
		}
	}

	ogg_int64_t framecount = ov_pcm_total(&vf, -1);
	double duration = ov_time_total(&vf, -1);

	// Two bytes a frame: 8-bit samples, two channels.
	if (framecount < 0 || (uint64_t)framecount > SIZE_MAX / 2) {
		fprintf(stderr, "Input is too long to be held in memory.\n");
		exit(1);
	}
	refcopy = (signed char *)malloc(2 * (size_t)framecount + 1);
	if (refcopy == NULL) {
		fprintf(stderr, "Out of memory for the decoded copy of the input.\n");
		exit(1);
	}

	// A decoder that fails again and again without consuming input would
	// keep this loop reading for ever.
	ogg_int64_t loaded = 0;
	ogg_int64_t lastoffset = -1;
	int stalled = 0;
	for (int reads = 0; loaded < 2 * framecount; reads++) {
		ogg_int64_t missing = 2 * framecount - loaded;
		int request = missing < INT_MAX ? (int)missing : INT_MAX - 1;
		watch("loading", reads, loaded);
		long bytes = ov_read(&vf, (char *)refcopy + loaded, request, 1, 1, 1, &section);
		alarm(0);
		if (bytes < 0) {
			ogg_int64_t offset = ov_raw_tell(&vf);
			stalled = offset == lastoffset ? stalled + 1 : 0;
			lastoffset = offset;
			if (stalled >= 100) {
				fprintf(stderr, "\nDecoder keeps failing while loading; giving up.\n");
				exit(1);
			}
			continue;
		}
		stalled = 0;
		if (bytes == 0)
			framecount = loaded / 2;
		else
			loaded += bytes;
		fprintf(stderr, "\rloading.... [%ld left]              ",
		        (long)(2 * framecount - loaded));
	}

	fprintf(stderr, "\rtesting raw seeking to random places in %ld bytes....\n", (long)vf.end);
	for (int k = 0; k < line.seeks; k++) {
		ogg_int64_t target = (ogg_int64_t)(rand() / 2147483647.0 * (double)vf.end);
		fprintf(stderr, "\r\t%d [raw position %ld]...     ", k, (long)target);
		watch("raw", k, target);
		int result = ov_raw_seek(&vf, target);
		if (result < 0) {
			fprintf(stderr, "seek failed: %d\n", result);
			exit(1);
		}
		_verify(&vf, target, -1, -1.0, framecount, refcopy);
		alarm(0);
	}
	fputc('\r', stderr);

	fprintf(stderr, "testing pcm page seeking to random places in %ld samples....\n", (long)framecount);
	for (int k = 0; k < line.seeks; k++) {
		ogg_int64_t target = (ogg_int64_t)(rand() / 2147483647.0 * (double)framecount);
		fprintf(stderr, "\r\t%d [pcm position %ld]...     ", k, (long)target);
		watch("pcm page", k, target);
		int result = ov_pcm_seek_page(&vf, target);
		if (result < 0) {
			fprintf(stderr, "seek failed: %d\n", result);
			exit(1);
		}
		_verify(&vf, -1, target, -1.0, framecount, refcopy);
		alarm(0);
	}
	fputc('\r', stderr);

	fprintf(stderr, "testing pcm exact seeking to random places in %ld samples....\n", (long)framecount);
	for (int k = 0; k < line.seeks; k++) {
		ogg_int64_t target = (ogg_int64_t)(rand() / 2147483647.0 * (double)framecount);
		fprintf(stderr, "\r\t%d [pcm position %ld]...     ", k, (long)target);
		watch("pcm exact", k, target);
		int result = ov_pcm_seek(&vf, target);
		if (result < 0) {
			fprintf(stderr, "seek failed: %d\n", result);
			exit(1);
		}
		ogg_int64_t position = ov_pcm_tell(&vf);
		if (position != target) {
			fprintf(stderr, "Declared position didn't perfectly match request: %ld != %ld\n",
			        (long)target, (long)position);
			exit(1);
		}
		_verify(&vf, -1, target, -1.0, framecount, refcopy);
		alarm(0);
	}
	fputc('\r', stderr);

	fprintf(stderr, "testing time page seeking to random places in %f seconds....\n", duration);
	for (int k = 0; k < line.seeks; k++) {
		double target = rand() / 2147483647.0 * duration;
		fprintf(stderr, "\r\t%d [time position %f]...     ", k, target);
		watch("time page", k, target);
		int result = ov_time_seek_page(&vf, target);
		if (result < 0) {
			fprintf(stderr, "seek failed: %d\n", result);
			exit(1);
		}
		_verify(&vf, -1, -1, target, framecount, refcopy);
		alarm(0);
	}
	fputc('\r', stderr);

	fprintf(stderr, "testing time exact seeking to random places in %f seconds....\n", duration);
	for (int k = 0; k < line.seeks; k++) {
		double target = rand() / 2147483647.0 * duration;
		fprintf(stderr, "\r\t%d [time position %f]...     ", k, target);
		watch("time exact", k, target);
		int result = ov_time_seek(&vf, target);
		if (result < 0) {
			fprintf(stderr, "seek failed: %d\n", result);
			exit(1);
		}
		double position = ov_time_tell(&vf);
		if (position < target - 1.0 || position > target + 1.0) {
			fprintf(stderr, "Declared position didn't perfectly match request: %f != %f\n",
			        target, position);
			exit(1);
		}
		_verify(&vf, -1, -1, target, framecount, refcopy);
		alarm(0);
	}

	fprintf(stderr, "\r                                           \nOK.\n\n");
	ov_clear(&vf);
	return 0;
}
