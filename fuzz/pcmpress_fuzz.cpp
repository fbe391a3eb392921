// SPDX-License-Identifier: ISC
// pcmpress's library path, in process: the WAV header walk over the input
// with its format and data size, the choice of sample layout, encoder
// set-up, header pages, the analysis loop fed up to 4,096 bytes at a time
// within the data chunk, every sample converted into -1..1, and then a check
// of what came out: it must decode at the lowest level (pages, three
// headers, a decoder that sets up, every audio packet accepted) to exactly
// as many frames as were fed in, in the file's channel count and rate. A
// refused format or set-up writes nothing. Anything else aborts.
#include <cstdlib>

#include <vorbis/vorbisenc.h>

#include "fuzz_support.h"
#include "pcmpress/header.h"
#include "pcmpress/samples.h"

namespace {

signed char readbuffer[4096];

void append_page(std::vector<uint8_t> &out, const ogg_page &og)
{
	out.insert(out.end(), og.header, og.header + og.header_len);
	out.insert(out.end(), og.body, og.body + og.body_len);
}

// The tool's run; returns the stream written (empty when the tool refuses
// the input), the frames encoded and the layout they were read in.
std::vector<uint8_t> encode(FILE *in, long &frames_fed, struct sample_layout &layout)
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

	enum samples_refusal refusal = samples_layout(&header, &layout);
	fz::note(92, refusal);
	if (refusal != SAMPLES_ENCODABLE || layout.rate > 0x7fffffff)
		return out;
	vorbis_info_init(&vi);
	int setup = vorbis_encode_init_vbr(&vi, layout.channels, (long)layout.rate, 0.1f);
	fz::note(93, setup);
	if (setup != 0) {
		vorbis_info_clear(&vi);
		return out;
	}
	fz::note(94, layout.type * 256 + layout.channels);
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
	size_t read_size = sizeof readbuffer / layout.frame_bytes * layout.frame_bytes;
	uint64_t data_bytes = header.data_left, samples_read = 0;
	while (!eos) {
		size_t bytes = fread(readbuffer, 1, samples_ask(&header, read_size), in);
		samples_took(&header, bytes);
		samples_read += bytes;
		if (header.data_limited && samples_read > data_bytes)
			abort();
		if (bytes == 0) {
			vorbis_analysis_wrote(&vd, 0);
		} else {
			long framecount = (long)(bytes / layout.frame_bytes);
			float **buffer = vorbis_analysis_buffer(&vd, (int)(read_size / layout.frame_bytes));
			samples_convert(&layout, (const unsigned char *)readbuffer, framecount, buffer);
			for (int c = 0; c < layout.channels; c++)
				for (long i = 0; i < framecount; i++)
					if (!(buffer[c][i] >= -1.0f && buffer[c][i] <= 1.0f)) {
						fprintf(stderr, "sample %g outside -1..1\n", (double)buffer[c][i]);
						abort();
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

// Decodes the stream page by page; returns the frames it yields. Its
// channel count and rate must be `layout`'s.
long decoded_frames(const std::vector<uint8_t> &stream, const struct sample_layout &layout)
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
					if (vi.channels != layout.channels || vi.rate != (long)layout.rate)
						undecodable("another channel count or rate");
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
	struct sample_layout layout;
	std::vector<uint8_t> stream = encode(in, fed, layout);
	fclose(in);
	if (stream.empty())
		return 0; // refused: the tool writes its message and nothing else
	long frames = decoded_frames(stream, layout);
	fz::note(91, frames);
	if (frames != fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, fed);
		abort();
	}
	return 0;
}
