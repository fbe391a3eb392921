// SPDX-License-Identifier: ISC
// pcmtap's library path, in process: the sync layer fed 4,096 bytes at a
// time, per link the stream state and the three headers, the set-up guard
// (a refused vorbis_synthesis_init ends the run), and the synthesis loop
// with the tool's own float-to-16-bit conversion, checked against the
// one-sample-at-a-time rule. Output is dropped.
#include <cstdlib>

#include "fuzz_support.h"
#include "pcmtap/convert.h"

namespace {

int16_t convbuffer[4096];
int16_t scalarbuffer[4096];

// The tool's run over the input; returns where the tool would exit, with
// the records of the current link released (the tool leaves that to exit).
void decode(FILE *in)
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

	ogg_sync_init(&oy);
	for (;;) {
		int eos = 0;
		buffer = ogg_sync_buffer(&oy, 4096);
		bytes = fread(buffer, 1, 4096, in);
		ogg_sync_wrote(&oy, (long)bytes);
		int result = ogg_sync_pageout(&oy, &og);
		fz::note(70, result);
		if (result != 1)
			break;

		ogg_stream_init(&os, ogg_page_serialno(&og));
		vorbis_info_init(&vi);
		vorbis_comment_init(&vc);
		int headers_ok = ogg_stream_pagein(&os, &og) >= 0;
		if (headers_ok) {
			result = ogg_stream_packetout(&os, &op);
			fz::note(71, result);
			headers_ok = result == 1;
		}
		if (headers_ok) {
			result = vorbis_synthesis_headerin(&vi, &vc, &op);
			fz::note(72, result);
			headers_ok = result >= 0;
		}
		int headers = 0;
		while (headers_ok && headers < 2) {
			while (headers_ok && headers < 2) {
				result = ogg_sync_pageout(&oy, &og);
				if (result == 0)
					break;
				if (result < 0)
					continue;
				ogg_stream_pagein(&os, &og);
				while (headers < 2) {
					result = ogg_stream_packetout(&os, &op);
					fz::note(73, result);
					if (result == 0)
						break;
					if (result > 0) {
						result = vorbis_synthesis_headerin(&vi, &vc, &op);
						fz::note(74 + headers, result);
					}
					if (result < 0) {
						headers_ok = 0;
						break;
					}
					headers++;
				}
			}
			if (!headers_ok)
				break;
			buffer = ogg_sync_buffer(&oy, 4096);
			bytes = fread(buffer, 1, 4096, in);
			if (bytes == 0 && headers < 2) {
				headers_ok = 0;
				break;
			}
			ogg_sync_wrote(&oy, (long)bytes);
		}
		if (!headers_ok) {
			ogg_stream_clear(&os);
			vorbis_comment_clear(&vc);
			vorbis_info_clear(&vi);
			break;
		}

		size_t report = strlen(vc.vendor);
		for (char **comment = vc.user_comments; *comment; comment++)
			report += strlen(*comment);
		fz::note(76, (long long)report);
		fz::note(77, vi.channels);
		fz::note(78, vi.rate);

		int convsize = 4096 / vi.channels;
		int refused = vorbis_synthesis_init(&vd, &vi);
		fz::note(79, refused);
		if (refused) {
			ogg_stream_clear(&os);
			vorbis_comment_clear(&vc);
			vorbis_info_clear(&vi);
			break;
		}
		vorbis_block_init(&vd, &vb);

		while (!eos) {
			while (!eos) {
				result = ogg_sync_pageout(&oy, &og);
				fz::note(80, result);
				if (result == 0)
					break;
				if (result < 0)
					continue;
				fz::note(81, ogg_stream_pagein(&os, &og));
				for (;;) {
					result = ogg_stream_packetout(&os, &op);
					fz::note(82, result);
					if (result == 0)
						break;
					if (result < 0)
						continue;
					float **pcm;
					int ready;
					int decoded = vorbis_synthesis(&vb, &op);
					fz::note(83, decoded);
					if (decoded == 0)
						fz::note(84, vorbis_synthesis_blockin(&vd, &vb));
					while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
						fz::note(85, ready);
						int frames = ready < convsize ? ready : convsize;
						int clipped = convert_chunk(pcm, vi.channels, frames, convbuffer);
						fz::note(86, clipped);
						// The tool's vector path must agree with the rule on
						// whatever damaged audio the decoder yields.
						int rule = convert_chunk_scalar(pcm, vi.channels, frames, scalarbuffer);
						if (clipped != rule ||
						    memcmp(convbuffer, scalarbuffer, 2 * (size_t)frames * vi.channels) != 0) {
							fprintf(stderr, "convert_chunk differs from convert_chunk_scalar\n");
							abort();
						}
						vorbis_synthesis_read(&vd, frames);
					}
				}
				if (ogg_page_eos(&og))
					eos = 1;
			}
			if (!eos) {
				buffer = ogg_sync_buffer(&oy, 4096);
				bytes = fread(buffer, 1, 4096, in);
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
	}
	ogg_sync_clear(&oy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// pcmtap only reads: a file and a pipe give it the same bytes.
	FILE *in = fz::open_seekable(data, size);
	if (!in)
		return 0;
	decode(in);
	fclose(in);
	return 0;
}
