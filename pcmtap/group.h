// SPDX-License-Identifier: ISC
// Which logical stream of an Ogg group carries the Vorbis audio.
#ifndef PCMTAP_GROUP_H
#define PCMTAP_GROUP_H

#include <cstring>

// Whether a logical stream's first packet is a Vorbis identification header:
// packet type 1, then "vorbis". Every other codec's first packet begins
// otherwise (Theora 0x80 "theora", Skeleton "fishead\0", Opus "OpusHead",
// FLAC 0x7f "FLAC"); whether the rest of the header holds is libvorbis's
// to judge.
inline bool vorbis_first_packet(const unsigned char *packet, long bytes)
{
	return bytes >= 7 && memcmp(packet, "\x01vorbis", 7) == 0;
}

#endif
