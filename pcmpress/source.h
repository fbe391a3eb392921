// SPDX-License-Identifier: ISC
// The input's audio, whatever holds it, as main takes it: opened, with the
// layout of its samples and its tags in the comment header; then frame runs
// put into the encoder until it ends; then closed. Each container's walker
// takes the reader up to its samples; FLAC is decoded by libFLAC.
#ifndef PCMPRESS_SOURCE_H
#define PCMPRESS_SOURCE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include <vorbis/codec.h>

#include "aiff.h"
#include "au.h"
#include "bare.h"
#include "caf.h"
#include "encoder.h"
#include "failure.h"
#include "flac.h"
#include "id3.h"
#include "layout.h"
#include "pcm.h"
#include "reader.h"
#include "recognise.h"
#include "svx.h"
#include "tags.h"
#include "wav.h"

struct source {
	bool from_flac;
	enum refusal refusal;        // why the samples cannot be encoded, or ENCODABLE
	struct sample_layout layout; // of the samples, once encodable
	uint32_t stated_mask;        // the channel mask and count the format states, for the refusal
	int stated_channels;
	struct sound_format sound; // as a container states it
	struct wav_format wav;     // a WAV file's "fmt " fields, as read
	struct pcm_source pcm;
	struct flac_source flac;
	struct tags tags;
	std::vector<unsigned char> id3; // an ID3v2 tag in front of FLAC
	std::vector<unsigned char> held; // samples held whole (8SVX stereo), interleaved
	size_t held_at;
	struct reader held_reader;
};

// The read function of a reader over `held`.
inline size_t source_held_read(void *data, unsigned char *into, size_t count, bool *)
{
	struct source *source = (struct source *)data;
	size_t left = source->held.size() - source->held_at, got = count < left ? count : left;
	memcpy(into, source->held.data() + source->held_at, got);
	source->held_at += got;
	return got;
}

// What the input is, as recognise() tells it, an ID3v2 tag in front of FLAC
// kept for the source.
inline enum input_kind source_recognise(struct source *source, struct reader *in)
{
	*source = {};
	return recognise(in, &source->id3);
}

// Opens the input on `in` that source_recognise() found to be of `kind`
// (one that is not refused) up to its first sample, with its tags into
// `comments`. source->refusal says whether its samples can be encoded.
inline enum failure source_open(struct source *source, enum input_kind kind, struct reader *in,
                                vorbis_comment *comments)
{
	source->from_flac = kind == INPUT_FLAC || kind == INPUT_OGG_FLAC;
	if (source->from_flac) {
		enum failure failure = flac_open(&source->flac, in, kind == INPUT_OGG_FLAC, comments, &source->refusal);
		source->layout = source->flac.layout;
		source->stated_mask = source->flac.channel_mask;
		source->stated_channels = source->layout.channels;
		// An ID3v2 tag in front speaks for a stream without comments of
		// its own (its pictures for one without pictures).
		if (failure == FAILED_NOTHING && !source->flac.commented && !source->id3.empty()) {
			id3_read(source->id3.data(), source->id3.size(), &source->tags);
			if (source->flac.pictured)
				source->tags.pictures.clear();
			tags_put(&source->tags, comments);
		}
		return failure;
	}

	switch (kind) {
	case INPUT_WAV:
	case INPUT_RIFX:
	case INPUT_WAVE64: source->refusal = wav_readhdr(in, kind, &source->sound, &source->wav, &source->tags); break;
	case INPUT_AIFF:
	case INPUT_AIFC: source->refusal = aiff_readhdr(in, kind, &source->sound, &source->tags); break;
	case INPUT_CAF: source->refusal = caf_readhdr(in, &source->sound, &source->tags); break;
	case INPUT_AU: source->refusal = au_readhdr(in, &source->sound); break;
	case INPUT_8SVX: source->refusal = svx_readhdr(in, &source->sound, &source->held, &source->tags); break;
	default: source->refusal = bare_readhdr(in, &source->sound); break;
	}
	if (!source->held.empty()) {
		reader_init(&source->held_reader, source_held_read, source);
		in = &source->held_reader;
	}
	if (source->refusal == ENCODABLE)
		source->refusal = pcm_open(&source->pcm, in, &source->sound);
	tags_put(&source->tags, comments);
	source->layout = source->pcm.layout;
	source->stated_mask = source->sound.channel_mask;
	source->stated_channels = (int)source->sound.channels;
	return FAILED_NOTHING;
}

// Puts the next frames into `encoder`; false at the end of the audio, or
// where a read failed (the reader says which).
inline bool source_put(struct source *source, struct encoder *encoder)
{
	return source->from_flac ? flac_put(&source->flac, encoder) : pcm_put(&source->pcm, encoder);
}

// Whether anything of the audio was lost on the way, each loss said.
inline bool source_close(struct source *source)
{
	return source->from_flac && flac_close(&source->flac);
}

#endif
