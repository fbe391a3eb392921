// SPDX-License-Identifier: ISC
// easytap: decodes an Ogg Vorbis stream on standard input or in a file,
// chained links included, through libvorbisfile into raw interleaved signed
// 16-bit little-endian PCM, or a WAV file of it, on standard output.
// Reports go to standard error.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include "options.h"
#include "wav.h"

// Each ov_read lands here; its size is also the length asked of ov_read.
char pcmout[4096];

namespace {

// libvorbis divides by zero on some damaged links that it cannot refuse in
// advance (a link that first shows up inside ov_read on a pipe). The decoded
// bytes written so far stand; only write and _exit are safe here.
void arithmetic_fault(int)
{
	static const char message[] = "Vorbis decoder failed on a damaged bitstream.\n";
	// Nothing more can be done if standard error takes less.
	ssize_t written = write(2, message, sizeof message - 1);
	(void)written;
	_exit(1);
}

// Where the decoded samples go: raw, or into one WAV file whose format
// the first link sets.
struct Output {
	bool wav = false;
	bool started = false;        // the WAV header is out
	long rate = 0;               // the WAV file's
	int channels = 0;
	const int *order = nullptr;  // WAV channel -> Vorbis channel, or null
	bool seekable = false;       // a regular file whose header can be rewritten
	off_t header_at = 0;
	size_t header_length = 0;
	unsigned long long data_bytes = 0;
};

void write_error()
{
	fprintf(stderr, "Error writing standard output.\n");
	exit(1);
}

// Flushes standard output and, for a WAV file in a regular file, writes
// the real sizes into its header where they fit in 32 bits.
void finish_output(Output *output)
{
	if (fflush(stdout) != 0 || ferror(stdout))
		write_error();
	if (!output->started || !output->seekable)
		return;
	unsigned long long riff_size = output->header_length - 8 + output->data_bytes;
	unsigned char field[4];
	if (riff_size <= WAV_SIZE_UNKNOWN) {
		put_le(field, (uint32_t)riff_size, 4);
		if (pwrite(1, field, 4, output->header_at + 4) != 4)
			write_error();
	}
	if (output->data_bytes <= WAV_SIZE_UNKNOWN) {
		put_le(field, (uint32_t)output->data_bytes, 4);
		if (pwrite(1, field, 4, output->header_at + (off_t)output->header_length - 4) != 4)
			write_error();
	}
}

// Opens the WAV file on the first link; a later link must match its
// format, or the run ends with what was written closed as a WAV file.
void start_link(Output *output, const vorbis_info *vi, int link)
{
	if (!output->wav)
		return;
	if (output->started) {
		if (vi->rate == output->rate && vi->channels == output->channels)
			return;
		finish_output(output);
		fprintf(stderr, "Link %d has %ld Hz and %d channel%s; the WAV file holds %ld Hz and %d channel%s.\n",
		        link, vi->rate, vi->channels, vi->channels == 1 ? "" : "s", output->rate,
		        output->channels, output->channels == 1 ? "" : "s");
		exit(1);
	}
	// The sizes stay unknown unless the end can come back to them: a pipe,
	// a file opened for appending, or a run cut short.
	struct stat info;
	output->header_at = ftello(stdout);
	output->seekable = fstat(1, &info) == 0 && S_ISREG(info.st_mode) &&
	                   !(fcntl(1, F_GETFL) & O_APPEND) && output->header_at >= 0;
	output->started = true;
	output->rate = vi->rate;
	output->channels = vi->channels;
	output->order = wav_order(vi->channels);
	unsigned char header[WAV_HEADER_MAX];
	output->header_length = wav_header(header, vi->rate, vi->channels, WAV_SIZE_UNKNOWN, WAV_SIZE_UNKNOWN);
	fwrite(header, 1, output->header_length, stdout);
}

// Writes `bytes` of whole decoded frames, in WAV's speaker order for a WAV
// file.
void write_frames(Output *output, char *frames, long bytes)
{
	if (output->order) {
		long frame_size = 2L * output->channels;
		char vorbis[16];
		for (char *frame = frames; frame < frames + bytes; frame += frame_size) {
			memcpy(vorbis, frame, (size_t)frame_size);
			for (int c = 0; c < output->channels; c++)
				memcpy(frame + 2 * c, vorbis + 2 * output->order[c], 2);
		}
	}
	fwrite(frames, 1, (size_t)bytes, stdout);
	output->data_bytes += (unsigned long long)bytes;
}

void usage_error(const char *problem)
{
	fprintf(stderr, "%s\nTry 'easytap --help'.\n", problem);
	exit(1);
}

// Puts FILE in the place of standard input, as a redirection would.
void open_input(const char *file)
{
	if (!file || strcmp(file, "-") == 0)
		return;
	int fd = open(file, O_RDONLY);
	if (fd < 0) {
		fprintf(stderr, "Cannot open '%s': %s.\n", file, strerror(errno));
		exit(1);
	}
	if (fd != 0) {
		dup2(fd, 0);
		close(fd);
	}
}

// Opens the stream on standard input and writes the report of its first
// link, after trying a decoder on every link known now.
void open_stream(OggVorbis_File *vf)
{
	if (ov_open_callbacks(stdin, vf, NULL, 0, OV_CALLBACKS_NOCLOSE) < 0) {
		fwrite("Input does not appear to be an Ogg bitstream.\n", 1, 46, stderr);
		exit(1);
	}

	// libvorbis accepts some setup headers that it cannot decode with, and
	// decoding such a link anyway divides by zero. Try each link known now.
	for (int link = 0; link < ov_streams(vf); link++) {
		vorbis_dsp_state trial;
		int refused = vorbis_synthesis_init(&trial, ov_info(vf, link));
		vorbis_dsp_clear(&trial);
		if (refused) {
			fprintf(stderr, "Vorbis decoder could not be set up for this bitstream.\n");
			exit(1);
		}
	}

	char **comments = ov_comment(vf, -1)->user_comments;
	vorbis_info *vi = ov_info(vf, -1);
	for (; *comments; comments++)
		fprintf(stderr, "%s\n", *comments);
	fprintf(stderr, "\nBitstream is %d channel, %ldHz\n", vi->channels, vi->rate);
	// long long: a long (32 bits on some hosts) wraps past 2^31 samples,
	// which a small file at a low rate can declare.
	fprintf(stderr, "\nDecoded length: %lld samples\n", (long long)ov_pcm_total(vf, -1));
	fprintf(stderr, "Encoded by: %s\n\n", ov_comment(vf, -1)->vendor);
}

// Decodes the stream to the output, link after link.
void decode(OggVorbis_File *vf, Output *output)
{
	int section;
	int last_section = -1;
	int link = 0;
	// A hole in the data is skipped silently, but a fault that consumes no
	// input (a failing read of standard input) would repeat for ever.
	int stalled = 0;
	ogg_int64_t lastoffset = -1;
	for (;;) {
		long bytes = ov_read(vf, pcmout, sizeof pcmout, 0, 2, 1, &section);
		// libvorbisfile ends the stream on a failed read as on the end of
		// the data; only stdin's error indicator tells the two apart.
		if (bytes <= 0 && ferror(stdin)) {
			fprintf(stderr, "Error reading standard input.\n");
			exit(1);
		}
		if (bytes == 0)
			break;
		if (bytes < 0) {
			ogg_int64_t offset = ov_raw_tell(vf);
			stalled = offset == lastoffset ? stalled + 1 : 0;
			lastoffset = offset;
			if (stalled >= 100) {
				fprintf(stderr, "Decoding makes no progress; giving up.\n");
				exit(1);
			}
			continue;
		}
		stalled = 0;
		// The first link's format is the WAV file's already.
		if (section != last_section) {
			last_section = section;
			start_link(output, ov_info(vf, -1), ++link);
		}
		write_frames(output, pcmout, bytes);
	}
}

} // namespace

int main(int argc, char **argv)
{
	Options options;
	char problem[256];
	if (!parse_options(argc, argv, &options, problem, sizeof problem))
		usage_error(problem);
	if (options.help) {
		printf("Usage: easytap [OPTION]... [FILE]\n"
		       "  -w, --wav        write a WAV file instead of raw PCM\n"
		       "  -h, --help       show this help and exit\n"
		       "      --version    show the version and exit\n");
	} else if (options.version) {
		printf("easytap " VT_VERSION "\nlibvorbis: %s\n", vorbis_version_string());
	}
	if (options.help || options.version) {
		if (fflush(stdout) != 0 || ferror(stdout))
			write_error();
		return 0;
	}
	if (isatty(1)) {
		fprintf(stderr, "Standard output is a terminal: redirect easytap's output to a file or a pipe.\n");
		exit(1);
	}
	open_input(options.file);

	OggVorbis_File vf;
	Output output;
	output.wav = options.wav;
	// Unbuffered, so that every decoded byte handed to fwrite has reached
	// the output if the decoder faults later: one write per ov_read.
	setvbuf(stdout, NULL, _IONBF, 0);
	signal(SIGFPE, arithmetic_fault);
	open_stream(&vf);
	start_link(&output, ov_info(&vf, -1), 1);
	decode(&vf, &output);
	ov_clear(&vf);
	finish_output(&output);
	fwrite("Done.\n", 1, 6, stderr);
	return 0;
}
