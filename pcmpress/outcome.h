// SPDX-License-Identifier: ISC
// How a run ends: the stream written, or the one reason it was not (or not
// whole), each with its one line. A walker, the layout, the FLAC decoder or
// the encoder decides it once, and the run hands it to main as it is.
#ifndef PCMPRESS_OUTCOME_H
#define PCMPRESS_OUTCOME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum outcome {
	ENCODABLE = 0,        // so far nothing stops the run; at its end, the stream is out
	REFUSED_INPUT,        // another kind of file, told by its signature
	REFUSED_FORMAT,       // not integer PCM, float, A-law or mu-law; format fields too short to say
	REFUSED_COMPRESSED,   // samples of a compression that the container names
	REFUSED_SIZE,         // bits per sample that the format does not come in
	REFUSED_NO_CHANNELS,  // no channels, or a rate of 0
	REFUSED_CHANNELS,     // more than Vorbis carries
	REFUSED_BLOCK_ALIGN,  // a frame size other than the channel count times the bytes of a sample
	REFUSED_CHANNEL_MASK, // speakers that Vorbis's order for the count has no place for
	REFUSED_NO_FORMAT,    // a container's samples before its format chunk
	REFUSED_STEREO_BODY,  // an 8SVX stereo body too large to hold
	FAILED_READ,
	FAILED_WRITE,
	FAILED_FLAC_DECODER,  // libFLAC could not set a decoder up
	FAILED_NO_STREAMINFO,
	FAILED_ENCODER,       // libvorbisenc takes no such channel count and rate
	FAILED_SETTING,       // nor the quality or bit rate that the command line gives for them
	REFUSED_LOOP,         // a loop that the command line gives ends beyond the input's stated length
	LOST_AUDIO,           // the stream is out, but audio was lost on the way, each loss said as it was met
};

// What a line about an outcome names: the input's kind in words (for
// REFUSED_INPUT, "MP3 audio"), the container's name, and what its format
// states of the channels and of their compression.
struct outcome_facts {
	const char *phrase;
	const char *container;
	uint32_t mask;
	uint32_t channels;
	const char *compression;
	const char *tail; // what pcmpress takes, for REFUSED_INPUT
	const char *input; // the input file's name, NULL for standard input
	const char *setting; // the encoder's setting in words, "quality 5" or "128 kbit/s"
	uint32_t rate;
	uint64_t loop_start, loop_length, length; // in sample frames
};

// The line that says why a run ended with `outcome`, written into `line`;
// empty for a stream that is out (LOST_AUDIO said each loss already).
inline const char *outcome_text(char *line, size_t size, enum outcome outcome, const struct outcome_facts *facts)
{
	const char *container = facts->container;
	switch (outcome) {
	case ENCODABLE:
	case LOST_AUDIO:
		snprintf(line, size, "%s", "");
		break;
	case REFUSED_INPUT:
		snprintf(line, size, "Input is %s: %s", facts->phrase, facts->tail);
		break;
	case REFUSED_FORMAT:
		snprintf(line, size, "Unsupported %s format: only PCM, float, A-law and mu-law samples.", container);
		break;
	case REFUSED_COMPRESSED:
		snprintf(line, size, "Unsupported %s format: its samples are %s-compressed.", container, facts->compression);
		break;
	case REFUSED_SIZE:
		snprintf(line, size, "Unsupported %s sample size.", container);
		break;
	case REFUSED_NO_CHANNELS:
		snprintf(line, size, "%s format has 0 channels or a sampling rate of 0.", container);
		break;
	case REFUSED_CHANNELS:
		snprintf(line, size, "%s format has more channels than Vorbis can carry.", container);
		break;
	case REFUSED_BLOCK_ALIGN:
		snprintf(line, size, "%s block alignment does not match the channels and sample size.", container);
		break;
	case REFUSED_CHANNEL_MASK:
		snprintf(line, size, "%s channel mask 0x%x names speakers that Vorbis's order for %u channels has no place for.",
		         container, (unsigned)facts->mask, (unsigned)facts->channels);
		break;
	case REFUSED_NO_FORMAT:
		snprintf(line, size, "%s file has no format chunk before its samples.", container);
		break;
	case REFUSED_STEREO_BODY:
		snprintf(line, size, "%s stereo body is larger than the 16 MiB that pcmpress holds to interleave it.",
		         container);
		break;
	case FAILED_READ:
		if (facts->input != NULL)
			snprintf(line, size, "Error reading '%s'.", facts->input);
		else
			snprintf(line, size, "%s", "Error reading standard input.");
		break;
	case FAILED_WRITE:
		snprintf(line, size, "%s", "Error writing standard output.");
		break;
	case FAILED_FLAC_DECODER:
		snprintf(line, size, "%s", "FLAC decoder could not be set up.");
		break;
	case FAILED_NO_STREAMINFO:
		snprintf(line, size, "%s", "FLAC stream has no STREAMINFO block.");
		break;
	case FAILED_ENCODER:
		snprintf(line, size, "%s", "Vorbis encoder could not be set up for this channel count and sampling rate.");
		break;
	case FAILED_SETTING:
		snprintf(line, size, "Vorbis encoder cannot encode %s at %u Hz and %u %s.", facts->setting,
		         (unsigned)facts->rate, (unsigned)facts->channels, facts->channels == 1 ? "channel" : "channels");
		break;
	case REFUSED_LOOP:
		snprintf(line, size, "Loop of %llu frames from frame %llu ends beyond the input's %llu sample frames.",
		         (unsigned long long)facts->loop_length, (unsigned long long)facts->loop_start,
		         (unsigned long long)facts->length);
		break;
	}
	return line;
}

#endif
