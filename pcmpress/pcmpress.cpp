// SPDX-License-Identifier: ISC
// pcmpress: encodes a WAV, Wave64, AIFF, AIFF-C, CAF or AU file on standard
// input, in its own rate, channel count and sample type, or bare 16-bit
// stereo 44.1 kHz PCM, into one Ogg Vorbis stream (VBR, quality 0.1) on
// standard output.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "header.h"
#include "samples.h"

// One read of input frames, and the scratch area of the header walk.
signed char readbuffer[4096];
// The header walk reads up to header_room_needed bytes at a time.
static_assert(sizeof readbuffer >= header_room_needed);

// What the input is, when it is compressed audio or another container, in
// the order of enum header_foreign.
const char *const foreign_message[] = {
	"",
	"Input is MP3 audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, or bare 16-bit stereo samples.",
	"Input is an MP4 or M4A file: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, or bare 16-bit stereo samples.",
	"Input is a Matroska or WebM file: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, or bare 16-bit stereo samples.",
	"Input is already an Ogg stream: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, or bare 16-bit stereo samples.",
	"Input is FLAC audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, or bare 16-bit stereo samples.",
};

// The container's name in the messages below, in the order of enum
// header_container.
const char *const container_name[] = {"WAV", "WAV", "WAV", "Wave64", "AIFF", "AIFF-C", "CAF", "AU"};

// Why a format cannot be encoded, in the order of enum samples_refusal: the
// container's name, then for the channel mask the mask and the channels.
const char *const refusal_message[] = {
	"",                                                                       // SAMPLES_ENCODABLE
	"Unsupported %s format: only PCM, float, A-law and mu-law samples.",      // SAMPLES_UNSUPPORTED_FORMAT
	"Unsupported %s sample size.",                                            // SAMPLES_UNSUPPORTED_SIZE
	"%s format has 0 channels or a sampling rate of 0.",                      // SAMPLES_NO_CHANNELS_OR_RATE
	"%s format has more channels than Vorbis can carry.",                     // SAMPLES_TOO_MANY_CHANNELS
	"%s block alignment does not match the channels and sample size.",        // SAMPLES_BAD_BLOCK_ALIGN
	"%s channel mask 0x%x names speakers that Vorbis's order for %d channels has no place for.", // SAMPLES_CHANNEL_MASK
	"%s file has no format chunk before its samples.",                        // SAMPLES_NO_FORMAT
};

int main(void)
{
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	ogg_packet header_id, header_comment, header_setup;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	struct header_state header = {};
	struct sample_layout layout;
	int eos = 0;

	// Take the container's header, or the first bytes of bare samples, off
	// the input, and with it the format of the samples.
	size_t want;
	while ((want = header_ask(&header, sizeof readbuffer)) > 0)
		header_took(&header, (const unsigned char *)readbuffer, fread(readbuffer, 1, want, stdin));
	if (header.foreign != FOREIGN_NONE) {
		fprintf(stderr, "%s\n", foreign_message[header.foreign]);
		exit(1);
	}
	enum samples_refusal refusal = samples_layout(&header, &layout);
	if (refusal != SAMPLES_ENCODABLE) {
		fprintf(stderr, refusal_message[refusal], container_name[header.container],
		        (unsigned)header.format.channel_mask, (int)header.format.channels);
		fputc('\n', stderr);
		exit(1);
	}

	// libvorbisenc takes rates up to some 200 kHz; one beyond a 32-bit long
	// could not even be handed to it.
	vorbis_info_init(&vi);
	if (layout.rate > 0x7fffffff || vorbis_encode_init_vbr(&vi, layout.channels, (long)layout.rate, 0.1f) != 0) {
		fprintf(stderr, "Vorbis encoder could not be set up for this channel count and sampling rate.\n");
		exit(1);
	}
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);

	srand((unsigned)time(NULL));
	ogg_stream_init(&os, rand());

	vorbis_analysis_headerout(&vd, &vc, &header_id, &header_comment, &header_setup);
	ogg_stream_packetin(&os, &header_id);
	ogg_stream_packetin(&os, &header_comment);
	ogg_stream_packetin(&os, &header_setup);
	while (ogg_stream_flush(&os, &og) != 0) {
		fwrite(og.header, 1, og.header_len, stdout);
		fwrite(og.body, 1, og.body_len, stdout);
	}

	// As many whole frames a read as the buffer holds: 1,024 of 16-bit stereo.
	// Bare samples that the header walk read ahead start the first.
	size_t read_size = sizeof readbuffer / layout.frame_bytes * layout.frame_bytes;
	size_t held = header.held;
	memmove(readbuffer, readbuffer + header.held_at, held);
	while (!eos) {
		size_t bytes = held + fread(readbuffer + held, 1, samples_ask(&header, read_size) - held, stdin);
		samples_took(&header, bytes);
		held = 0;
		if (bytes == 0) {
			if (ferror(stdin)) {
				fprintf(stderr, "Error reading standard input.\n");
				exit(1);
			}
			vorbis_analysis_wrote(&vd, 0);
		} else {
			long framecount = (long)(bytes / layout.frame_bytes);
			float **buffer = vorbis_analysis_buffer(&vd, (int)(read_size / layout.frame_bytes));
			samples_convert(&layout, (const unsigned char *)readbuffer, framecount, buffer);
			vorbis_analysis_wrote(&vd, (int)framecount);
		}

		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				ogg_stream_packetin(&os, &op);
				while (!eos) {
					if (ogg_stream_pageout(&os, &og) == 0)
						break;
					fwrite(og.header, 1, og.header_len, stdout);
					fwrite(og.body, 1, og.body_len, stdout);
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

	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "Error writing standard output.\n");
		exit(1);
	}
	fprintf(stderr, "Done.\n");
	return 0;
}
