// SPDX-License-Identifier: ISC
// pcmtap: decodes an Ogg Vorbis stream on standard input, chained links
// included, into raw interleaved signed 16-bit little-endian PCM on standard
// output. Reports and diagnostics go to standard error.

#include <cstdio>
#include <cstdlib>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "convert.h"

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

int main(void)
{
	ogg_sync_state oy;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	char *buffer;
	size_t bytes;

	setvbuf(stdout, outbuffer, _IOFBF, sizeof outbuffer);
	ogg_sync_init(&oy);

	for (;;) {
		int eos = 0;

		buffer = ogg_sync_buffer(&oy, 4096);
		bytes = fread(buffer, 1, 4096, stdin);
		ogg_sync_wrote(&oy, (long)bytes);

		if (ogg_sync_pageout(&oy, &og) != 1) {
			if (bytes < 4096) {
				check_read_error();
				break;
			}
			fprintf(stderr, "Input does not appear to be an Ogg bitstream.\n");
			exit(1);
		}

		ogg_stream_init(&os, ogg_page_serialno(&og));
		vorbis_info_init(&vi);
		vorbis_comment_init(&vc);

		if (ogg_stream_pagein(&os, &og) < 0) {
			fprintf(stderr, "Error reading first page of Ogg bitstream data.\n");
			exit(1);
		}
		if (ogg_stream_packetout(&os, &op) != 1) {
			fprintf(stderr, "Error reading initial header packet.\n");
			exit(1);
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
			buffer = ogg_sync_buffer(&oy, 4096);
			bytes = fread(buffer, 1, 4096, stdin);
			if (bytes == 0 && headers < 2) {
				check_read_error();
				fprintf(stderr, "End of file before finding all Vorbis headers!\n");
				exit(1);
			}
			ogg_sync_wrote(&oy, (long)bytes);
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

		while (!eos) {
			while (!eos) {
				int result = ogg_sync_pageout(&oy, &og);
				if (result == 0)
					break;
				if (result < 0) {
					fprintf(stderr, "Corrupt or missing data in bitstream; continuing...\n");
					continue;
				}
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
						if (convert_chunk(pcm, vi.channels, frames, convbuffer))
							fprintf(stderr, "Clipping in frame %ld\n", (long)vd.sequence);
						fwrite(convbuffer, 2 * vi.channels, frames, stdout);
						vorbis_synthesis_read(&vd, frames);
					}
				}
				if (ogg_page_eos(&og))
					eos = 1;
			}
			if (!eos) {
				buffer = ogg_sync_buffer(&oy, 4096);
				bytes = fread(buffer, 1, 4096, stdin);
				ogg_sync_wrote(&oy, (long)bytes);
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
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "Error writing standard output.\n");
		exit(1);
	}
	fprintf(stderr, "Done.\n");
	return 0;
}
