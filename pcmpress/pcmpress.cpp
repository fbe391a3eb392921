// SPDX-License-Identifier: ISC
// pcmpress: encodes a WAV, Wave64, AIFF, AIFF-C, CAF or AU file on standard
// input, in its own rate, channel count and sample type, a FLAC or Ogg FLAC
// stream with its tags and pictures, or bare 16-bit stereo 44.1 kHz PCM,
// into one Ogg Vorbis stream (VBR, quality 0.1) on standard output.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "flac.h"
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
	"Input is MP3 audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.",
	"Input is an MP4 or M4A file: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.",
	"Input is a Matroska or WebM file: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.",
	"Input is already an Ogg stream: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.",
	"", // FLAC is decoded, and Ogg FLAC too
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

// FLAC's damage as libFLAC's error callback reports it, in the order of
// FLAC__StreamDecoderErrorStatus; then what is said of a frame that does
// not fit the stream.
const char *const flac_damage[] = {
	"lost sync",
	"bad frame header",
	"frame CRC mismatch, frame silenced",
	"unparseable frame",
	"bad metadata block",
	"frame of another channel count or sample size dropped",
};
const int flac_damage_misfit = 5;

// A FLAC or Ogg FLAC stream on standard input, decoded by libFLAC as the
// encoder asks for audio. The bytes that were taken off the input to tell
// what it is are served to libFLAC first, then the rest; it never seeks.
struct flac_input {
	FLAC__StreamDecoder *decoder;
	unsigned char taken[flac_taken_room];
	size_t taken_count, served;
	bool ogg;
	bool streaminfo_seen;
	FLAC__StreamMetadata_StreamInfo streaminfo;
	uint32_t channel_mask;
	vorbis_comment *comments;
	vorbis_dsp_state *encoder; // once set up: frames go into it
	const struct sample_layout *layout;
	uint64_t decoded; // samples a channel
	bool damaged;
};

static void flac_damaged(struct flac_input *flac, int what)
{
	fprintf(stderr, "FLAC stream damaged at sample %llu: %s.\n", (unsigned long long)flac->decoded, flac_damage[what]);
	flac->damaged = true;
}

static FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                               void *data)
{
	struct flac_input *flac = (struct flac_input *)data;
	size_t count;
	if (flac->served < flac->taken_count) {
		count = flac->taken_count - flac->served < *bytes ? flac->taken_count - flac->served : *bytes;
		memcpy(buffer, flac->taken + flac->served, count);
		flac->served += count;
	} else {
		count = *bytes == 0 ? 0 : fread(buffer, 1, *bytes, stdin);
	}
	*bytes = count;
	if (count > 0)
		return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
	return ferror(stdin) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

static FLAC__bool flac_eof(const FLAC__StreamDecoder *, void *data)
{
	struct flac_input *flac = (struct flac_input *)data;
	return flac->served >= flac->taken_count && feof(stdin);
}

// STREAMINFO is kept; comments and pictures go straight into the Vorbis
// comment header, in the order the file has them.
static void flac_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	struct flac_input *flac = (struct flac_input *)data;
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		flac->streaminfo = block->data.stream_info;
		flac->streaminfo_seen = true;
	} else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
		const FLAC__StreamMetadata_VorbisComment *tags = &block->data.vorbis_comment;
		for (FLAC__uint32 i = 0; i < tags->num_comments; i++) {
			const FLAC__StreamMetadata_VorbisComment_Entry *entry = &tags->comments[i];
			if (entry->entry == NULL)
				continue;
			flac_channel_mask(entry->entry, entry->length, &flac->channel_mask);
			if (flac_comment_carried(entry->entry, entry->length)) {
				std::string text((const char *)entry->entry, entry->length);
				vorbis_comment_add(flac->comments, text.c_str());
			}
		}
	} else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
		const FLAC__StreamMetadata_Picture *picture = &block->data.picture;
		struct flac_picture fields = {(uint32_t)picture->type,
		                              picture->mime_type ? picture->mime_type : "",
		                              picture->description ? (const char *)picture->description : "",
		                              picture->width, picture->height, picture->depth, picture->colors,
		                              picture->data, picture->data ? picture->data_length : 0};
		vorbis_comment_add(flac->comments, flac_picture_comment(&fields).c_str());
	}
}

// One frame, converted into the encoder's arrays in Vorbis order.
static FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                 const FLAC__int32 *const channel[], void *data)
{
	struct flac_input *flac = (struct flac_input *)data;
	unsigned samples = frame->header.blocksize, bits = frame->header.bits_per_sample;
	if (flac->encoder == NULL || samples == 0)
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	if ((int)frame->header.channels != flac->layout->channels || bits < 4 || bits > 32) {
		flac_damaged(flac, flac_damage_misfit);
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	}
	float **buffer = vorbis_analysis_buffer(flac->encoder, (int)samples);
	for (int c = 0; c < flac->layout->channels; c++)
		flac_convert(channel[c], samples, flac_scale(bits), buffer[samples_layout_channel(flac->layout, c)]);
	vorbis_analysis_wrote(flac->encoder, (int)samples);
	flac->decoded += samples;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

static void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	struct flac_input *flac = (struct flac_input *)data;
	flac_damaged(flac, (int)status >= 0 && (int)status < flac_damage_misfit ? (int)status : 0);
}

// Reads the stream's metadata, up to its first frame: the layout of its
// samples, and its tags and pictures into `comments`.
static enum samples_refusal flac_start(struct flac_input *flac, vorbis_comment *comments,
                                       struct sample_layout *layout)
{
	flac->comments = comments;
	flac->decoder = FLAC__stream_decoder_new();
	if (flac->decoder == NULL) {
		fprintf(stderr, "FLAC decoder could not be set up.\n");
		exit(1);
	}
	FLAC__stream_decoder_set_md5_checking(flac->decoder, true);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_PICTURE);
	FLAC__StreamDecoderInitStatus status =
	    flac->ogg ? FLAC__stream_decoder_init_ogg_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof,
	                                                     flac_write, flac_metadata, flac_error, flac)
	              : FLAC__stream_decoder_init_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof,
	                                                 flac_write, flac_metadata, flac_error, flac);
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
		fprintf(stderr, "FLAC decoder could not be set up.\n");
		exit(1);
	}
	FLAC__stream_decoder_process_until_end_of_metadata(flac->decoder);
	if (ferror(stdin)) {
		fprintf(stderr, "Error reading standard input.\n");
		exit(1);
	}
	if (!flac->streaminfo_seen) {
		fprintf(stderr, "FLAC stream has no STREAMINFO block.\n");
		exit(1);
	}
	const FLAC__StreamMetadata_StreamInfo *info = &flac->streaminfo;
	return flac_layout(info->channels, info->sample_rate, info->bits_per_sample, flac->channel_mask, layout);
}

// Decodes the next frame into the encoder; false at the end of the stream,
// or where libFLAC can read no further.
static bool flac_step(struct flac_input *flac)
{
	FLAC__bool ok = FLAC__stream_decoder_process_single(flac->decoder);
	FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(flac->decoder);
	if (ferror(stdin)) {
		fprintf(stderr, "Error reading standard input.\n");
		exit(1);
	}
	return ok && (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME);
}

// Whatever the stream lost beyond damaged frames: samples that STREAMINFO
// states and the stream did not hold, audio that its MD5 signature does not
// match. 1 when anything was lost, else 0.
static int flac_finish(struct flac_input *flac)
{
	const FLAC__StreamMetadata_StreamInfo *info = &flac->streaminfo;
	if (info->total_samples != 0 && flac->decoded != info->total_samples) {
		fprintf(stderr, "FLAC stream holds %llu of the %llu samples that its STREAMINFO states.\n",
		        (unsigned long long)flac->decoded, (unsigned long long)info->total_samples);
		flac->damaged = true;
	}
	if (!FLAC__stream_decoder_finish(flac->decoder)) {
		fprintf(stderr, "FLAC stream's audio does not match the MD5 signature in its STREAMINFO.\n");
		flac->damaged = true;
	}
	FLAC__stream_decoder_delete(flac->decoder);
	return flac->damaged ? 1 : 0;
}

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
	struct flac_input flac = {};
	int eos = 0;

	// Take the container's header, or the first bytes of bare samples, off
	// the input, and with it the format of the samples.
	size_t want;
	while ((want = header_ask(&header, sizeof readbuffer)) > 0)
		header_took(&header, (const unsigned char *)readbuffer, fread(readbuffer, 1, want, stdin));
	bool from_flac = flac_recognise(&header, stdin, flac.taken, &flac.taken_count);
	flac.ogg = header.foreign == FOREIGN_OGG;
	if (header.foreign != FOREIGN_NONE && !from_flac) {
		fprintf(stderr, "%s\n", foreign_message[header.foreign]);
		exit(1);
	}
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	enum samples_refusal refusal = from_flac ? flac_start(&flac, &vc, &layout) : samples_layout(&header, &layout);
	if (refusal != SAMPLES_ENCODABLE) {
		fprintf(stderr, refusal_message[refusal], from_flac ? "FLAC" : container_name[header.container],
		        from_flac ? (unsigned)flac.channel_mask : (unsigned)header.format.channel_mask,
		        from_flac ? layout.channels : (int)header.format.channels);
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
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	flac.encoder = &vd;
	flac.layout = &layout;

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
		if (from_flac) {
			if (!flac_step(&flac))
				vorbis_analysis_wrote(&vd, 0);
		} else {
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

	int status = from_flac ? flac_finish(&flac) : 0;
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);

	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "Error writing standard output.\n");
		exit(1);
	}
	if (status != 0)
		exit(status);
	fprintf(stderr, "Done.\n");
	return 0;
}
