// SPDX-License-Identifier: ISC
// bench-encode QUALITY: encodes the 44-byte-header 16-bit stereo 44.1 kHz
// WAV on standard input into one Ogg Vorbis stream on standard output, in
// variable-bit-rate mode at QUALITY (-0.1 to 1.0): the benchmarks' source of
// streams at qualities other than the fixed one of pcmpress.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

// 4,096 bytes are 1,024 whole 4-byte frames, so a full read never splits a frame.
unsigned char readbuffer[4096];

int main(int argc, char **argv)
{
	// Any argument count but one gives -1, which the range test below turns into the usage
	// message.
	float quality = argc == 2 ? (float)atof(argv[1]) : -1.0f;
	// Written as a negated range so that a NaN, which fails both comparisons, is refused too.
	if (!(quality >= -0.1f && quality <= 1.0f)) {
		fprintf(stderr, "usage: bench-encode QUALITY (-0.1 to 1.0) < in.wav > out.ogg\n");
		return 1;
	}
	// The header is only skipped: its fields are not compared with the fixed 2 channels and 44,100
	// Hz.
	if (fread(readbuffer, 1, 44, stdin) != 44) {
		fprintf(stderr, "bench-encode: no WAV header on standard input\n");
		return 1;
	}

	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op, header_id, header_comment, header_setup;

	vorbis_info_init(&vi);
	if (vorbis_encode_init_vbr(&vi, 2, 44100, quality) != 0) {
		fprintf(stderr, "bench-encode: quality %g refused\n", quality);
		return 1;
	}
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "bench-encode");
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	ogg_stream_init(&os, 1);

	vorbis_analysis_headerout(&vd, &vc, &header_id, &header_comment, &header_setup);
	ogg_stream_packetin(&os, &header_id);
	ogg_stream_packetin(&os, &header_comment);
	ogg_stream_packetin(&os, &header_setup);
	// Flushing forces out even a partly filled page, so the first audio packet starts on a page of
	// its own, as Vorbis requires.
	while (ogg_stream_flush(&os, &og) != 0) {
		fwrite(og.header, 1, og.header_len, stdout);
		fwrite(og.body, 1, og.body_len, stdout);
	}

	int eos = 0;
	while (!eos) {
		size_t bytes = fread(readbuffer, 1, sizeof readbuffer, stdin);
		// A trailing partial frame is dropped: 4,094 bytes give 1,023 frames.
		long frames = (long)(bytes / 4);
		if (frames == 0) {
			// Zero frames marks the end of input; libvorbis then flags the last packet, whose page
			// sets eos and ends the loop.
			vorbis_analysis_wrote(&vd, 0);
		} else {
			float **buffer = vorbis_analysis_buffer(&vd, (int)frames);
			// Little-endian 16-bit samples, left then right.
			for (long i = 0; i < frames; i++) {
				const unsigned char *frame = readbuffer + 4 * i;
				// Bytes 00 80 make 0x8000, which the cast turns into -32768, hence -1.0.
				buffer[0][i] = (int16_t)(frame[0] | frame[1] << 8) / 32768.0f;
				buffer[1][i] = (int16_t)(frame[2] | frame[3] << 8) / 32768.0f;
			}
			vorbis_analysis_wrote(&vd, (int)frames);
		}
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				ogg_stream_packetin(&os, &op);
				// Pageout returns 0 until enough data has gathered for a page, so many packets
				// write nothing at once.
				while (!eos && ogg_stream_pageout(&os, &og) != 0) {
					fwrite(og.header, 1, og.header_len, stdout);
					fwrite(og.body, 1, og.body_len, stdout);
					eos = ogg_page_eos(&og);
				}
			}
		}
	}

	// The info goes last because the block and the analysis state refer to it.
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return 0;
}
