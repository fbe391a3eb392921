// SPDX-License-Identifier: ISC
// pcmtap: decodes an Ogg Vorbis stream on standard input, chained links
// included, into raw interleaved signed 16-bit little-endian PCM on standard
// output. Of a link that groups several logical streams (video, Skeleton,
// other codecs), the first Vorbis stream is decoded and the others skipped.
// Reports and diagnostics go to standard error.

#include <cstdio>
#include <cstdlib>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "convert.h"
#include "group.h"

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
	size_t bytes;
	// Whether the link holds other logical streams beside the decoded one.
	int grouped = 0;

	setvbuf(stdout, outbuffer, _IOFBF, sizeof outbuffer);
	ogg_sync_init(&oy);

	while (first_page(&oy, &og, grouped)) {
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
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "Error writing standard output.\n");
		exit(1);
	}
	fprintf(stderr, "Done.\n");
	return 0;
}
