// SPDX-License-Identifier: ISC
// bench-bare-decode: the libogg and libvorbis calls that pcmtap makes for one
// logical stream on standard input (sync, stream, the three headers,
// synthesis, taking the decoded frames), with nothing done to the frames:
// no conversion, no output. The baseline of pcmtap in the benchmarks.

#include <cstdio>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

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

	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, 4096);
	ogg_sync_wrote(&oy, (long)fread(buffer, 1, 4096, stdin));
	if (ogg_sync_pageout(&oy, &og) != 1)
		return 1;
	ogg_stream_init(&os, ogg_page_serialno(&og));
	vorbis_info_init(&vi);
	vorbis_comment_init(&vc);
	ogg_stream_pagein(&os, &og);
	if (ogg_stream_packetout(&os, &op) != 1 || vorbis_synthesis_headerin(&vi, &vc, &op) < 0)
		return 1;

	int headers = 0;
	while (headers < 2) {
		while (headers < 2 && ogg_sync_pageout(&oy, &og) == 1) {
			ogg_stream_pagein(&os, &og);
			while (headers < 2 && ogg_stream_packetout(&os, &op) == 1) {
				vorbis_synthesis_headerin(&vi, &vc, &op);
				headers++;
			}
		}
		buffer = ogg_sync_buffer(&oy, 4096);
		size_t bytes = fread(buffer, 1, 4096, stdin);
		if (bytes == 0 && headers < 2)
			return 1;
		ogg_sync_wrote(&oy, (long)bytes);
	}

	vorbis_synthesis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	int eos = 0;
	while (!eos) {
		int result;
		while (!eos && (result = ogg_sync_pageout(&oy, &og)) != 0) {
			if (result < 0)
				continue;
			ogg_stream_pagein(&os, &og);
			while ((result = ogg_stream_packetout(&os, &op)) != 0) {
				if (result < 0)
					continue;
				float **pcm;
				int ready;
				if (vorbis_synthesis(&vb, &op) == 0)
					vorbis_synthesis_blockin(&vd, &vb);
				while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0)
					vorbis_synthesis_read(&vd, ready);
			}
			if (ogg_page_eos(&og))
				eos = 1;
		}
		if (!eos) {
			buffer = ogg_sync_buffer(&oy, 4096);
			size_t bytes = fread(buffer, 1, 4096, stdin);
			ogg_sync_wrote(&oy, (long)bytes);
			if (bytes == 0)
				eos = 1;
		}
	}

	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	ogg_sync_clear(&oy);
	return 0;
}
