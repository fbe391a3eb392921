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
#include <cstring>

#include "convert.h"
#include "encoder.h"
#include "layout.h"
#include "reader.h"

// The most bytes a read of samples takes, and the longest copy of a header
// that is looked for at the input's end.
const size_t pcm_read_most = 4096;
const size_t pcm_trailer_most = 8192;

struct pcm_source {
	struct reader *in;
	struct sample_layout layout;
	bool limited;     // the sound data ends after `left` more bytes
	uint64_t left;
	size_t read_size; // whole frames
	size_t trailer;   // the bytes held back, which may be a copy of the header
	unsigned char trailer_head[16];
	size_t kept;      // bytes held back from the last read, at the start of `bytes`
	unsigned char bytes[pcm_read_most + pcm_trailer_most];
};

// The source of the samples that `sound` states in `layout`, which the
// reader stands at the first of.
inline void pcm_open(struct pcm_source *pcm, struct reader *in, const struct sound_format *sound,
                     const struct sample_layout *layout)
{
	pcm->in = in;
	pcm->layout = *layout;
	pcm->limited = sound->limited;
	pcm->left = sound->data_bytes;
	pcm->read_size = pcm_read_most / pcm->layout.frame_bytes * pcm->layout.frame_bytes;
	pcm->trailer = sound->trailer <= pcm_trailer_most ? sound->trailer : 0;
	memcpy(pcm->trailer_head, sound->trailer_head, sizeof pcm->trailer_head);
	pcm->kept = 0;
}

// The same where a copy of the header may end the input: the last
// `trailer` bytes read are held back until the input goes on beyond them,
// and dropped at its end when they begin as the header does.
inline size_t pcm_read_trailed(struct pcm_source *pcm)
{
	size_t want = pcm->read_size + pcm->trailer - pcm->kept;
	size_t got = reader_read(pcm->in, pcm->bytes + pcm->kept, want), held = pcm->kept + got, audio;
	size_t compared = pcm->trailer < sizeof pcm->trailer_head ? pcm->trailer : sizeof pcm->trailer_head;
	if (got == want)
		audio = pcm->read_size;
	else if (held >= pcm->trailer && memcmp(pcm->bytes + held - pcm->trailer, pcm->trailer_head, compared) == 0)
		audio = held - pcm->trailer;
	else
		audio = held;
	pcm->kept = got == want ? pcm->trailer : 0;
	return audio;
}

// Puts the next run of frames into `encoder`; false, with none put, at the
// end of the input or of the sound data, or where a read failed.
inline bool pcm_put(struct pcm_source *pcm, struct encoder *encoder)
{
	size_t got;
	if (pcm->trailer != 0) {
		got = pcm_read_trailed(pcm);
	} else {
		size_t want = pcm->limited && pcm->left < pcm->read_size ? (size_t)pcm->left : pcm->read_size;
		got = reader_read(pcm->in, pcm->bytes, want);
		if (pcm->limited)
			pcm->left -= got;
	}
	long frames = (long)(got / pcm->layout.frame_bytes);
	if (frames == 0)
		return false;
	float **buffer = encoder_buffer(encoder, (int)((pcm->read_size + pcm->trailer) / pcm->layout.frame_bytes));
	samples_convert(&pcm->layout, pcm->bytes, frames, buffer);
	encoder_wrote(encoder, (int)frames);
	if (pcm->kept != 0)
		memmove(pcm->bytes, pcm->bytes + pcm->read_size, pcm->kept);
	return true;
}

#endif
