// SPDX-License-Identifier: ISC
// A FLAC or Ogg FLAC stream as a source of frames: libFLAC's stream decoder
// reads it off the reader through a callback, and never seeks. Its
// metadata gives the layout and goes into the comment header; then each
// frame, as the encoder asks for audio, is converted into the encoder's
// arrays. Damage is said as libFLAC reports it and makes the run fail, once
// the rest of the stream is encoded.
#ifndef PCMPRESS_FLAC_H
#define PCMPRESS_FLAC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <FLAC/stream_decoder.h>
#include <vorbis/codec.h>

#include "encoder.h"
#include "failure.h"
#include "layout.h"
#include "reader.h"
#include "tags.h"

// Full scale for FLAC samples of `bits` bits (4 to 32): a value times this
// lies in -1..1.
inline float flac_scale(unsigned bits)
{
	return 1.0f / (float)(UINT64_C(1) << (bits - 1));
}

// One channel of a frame into the encoder's array.
inline void flac_convert(const int32_t *in, size_t samples, float scale, float *out)
{
	for (size_t i = 0; i < samples; i++)
		out[i] = (float)in[i] * scale;
}

// The layout of a FLAC stream's samples from its STREAMINFO: 4 to 32 bits
// a sample, in FLAC's channel order for 1 to 8 channels, which is WAV's
// default one. A WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment (`mask`, 0 when
// there was none) stands for the order as WAV's EXTENSIBLE mask does.
inline enum refusal flac_layout(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t mask,
                                struct sample_layout *layout)
{
	*layout = layout_default;
	layout->type = SAMPLE_S32; // not converted by samples_convert: libFLAC hands 32-bit integers
	layout->sample_bytes = 4;
	if (bits < 4 || bits > 32)
		return REFUSED_SIZE;
	enum refusal refusal = layout_counts(channels, rate, layout);
	if (refusal != ENCODABLE)
		return refusal;
	return layout_channel_mask(mask, layout);
}

// What a damage line says of libFLAC's error kinds.
inline const char *flac_damage_text(FLAC__StreamDecoderErrorStatus status)
{
	switch (status) {
	case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "bad frame header";
	case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "frame CRC mismatch, frame silenced";
	case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "unparseable frame";
	case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: return "bad metadata block";
	default: return "lost sync";
	}
}

// The same of a frame that does not fit the stream.
const char *const flac_misfit_text = "frame of another channel count or sample size dropped";

struct flac_source {
	FLAC__StreamDecoder *decoder;
	struct reader *in;
	bool streaminfo_seen;
	FLAC__StreamMetadata_StreamInfo streaminfo;
	uint32_t channel_mask;
	vorbis_comment *comments;
	struct encoder *encoder; // while frames are put into it
	struct sample_layout layout;
	uint64_t decoded; // samples a channel
	bool damaged;
	bool commented, pictured; // comments, pictures were carried
};

inline void flac_damaged(struct flac_source *flac, const char *what)
{
	fprintf(stderr, "FLAC stream damaged at sample %llu: %s.\n", (unsigned long long)flac->decoded, what);
	flac->damaged = true;
}

inline FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                               void *data)
{
	struct flac_source *flac = (struct flac_source *)data;
	*bytes = *bytes == 0 ? 0 : reader_read(flac->in, buffer, *bytes);
	if (*bytes > 0)
		return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
	return flac->in->failed ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

inline FLAC__bool flac_eof(const FLAC__StreamDecoder *, void *data)
{
	return reader_at_end(((struct flac_source *)data)->in);
}

// STREAMINFO is kept; comments and pictures go straight into the Vorbis
// comment header, in the order the file has them.
inline void flac_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	struct flac_source *flac = (struct flac_source *)data;
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		flac->streaminfo = block->data.stream_info;
		flac->streaminfo_seen = true;
	} else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
		const FLAC__StreamMetadata_VorbisComment *tags = &block->data.vorbis_comment;
		for (FLAC__uint32 i = 0; i < tags->num_comments; i++) {
			const FLAC__StreamMetadata_VorbisComment_Entry *entry = &tags->comments[i];
			if (entry->entry == NULL)
				continue;
			tags_channel_mask(entry->entry, entry->length, &flac->channel_mask);
			if (tags_carried(entry->entry, entry->length)) {
				std::string text((const char *)entry->entry, entry->length);
				vorbis_comment_add(flac->comments, text.c_str());
				flac->commented = true;
			}
		}
	} else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
		const FLAC__StreamMetadata_Picture *picture = &block->data.picture;
		struct tags_picture fields = {(uint32_t)picture->type,
		                              picture->mime_type ? picture->mime_type : "",
		                              picture->description ? (const char *)picture->description : "",
		                              picture->width, picture->height, picture->depth, picture->colors,
		                              picture->data, picture->data ? picture->data_length : 0};
		vorbis_comment_add(flac->comments, tags_picture_comment(&fields).c_str());
		flac->pictured = true;
	}
}

// One frame, converted into the encoder's arrays in Vorbis order.
inline FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                 const FLAC__int32 *const channel[], void *data)
{
	struct flac_source *flac = (struct flac_source *)data;
	unsigned samples = frame->header.blocksize, bits = frame->header.bits_per_sample;
	if (flac->encoder == NULL || samples == 0)
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	if ((int)frame->header.channels != flac->layout.channels || bits < 4 || bits > 32) {
		flac_damaged(flac, flac_misfit_text);
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	}
	float **buffer = encoder_buffer(flac->encoder, (int)samples);
	for (int c = 0; c < flac->layout.channels; c++)
		flac_convert(channel[c], samples, flac_scale(bits), buffer[layout_channel(&flac->layout, c)]);
	encoder_wrote(flac->encoder, (int)samples);
	flac->decoded += samples;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

inline void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	flac_damaged((struct flac_source *)data, flac_damage_text(status));
}

// Reads the stream on `in` (Ogg FLAC when `ogg`) up to its first frame:
// the layout of its samples, or why they cannot be encoded, in `*refusal`,
// and its tags and pictures into `comments`. Where it fails, the decoder is
// let go here; else flac_close lets it go.
inline enum failure flac_open(struct flac_source *flac, struct reader *in, bool ogg, vorbis_comment *comments,
                              enum refusal *refusal)
{
	*flac = {};
	flac->in = in;
	flac->comments = comments;
	flac->decoder = FLAC__stream_decoder_new();
	if (flac->decoder == NULL)
		return FAILED_FLAC_DECODER;
	FLAC__stream_decoder_set_md5_checking(flac->decoder, true);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_PICTURE);
	FLAC__StreamDecoderInitStatus status =
	    ogg ? FLAC__stream_decoder_init_ogg_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof, flac_write,
	                                               flac_metadata, flac_error, flac)
	        : FLAC__stream_decoder_init_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof, flac_write,
	                                           flac_metadata, flac_error, flac);
	enum failure failure = FAILED_NOTHING;
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
		failure = FAILED_FLAC_DECODER;
	} else {
		FLAC__stream_decoder_process_until_end_of_metadata(flac->decoder);
		if (in->failed)
			failure = FAILED_READ;
		else if (!flac->streaminfo_seen)
			failure = FAILED_NO_STREAMINFO;
	}
	if (failure != FAILED_NOTHING) {
		FLAC__stream_decoder_delete(flac->decoder);
		flac->decoder = NULL;
		return failure;
	}
	const FLAC__StreamMetadata_StreamInfo *info = &flac->streaminfo;
	*refusal = flac_layout(info->channels, info->sample_rate, info->bits_per_sample, flac->channel_mask, &flac->layout);
	return FAILED_NOTHING;
}

// Decodes the next frame into `encoder`; false at the end of the stream,
// where libFLAC can read no further, or where a read failed.
inline bool flac_put(struct flac_source *flac, struct encoder *encoder)
{
	flac->encoder = encoder;
	FLAC__bool ok = FLAC__stream_decoder_process_single(flac->decoder);
	FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(flac->decoder);
	if (flac->in->failed)
		return false;
	return ok && (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME);
}

// Says whatever the stream lost beyond damaged frames: samples that
// STREAMINFO states and the stream did not hold, audio that its MD5
// signature does not match; and lets the decoder go. Whether anything was
// lost.
inline bool flac_close(struct flac_source *flac)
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
	flac->decoder = NULL;
	return flac->damaged;
}

#endif
