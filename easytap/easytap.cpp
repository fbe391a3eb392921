// SPDX-License-Identifier: ISC
// easytap: decodes an Ogg Vorbis stream on standard input, chained links
// included, through libvorbisfile into raw interleaved signed 16-bit
// little-endian PCM on standard output. Reports go to standard error.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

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

} // namespace

int main(void)
{
	OggVorbis_File vf;
	int section;

	// Unbuffered, so that every decoded byte handed to fwrite has reached
	// the output if the decoder faults later: one write per ov_read.
	setvbuf(stdout, NULL, _IONBF, 0);
	signal(SIGFPE, arithmetic_fault);

	if (ov_open_callbacks(stdin, &vf, NULL, 0, OV_CALLBACKS_NOCLOSE) < 0) {
		fwrite("Input does not appear to be an Ogg bitstream.\n", 1, 46, stderr);
		exit(1);
	}

	// libvorbis accepts some setup headers that it cannot decode with, and
	// decoding such a link anyway divides by zero. Try each link known now.
	for (int link = 0; link < ov_streams(&vf); link++) {
		vorbis_dsp_state trial;
		int refused = vorbis_synthesis_init(&trial, ov_info(&vf, link));
		vorbis_dsp_clear(&trial);
		if (refused) {
			fprintf(stderr, "Vorbis decoder could not be set up for this bitstream.\n");
			exit(1);
		}
	}

	char **comments = ov_comment(&vf, -1)->user_comments;
	vorbis_info *vi = ov_info(&vf, -1);
	for (; *comments; comments++)
		fprintf(stderr, "%s\n", *comments);
	fprintf(stderr, "\nBitstream is %d channel, %ldHz\n", vi->channels, vi->rate);
	// long long: a long (32 bits on some hosts) wraps past 2^31 samples,
	// which a small file at a low rate can declare.
	fprintf(stderr, "\nDecoded length: %lld samples\n", (long long)ov_pcm_total(&vf, -1));
	fprintf(stderr, "Encoded by: %s\n\n", ov_comment(&vf, -1)->vendor);

	// A hole in the data is skipped silently, but a fault that consumes no
	// input (a failing read of standard input) would repeat for ever.
	int stalled = 0;
	ogg_int64_t lastoffset = -1;
	for (;;) {
		long bytes = ov_read(&vf, pcmout, sizeof pcmout, 0, 2, 1, &section);
		// libvorbisfile ends the stream on a failed read as on the end of
		// the data; only stdin's error indicator tells the two apart.
		if (bytes <= 0 && ferror(stdin)) {
			fprintf(stderr, "Error reading standard input.\n");
			exit(1);
		}
		if (bytes == 0)
			break;
		if (bytes < 0) {
			ogg_int64_t offset = ov_raw_tell(&vf);
			stalled = offset == lastoffset ? stalled + 1 : 0;
			lastoffset = offset;
			if (stalled >= 100) {
				fprintf(stderr, "Decoding makes no progress; giving up.\n");
				exit(1);
			}
			continue;
		}
		stalled = 0;
		fwrite(pcmout, 1, (size_t)bytes, stdout);
	}

	ov_clear(&vf);
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "Error writing standard output.\n");
		exit(1);
	}
	fwrite("Done.\n", 1, 6, stderr);
	return 0;
}
