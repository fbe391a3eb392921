// SPDX-License-Identifier: ISC
// A FLAC or Ogg FLAC stream: its walk, which reads its metadata, and then
// a source of frames. libFLAC's stream decoder reads it off the reader
// through a callback, and never seeks. Its metadata states the samples and
// gives the tags; then each frame, as the encoder asks for audio, is
// converted into the encoder's arrays. Damage is said as libFLAC reports it
// and makes the run fail, once the rest of the stream is encoded.
#ifndef PCMPRESS_FLAC_H
#define PCMPRESS_FLAC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <FLAC/stream_decoder.h>
#include <vorbis/codec.h>

#include "encoder.h"
#include "id3.h"
#include "layout.h"
#include "outcome.h"
#include "reader.h"
#include "tags.h"
#include "walk.h"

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
	struct tags *tags;
	struct encoder *encoder; // while frames are put into it
	struct sample_layout layout; // once the run has made it of the walk's sound format
	uint64_t decoded; // samples a channel
	bool damaged;
	bool commented, pictured; // comments, pictures were carried
	// Called, when set, before a line about the stream goes to standard
	// error: a progress line there is erased first.
	void (*before_line)(void *data);
	void *before_line_data;
};

inline void flac_line_ahead(struct flac_source *flac)
{
	if (flac->before_line != NULL)
		flac->before_line(flac->before_line_data);
}

inline void flac_damaged(struct flac_source *flac, const char *what)
{
	flac_line_ahead(flac);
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

// The first STREAMINFO is kept (a stream has one, and a damaged one may
// seem to hold more); comments and pictures are carried as they stand, in
// the order the file has them.
inline void flac_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	struct flac_source *flac = (struct flac_source *)data;
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		if (!flac->streaminfo_seen)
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
				tags_keep(flac->tags, &flac->tags->entries, std::string((const char *)entry->entry, entry->length));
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
		tags_keep_picture(flac->tags, &flac->tags->entries, &fields);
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

// Sets a decoder up for the stream on `in` (Ogg FLAC when `ogg`) and reads
// it up to its first frame; FAILED_NOTHING where that went well.
inline enum outcome flac_metadata_read(struct flac_source *flac, struct reader *in, bool ogg)
{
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
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
		return FAILED_FLAC_DECODER;
	FLAC__stream_decoder_process_until_end_of_metadata(flac->decoder);
	if (in->failed)
		return FAILED_READ;
	return flac->streaminfo_seen ? ENCODABLE : FAILED_NO_STREAMINFO;
}

// Lets the decoder go, and the source with it.
inline void flac_release(struct flac_source *flac)
{
	if (flac->decoder != NULL)
		FLAC__stream_decoder_delete(flac->decoder);
	delete flac;
}

// The walk of a FLAC or Ogg FLAC stream: its metadata, up to the first
// frame. The samples are 4 to 32 bits, in FLAC's channel order for 1 to 8
// channels, which is WAV's default one; libFLAC hands them as 32-bit
// integers. A WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment stands for the
// order as WAV's EXTENSIBLE mask does. An ID3v2 tag in front speaks for a
// stream without comments of its own (its pictures for one without
// pictures). Where the walk fails, the decoder is let go here; once it
// stands in `walk->flac`, the caller lets it go, the samples refused or not.
inline enum outcome flac_walk(struct reader *in, enum input_kind kind, struct walk *walk)
{
	struct flac_source *flac = new flac_source();
	flac->in = in;
	flac->tags = &walk->tags;
	enum outcome outcome = flac_metadata_read(flac, in, kind == INPUT_OGG_FLAC);
	if (outcome != ENCODABLE) {
		flac_release(flac);
		return outcome;
	}
	walk->flac = flac;
	if (!flac->commented && !walk->front.empty()) {
		id3_read(walk->front.data(), walk->front.size(), &walk->tags);
		if (flac->pictured)
			walk->tags.pictures.clear();
	}
	const FLAC__StreamMetadata_StreamInfo *info = &flac->streaminfo;
	struct sound_format *sound = &walk->sound;
	*sound = {};
	sound->channels = info->channels;
	sound->rate = info->sample_rate;
	sound->channel_mask = flac->channel_mask;
	if (info->bits_per_sample < 4) // STREAMINFO's field goes up to 32
		return REFUSED_SIZE;
	sound->coding = CODING_SIGNED;
	sound->bits = 32;
	return ENCODABLE;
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
		flac_line_ahead(flac);
		fprintf(stderr, "FLAC stream holds %llu of the %llu samples that its STREAMINFO states.\n",
		        (unsigned long long)flac->decoded, (unsigned long long)info->total_samples);
		flac->damaged = true;
	}
	if (!FLAC__stream_decoder_finish(flac->decoder)) {
		flac_line_ahead(flac);
		fprintf(stderr, "FLAC stream's audio does not match the MD5 signature in its STREAMINFO.\n");
		flac->damaged = true;
	}
	FLAC__stream_decoder_delete(flac->decoder);
	flac->decoder = NULL;
	return flac->damaged;
}

#endif
