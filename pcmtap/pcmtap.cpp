// SPDX-License-Identifier: ISC
// pcmtap: decodes an Ogg Vorbis stream on standard input or in a file,
// chained links included, into raw interleaved signed 16-bit little-endian
// PCM, or a WAV file of it, on standard output. Of a link that groups
// several logical streams (video, Skeleton, other codecs), the first Vorbis
// stream is decoded and the others skipped. Reports and diagnostics go to
// standard error.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "convert.h"
#include "group.h"
#include "options.h"
#include "wav.h"

// One chunk of interleaved output; kept off the stack.
int16_t convbuffer[4096];
// Frames per chunk: 4096 / channels once a link's headers are in.
int convsize = 4096;
// Standard output's buffer: one write call per 64 KiB rather than per 4 KiB.
static char outbuffer[65536];

// A read error on standard input must not pass for the end of the input.
static void check_read_error(void)
{
	if (ferror(stdin)) {
		fprintf(stderr, "Error reading standard input.\n");
		exit(1);
	}
}

// Reads up to 4096 bytes of standard input into room the sync layer gives;
// returns the count, short only at the end of the input or on an error.
static size_t read_block(ogg_sync_state *oy)
{
	char *buffer = ogg_sync_buffer(oy, 4096);
	size_t bytes = fread(buffer, 1, 4096, stdin);
	ogg_sync_wrote(oy, (long)bytes);
	return bytes;
}

// Takes the first page of the next link into *og, reading as needed. Bytes
// that form no page are skipped, however many; after a grouped link, so are
// the pages of its other streams, up to a beginning-of-stream page. Returns
// 0 for the normal end: no page follows, and the first read since the last
// page taken returned fewer than 4096 bytes, or no read was needed. After a
// full read there the input holds no Ogg stream: the run ends with status 1.
static int first_page(ogg_sync_state *oy, ogg_page *og, int after_group)
{
	size_t bytes = read_block(oy);
	// -1 from a skipped page up to the next read.
	long first_read = (long)bytes;

	for (;;) {
		int result = ogg_sync_pageout(oy, og);
		if (result > 0 && (!after_group || ogg_page_bos(og)))
			return 1;
		if (result > 0)
			first_read = -1;
		if (result != 0)
			continue;
		if (bytes < 4096) {
			check_read_error();
			if (first_read < 4096)
				return 0;
			fprintf(stderr, "Input does not appear to be an Ogg bitstream.\n");
			exit(1);
		}
		bytes = read_block(oy);
		if (first_read < 0)
			first_read = (long)bytes;
	}
}

// Takes the next page into *og, reading as needed and skipping bytes that
// form no page; returns 0 when the input ends first.
static int next_page(ogg_sync_state *oy, ogg_page *og)
{
	for (;;) {
		int result = ogg_sync_pageout(oy, og);
		if (result > 0)
			return 1;
		if (result == 0 && read_block(oy) == 0) {
			check_read_error();
			return 0;
		}
	}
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

static void write_error(void)
{
	fprintf(stderr, "Error writing standard output.\n");
	exit(1);
}

// Flushes standard output and, for a WAV file in a regular file, writes
// the real sizes into its header where they fit in 32 bits.
static void finish_output(Output *output)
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
static void start_link(Output *output, const vorbis_info *vi, int link)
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

// Converts `frames` frames of the link's decoded channels and writes them,
// in WAV's speaker order for a WAV file.
static void write_chunk(Output *output, float **pcm, int channels, int frames, long sequence)
{
	float *ordered[8];
	if (output->order) {
		for (int c = 0; c < channels; c++)
			ordered[c] = pcm[output->order[c]];
		pcm = ordered;
	}
	if (convert_chunk(pcm, channels, frames, convbuffer))
		fprintf(stderr, "Clipping in frame %ld\n", sequence);
	fwrite(convbuffer, 2 * channels, frames, stdout);
	output->data_bytes += 2ull * channels * frames;
}

// Decodes every link of standard input to the output.
static void decode(Output *output)
{
	ogg_sync_state oy;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	size_t bytes;
	// Whether the link holds other logical streams beside the decoded one.
	int grouped = 0;
	int link = 0;

	ogg_sync_init(&oy);

	while (first_page(&oy, &og, grouped)) {
		link++;
		int eos = 0;
		int serial = ogg_page_serialno(&og);
		grouped = 0;

		ogg_stream_init(&os, serial);
		vorbis_info_init(&vi);
		vorbis_comment_init(&vc);

		// The group's beginning-of-stream pages come first: the first
		// stream among them that starts with a Vorbis header is decoded.
		for (;;) {
			if (ogg_stream_pagein(&os, &og) < 0) {
				fprintf(stderr, "Error reading first page of Ogg bitstream data.\n");
				exit(1);
			}
			if (ogg_stream_packetout(&os, &op) != 1) {
				fprintf(stderr, "Error reading initial header packet.\n");
				exit(1);
			}
			if (vorbis_first_packet(op.packet, op.bytes))
				break;
			// No group goes on after this page: libvorbis refuses the
			// packet below, as it refuses every other codec's.
			if (!ogg_page_bos(&og) || !next_page(&oy, &og) || !ogg_page_bos(&og))
				break;
			grouped = 1;
			serial = ogg_page_serialno(&og);
			ogg_stream_reset_serialno(&os, serial);
		}
		if (vorbis_synthesis_headerin(&vi, &vc, &op) < 0) {
			fprintf(stderr, "This Ogg bitstream does not contain Vorbis audio data.\n");
			exit(1);
		}

		int headers = 0;
		while (headers < 2) {
			while (headers < 2) {
				int result = ogg_sync_pageout(&oy, &og);
				if (result == 0)
					break;
				if (result < 0)
					continue;
				// The stream state refuses other streams' pages; their
				// first pages say that the link is a group.
				if (ogg_page_bos(&og) && ogg_page_serialno(&og) != serial)
					grouped = 1;
				ogg_stream_pagein(&os, &og);
				while (headers < 2) {
					result = ogg_stream_packetout(&os, &op);
					if (result == 0)
						break;
					// A refused comment or setup header leaves the info
					// record half set up: nothing after this could use it.
					if (result < 0 || vorbis_synthesis_headerin(&vi, &vc, &op) < 0) {
						fprintf(stderr, "Corrupt secondary header.  Exiting.\n");
						exit(1);
					}
					headers++;
				}
			}
			bytes = read_block(&oy);
			if (bytes == 0 && headers < 2) {
				check_read_error();
				fprintf(stderr, "End of file before finding all Vorbis headers!\n");
				exit(1);
			}
		}

		for (char **comment = vc.user_comments; *comment; comment++)
			fprintf(stderr, "%s\n", *comment);
		fprintf(stderr, "\nBitstream is %d channel, %ldHz\n", vi.channels, vi.rate);
		fprintf(stderr, "Encoded by: %s\n\n", vc.vendor);

		convsize = 4096 / vi.channels;
		// libvorbis accepts some setup headers that it cannot decode with;
		// synthesis on such a state divides by zero deep in the codec.
		if (vorbis_synthesis_init(&vd, &vi) != 0 || vorbis_block_init(&vd, &vb) != 0) {
			fprintf(stderr, "Vorbis decoder could not be set up for this bitstream.\n");
			exit(1);
		}
		start_link(output, &vi, link);

		while (!eos) {
			while (!eos) {
				int result = ogg_sync_pageout(&oy, &og);
				if (result == 0)
					break;
				if (result < 0) {
					fprintf(stderr, "Corrupt or missing data in bitstream; continuing...\n");
					continue;
				}
				// The group's other streams are no concern of this link;
				// only its own last page ends it.
				if (grouped && ogg_page_serialno(&og) != serial)
					continue;
				ogg_stream_pagein(&os, &og);
				for (;;) {
					result = ogg_stream_packetout(&os, &op);
					if (result == 0)
						break;
					if (result < 0)
						continue;
					float **pcm;
					int ready;
					if (vorbis_synthesis(&vb, &op) == 0)
						vorbis_synthesis_blockin(&vd, &vb);
					while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
						int frames = ready < convsize ? ready : convsize;
						write_chunk(output, pcm, vi.channels, frames, (long)vd.sequence);
						vorbis_synthesis_read(&vd, frames);
					}
				}
				if (ogg_page_eos(&og))
					eos = 1;
			}
			if (!eos) {
				bytes = read_block(&oy);
				if (bytes == 0) {
					check_read_error();
					eos = 1;
				}
			}
		}

		ogg_stream_clear(&os);
		vorbis_block_clear(&vb);
		vorbis_dsp_clear(&vd);
		vorbis_comment_clear(&vc);
		vorbis_info_clear(&vi);
	}

	ogg_sync_clear(&oy);
}

static void usage_error(const char *problem)
{
	fprintf(stderr, "%s\nTry 'pcmtap --help'.\n", problem);
	exit(1);
}

// Puts FILE in the place of standard input, as a redirection would.
static void open_input(const char *file)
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

int main(int argc, char **argv)
{
	Options options;
	char problem[256];
	if (!parse_options(argc, argv, &options, problem, sizeof problem))
		usage_error(problem);
	if (options.help) {
		printf("Usage: pcmtap [OPTION]... [FILE]\n"
		       "  -w, --wav        write a WAV file instead of raw PCM\n"
		       "  -h, --help       show this help and exit\n"
		       "      --version    show the version and exit\n");
	} else if (options.version) {
		printf("pcmtap " VT_VERSION "\nlibvorbis: %s\n", vorbis_version_string());
	}
	if (options.help || options.version) {
		if (fflush(stdout) != 0 || ferror(stdout))
			write_error();
		return 0;
	}
	if (isatty(1)) {
		fprintf(stderr, "Standard output is a terminal: redirect pcmtap's output to a file or a pipe.\n");
		exit(1);
	}
	open_input(options.file);

	Output output;
	output.wav = options.wav;
	setvbuf(stdout, outbuffer, _IOFBF, sizeof outbuffer);
	decode(&output);
	finish_output(&output);
	fprintf(stderr, "Done.\n");
	return 0;
}
