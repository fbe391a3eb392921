// SPDX-License-Identifier: ISC
// pcmpress's library path, in process: the WAV header walk over the input,
// encoder set-up, header pages, the analysis loop fed 4,096 bytes at a time,
// and then a check of what came out: it must decode at the lowest level
// (pages, three headers, a decoder that sets up, every audio packet
// accepted) to exactly as many frames as were fed in. Anything else aborts.
#include <cstdlib>

#include <vorbis/vorbisenc.h>

#include "fuzz_support.h"
#include "pcmpress/header.h"

namespace {

signed char readbuffer[4096];

void append_page(std::vector<uint8_t> &out, const ogg_page &og)
{
	out.insert(out.end(), og.header, og.header + og.header_len);
	out.insert(out.end(), og.body, og.body + og.body_len);
}

// The tool's run; returns the stream written and the frames encoded.
std::vector<uint8_t> encode(FILE *in, long &frames_fed)
{
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	ogg_packet header_id, header_comment, header_setup;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	int eos = 0;
	std::vector<uint8_t> out;

	struct header_state header = {};
	size_t want;
	while ((want = header_ask(&header, sizeof readbuffer)) > 0)
		header_took(&header, (const unsigned char *)readbuffer, fread(readbuffer, 1, want, in));

	vorbis_info_init(&vi);
	if (vorbis_encode_init_vbr(&vi, 2, 44100, 0.1f) != 0)
		abort();
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	ogg_stream_init(&os, 1234);

	vorbis_analysis_headerout(&vd, &vc, &header_id, &header_comment, &header_setup);
	ogg_stream_packetin(&os, &header_id);
	ogg_stream_packetin(&os, &header_comment);
	ogg_stream_packetin(&os, &header_setup);
	while (ogg_stream_flush(&os, &og) != 0)
		append_page(out, og);

	frames_fed = 0;
	while (!eos) {
		size_t bytes = fread(readbuffer, 1, 4096, in);
		if (bytes == 0) {
			vorbis_analysis_wrote(&vd, 0);
		} else {
			float **buffer = vorbis_analysis_buffer(&vd, 1024);
			long framecount = (long)(bytes / 4);
			const unsigned char *frame = (const unsigned char *)readbuffer;
			for (long i = 0; i < framecount; i++, frame += 4) {
				int left = (signed char)frame[1] * 256 + frame[0];
				int right = (signed char)frame[3] * 256 + frame[2];
				buffer[0][i] = (float)left * 0x1p-15f;
				buffer[1][i] = (float)right * 0x1p-15f;
			}
			vorbis_analysis_wrote(&vd, (int)framecount);
			frames_fed += framecount;
		}
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				fz::note(90, op.bytes);
				ogg_stream_packetin(&os, &op);
				while (!eos) {
					if (ogg_stream_pageout(&os, &og) == 0)
						break;
					append_page(out, og);
					if (ogg_page_eos(&og))
						eos = 1;
				}
			}
		}
	}
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return out;
}

[[noreturn]] void undecodable(const char *why)
{
	fprintf(stderr, "pcmpress output does not decode: %s\n", why);
	abort();
}

// Decodes the stream page by page; returns the frames it yields.
long decoded_frames(const std::vector<uint8_t> &stream)
{
	ogg_sync_state oy;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	long frames = 0;
	int packets = 0, pages = 0, eos_pages = 0;

	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, (long)stream.size());
	memcpy(buffer, stream.data(), stream.size());
	ogg_sync_wrote(&oy, (long)stream.size());
	vorbis_info_init(&vi);
	vorbis_comment_init(&vc);
	int result;
	while ((result = ogg_sync_pageout(&oy, &og)) != 0) {
		if (result < 0)
			undecodable("bytes outside pages");
		if (pages == 0)
			ogg_stream_init(&os, ogg_page_serialno(&og));
		if (ogg_stream_pagein(&os, &og) != 0)
			undecodable("page of another stream");
		pages++;
		eos_pages += ogg_page_eos(&og) != 0;
		while ((result = ogg_stream_packetout(&os, &op)) != 0) {
			if (result < 0)
				undecodable("gap in the packets");
			if (packets < 3) {
				if (vorbis_synthesis_headerin(&vi, &vc, &op) != 0)
					undecodable("header refused");
				if (packets == 2) {
					if (vorbis_synthesis_init(&vd, &vi) != 0)
						undecodable("decoder set-up refused");
					vorbis_block_init(&vd, &vb);
				}
			} else {
				if (vorbis_synthesis(&vb, &op) != 0 || vorbis_synthesis_blockin(&vd, &vb) != 0)
					undecodable("audio packet refused");
				float **pcm;
				int ready;
				while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
					frames += ready;
					vorbis_synthesis_read(&vd, ready);
				}
			}
			packets++;
		}
	}
	if (packets < 3)
		undecodable("headers missing");
	if (eos_pages != 1 || !ogg_page_eos(&og))
		undecodable("end of stream not on the last page alone");
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	ogg_sync_clear(&oy);
	return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *in = size ? fmemopen((void *)data, size, "rb") : fopen("/dev/null", "rb");
	if (!in)
		abort();
	long fed = 0;
	std::vector<uint8_t> stream = encode(in, fed);
	fclose(in);
	long frames = decoded_frames(stream);
	fz::note(91, frames);
	if (frames != fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, fed);
		abort();
	}
	return 0;
}
