// SPDX-License-Identifier: ISC
// bench-bare-encode: the libogg, libvorbis and libvorbisenc calls that
// pcmpress makes (VBR quality 0.1, 2 channels, 44.1 kHz, 1,024-frame reads),
// fed from a 44-byte-header WAV on standard input by the plainest loop, with
// every page taken from the stream and dropped. The baseline of pcmpress in
// the benchmarks.
//
// bench-bare-encode CHANNELS RATE FRAMES: the same calls for that channel
// count and rate, fed FRAMES frames at a time from the floats that
// bench-makewav writes beside another sample type (planar blocks, in Vorbis
// order), copied into the analysis buffer as they are: the baseline against
// which pcmpress's conversion of that type is counted.
//
// bench-bare-encode -q QUALITY or -b KBPS, in front of either form: the
// set-up that pcmpress makes for its -q and -b (VBR at QUALITY / 10; the
// managed set-up with only the nominal rate, management then turned off).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

unsigned char readbuffer[4096];
float floatbuffer[8 * 4096];

int main(int argc, char **argv)
{
	char setting = 0;
	double value = 0;
	if (argc >= 3 && (strcmp(argv[1], "-q") == 0 || strcmp(argv[1], "-b") == 0)) {
		setting = argv[1][1];
		value = atof(argv[2]);
		argc -= 2;
		argv += 2;
	}
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op, header_id, header_comment, header_setup;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;

	int channels = argc == 4 ? atoi(argv[1]) : 2;
	long rate = argc == 4 ? atol(argv[2]) : 44100;
	long block = argc == 4 ? atol(argv[3]) : 0;
	if (argc == 4 ? channels < 1 || channels > 8 || block < 1 || block > 4096 : argc != 1) {
		fprintf(stderr, "usage: bench-bare-encode [-q QUALITY | -b KBPS] [CHANNELS RATE FRAMES] < input\n");
		return 1;
	}
	if (!block && fread(readbuffer, 1, 44, stdin) != 44)
		return 1;
	vorbis_info_init(&vi);
	if (setting == 'b') {
		if (vorbis_encode_setup_managed(&vi, channels, rate, -1, (long)value * 1000, -1) != 0 ||
		    vorbis_encode_ctl(&vi, OV_ECTL_RATEMANAGE2_SET, NULL) != 0 || vorbis_encode_setup_init(&vi) != 0)
			return 1;
	} else if (vorbis_encode_init_vbr(&vi, channels, rate, setting == 'q' ? (float)(value / 10) : 0.1f) != 0) {
		return 1;
	}
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	ogg_stream_init(&os, 1);

	vorbis_analysis_headerout(&vd, &vc, &header_id, &header_comment, &header_setup);
	ogg_stream_packetin(&os, &header_id);
	ogg_stream_packetin(&os, &header_comment);
	ogg_stream_packetin(&os, &header_setup);
	while (ogg_stream_flush(&os, &og) != 0)
		;

	int eos = 0;
	while (!eos) {
		if (block) {
			// The floats as they are: a block of each channel in turn; a
			// short last block was written as one too.
			int frames = (int)fread(floatbuffer, sizeof(float) * channels, block, stdin);
			float **buffer = vorbis_analysis_buffer(&vd, (int)block);
			for (int c = 0; c < channels; c++)
				memcpy(buffer[c], floatbuffer + (size_t)c * frames, sizeof(float) * frames);
			vorbis_analysis_wrote(&vd, frames);
		} else {
			size_t bytes = fread(readbuffer, 1, 4096, stdin);
			if (bytes == 0) {
				vorbis_analysis_wrote(&vd, 0);
			} else {
				float **buffer = vorbis_analysis_buffer(&vd, 1024);
				int frames = (int)(bytes / 4);
				for (int i = 0; i < frames; i++) {
					const unsigned char *frame = readbuffer + 4 * i;
					buffer[0][i] = (int16_t)(frame[0] | frame[1] << 8) / 32768.0f;
					buffer[1][i] = (int16_t)(frame[2] | frame[3] << 8) / 32768.0f;
				}
				vorbis_analysis_wrote(&vd, frames);
			}
		}
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				ogg_stream_packetin(&os, &op);
				while (!eos && ogg_stream_pageout(&os, &og) != 0)
					eos = ogg_page_eos(&og);
			}
		}
	}

	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return 0;
}
