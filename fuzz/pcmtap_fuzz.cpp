// SPDX-License-Identifier: ISC
// pcmtap's library path, in process: the sync layer fed 4,096 bytes at a
// time, per link the search for its first page (bytes that form no page
// skipped, and after a grouped link the pages of its other streams), the
// choice of the group's first Vorbis stream, the stream state and the three
// headers, the set-up guard (a refused vorbis_synthesis_init ends the run),
// and the synthesis loop, which skips the group's other streams, with the
// tool's own float-to-16-bit conversion, checked against the
// one-sample-at-a-time rule. Output is dropped.
#include <cstdlib>

#include "fuzz_support.h"
#include "pcmtap/convert.h"
#include "pcmtap/group.h"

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
	int grouped = 0;
	for (;;) {
		int eos = 0;
		// The link's first page: bytes that form no page skipped, and
		// after a grouped link the pages of its other streams.
		buffer = ogg_sync_buffer(&oy, 4096);
		bytes = fread(buffer, 1, 4096, in);
		ogg_sync_wrote(&oy, (long)bytes);
		int result;
		for (;;) {
			result = ogg_sync_pageout(&oy, &og);
			fz::note(70, result);
			if (result > 0 && (!grouped || ogg_page_bos(&og)))
				break;
			if (result != 0)
				continue;
			if (bytes < 4096)
				break;
			buffer = ogg_sync_buffer(&oy, 4096);
			bytes = fread(buffer, 1, 4096, in);
			ogg_sync_wrote(&oy, (long)bytes);
		}
		if (result != 1)
			break;

		int serial = ogg_page_serialno(&og);
		grouped = 0;
		ogg_stream_init(&os, serial);
		vorbis_info_init(&vi);
		vorbis_comment_init(&vc);
		int headers_ok = 1;
		// The group's first stream whose first packet is a Vorbis header.
		for (;;) {
			headers_ok = ogg_stream_pagein(&os, &og) >= 0;
			if (headers_ok) {
				result = ogg_stream_packetout(&os, &op);
				fz::note(71, result);
				headers_ok = result == 1;
			}
			if (!headers_ok || vorbis_first_packet(op.packet, op.bytes) || !ogg_page_bos(&og))
				break;
			do {
				result = ogg_sync_pageout(&oy, &og);
				if (result == 0) {
					buffer = ogg_sync_buffer(&oy, 4096);
					bytes = fread(buffer, 1, 4096, in);
					ogg_sync_wrote(&oy, (long)bytes);
					if (bytes == 0)
						break;
				}
			} while (result != 1);
			fz::note(87, result == 1 ? 1 + ogg_page_bos(&og) : 0);
			if (result != 1 || !ogg_page_bos(&og))
				break;
			grouped = 1;
			serial = ogg_page_serialno(&og);
			ogg_stream_reset_serialno(&os, serial);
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
				if (ogg_page_bos(&og) && ogg_page_serialno(&og) != serial)
					grouped = 1;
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
				if (grouped && ogg_page_serialno(&og) != serial) {
					fz::note(88, ogg_page_eos(&og));
					continue;
				}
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
