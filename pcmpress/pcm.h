// SPDX-License-Identifier: ISC
// The samples of a WAV, AIFF, CAF or AU file, or bare ones, as a source of
// frames: read in runs of as many whole frames as fit in 4,096 bytes (1,024
// of 16-bit stereo), within the sound data where the container states its
// end, and converted into the encoder's arrays. A frame that the input or
// the sound data ends within is dropped.
#ifndef PCMPRESS_PCM_H
#define PCMPRESS_PCM_H

#include <cstddef>
#include <cstdint>

#include "convert.h"
#include "encoder.h"
#include "layout.h"
#include "reader.h"

struct pcm_source {
	struct reader *in;
	struct sample_layout layout;
	bool limited;     // the sound data ends after `left` more bytes
	uint64_t left;
	size_t read_size; // whole frames
	unsigned char bytes[4096];
};

// The source of the samples that `sound` states, which the reader stands
// at the first of; or why they cannot be encoded.
inline enum refusal pcm_open(struct pcm_source *pcm, struct reader *in, const struct sound_format *sound)
{
	pcm->in = in;
	enum refusal refusal = layout_of(sound, &pcm->layout);
	pcm->limited = sound->limited;
	pcm->left = sound->data_bytes;
	pcm->read_size = sizeof pcm->bytes / pcm->layout.frame_bytes * pcm->layout.frame_bytes;
	return refusal;
}

// Puts the next run of frames into `encoder`; false, with none put, at the
// end of the input or of the sound data, or where a read failed.
inline bool pcm_put(struct pcm_source *pcm, struct encoder *encoder)
{
	size_t want = pcm->limited && pcm->left < pcm->read_size ? (size_t)pcm->left : pcm->read_size;
	size_t got = reader_read(pcm->in, pcm->bytes, want);
	if (pcm->limited)
		pcm->left -= got;
	long frames = (long)(got / pcm->layout.frame_bytes);
	if (frames == 0)
		return false;
	float **buffer = encoder_buffer(encoder, (int)(pcm->read_size / pcm->layout.frame_bytes));
	samples_convert(&pcm->layout, pcm->bytes, frames, buffer);
	encoder_wrote(encoder, (int)frames);
	return true;
}

#endif
