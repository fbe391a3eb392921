// SPDX-License-Identifier: ISC
// What a container's walker hands over: every walker takes the reader from
// the container's first byte up to its first sample and says in one
// `struct walk` what the samples are, the tags met on the way (and behind
// the samples, where the input can be gone back in), and what it had to
// hold. Its result is ENCODABLE, or the outcome that stops the run.
#ifndef PCMPRESS_WALK_H
#define PCMPRESS_WALK_H

#include <vector>

#include "layout.h"
#include "outcome.h"
#include "reader.h"
#include "tags.h"

// What an input is. Those below INPUT_ENCODED_KINDS have a walker, each a
// row of the container table; those above are refused by their signature.
enum input_kind {
	INPUT_BARE = 0,
	INPUT_WAV,    // "RIFF" or "RF64"
	INPUT_RIFX,   // WAV with every number big-endian
	INPUT_AIFF,
	INPUT_AIFC,
	INPUT_CAF,
	INPUT_WAVE64,
	INPUT_AU,
	INPUT_8SVX,
	INPUT_FLAC,     // the reader stands at "fLaC"
	INPUT_OGG_FLAC, // the reader stands at the first page
	INPUT_IRCAM,
	INPUT_NIST,
	INPUT_ENCODED_KINDS,
	INPUT_MP3 = INPUT_ENCODED_KINDS,
	INPUT_MP4,
	INPUT_MATROSKA,
	INPUT_OGG,
	INPUT_AAC,
	INPUT_ASF,
	INPUT_WAVPACK,
	INPUT_TTA,
	INPUT_MONKEYS,
	INPUT_MUSEPACK,
	INPUT_AC3,
	INPUT_DTS,
	INPUT_AMR,
	INPUT_MIDI,
	INPUT_RIFF_OTHER, // a RIFF form other than WAVE: AVI, WebP, ...
	INPUT_KINDS,
	// An ID3v2 tag, in front of what the input is: taken by id3_front().
	INPUT_ID3V2 = INPUT_KINDS,
};

struct flac_source;

struct walk {
	struct sound_format sound; // the samples as the container states them
	struct tags tags;
	// Samples held whole (8SVX stereo, interleaved), read from here and not
	// from the reader; empty when they follow on the reader.
	std::vector<unsigned char> held;
	// An ID3v2 tag that stood in front of the container, as it was.
	std::vector<unsigned char> front;
	// Where libFLAC decodes the samples: its decoder, set up by the walk
	// and let go by flac_release(); else NULL.
	struct flac_source *flac;
};

typedef enum outcome (*walker)(struct reader *in, enum input_kind kind, struct walk *walk);

#endif
