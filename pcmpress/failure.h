// SPDX-License-Identifier: ISC
// What stops a run that has begun, each with its one line.
#ifndef PCMPRESS_FAILURE_H
#define PCMPRESS_FAILURE_H

enum failure {
	FAILED_NOTHING = 0,
	FAILED_READ,
	FAILED_WRITE,
	FAILED_FLAC_DECODER, // libFLAC could not set a decoder up
	FAILED_NO_STREAMINFO,
	FAILED_ENCODER,      // libvorbisenc takes no such channel count and rate
};

inline const char *failure_text(enum failure failure)
{
	switch (failure) {
	case FAILED_NOTHING: return "";
	case FAILED_READ: return "Error reading standard input.";
	case FAILED_WRITE: return "Error writing standard output.";
	case FAILED_FLAC_DECODER: return "FLAC decoder could not be set up.";
	case FAILED_NO_STREAMINFO: return "FLAC stream has no STREAMINFO block.";
	case FAILED_ENCODER: return "Vorbis encoder could not be set up for this channel count and sampling rate.";
	}
	return "";
}

#endif
