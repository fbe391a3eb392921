// SPDX-License-Identifier: ISC
// What the input is, told from its first bytes, looked at without taking
// them (but for an ID3v2 tag, which is taken to see what stands behind it):
//   "RIFF", "RF64" or "RIFX" (big-endian), size, "WAVE": WAV
//   the "riff" GUID, size, the "wave" GUID: Sony Wave64
//   "FORM", size, "AIFF" or "AIFC": AIFF and AIFF-C
//   "caff", version 1: Core Audio Format
//   ".snd", a data offset of 24 or more: Sun/NeXT AU
//   "fLaC", at the start or behind an ID3v2 tag: FLAC
//   an Ogg page whose first packet begins 0x7F "FLAC": Ogg FLAC
//   "FORM", size, "8SVX": Amiga IFF 8SVX
// and refused, so that their bytes are not encoded as noise: an ID3v2 tag
// with anything else behind it (MP3); a frame header of MPEG audio, AAC in
// ADTS, AC-3 or E-AC-3, or DTS, followed by another where its length says;
// another Ogg stream, Matroska, MP4, ASF, WavPack, TTA, Monkey's Audio,
// Musepack, AMR, MIDI, and RIFF of another form than WAVE, each by its
// signature and, where a few bytes of samples could show that by chance, the
// fields behind it. Bytes that only begin like one of these are bare
// samples.
#ifndef PCMPRESS_RECOGNISE_H
#define PCMPRESS_RECOGNISE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "reader.h"
#include "sniff.h"
#include "tags.h"

enum input_kind {
	INPUT_BARE = 0,
	INPUT_WAV,    // "RIFF" or "RF64"
	INPUT_RIFX,   // WAV with every number big-endian
	INPUT_WAVE64,
	INPUT_AIFF,
	INPUT_AIFC,
	INPUT_CAF,
	INPUT_AU,
	INPUT_FLAC,     // the reader stands at "fLaC"
	INPUT_OGG_FLAC, // the reader stands at the first page
	INPUT_8SVX,
	INPUT_MP3,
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
};

// The line that refuses an input of `kind`, or NULL for one that is encoded.
inline const char *input_refused(enum input_kind kind)
{
	switch (kind) {
	case INPUT_MP3:
		return "Input is MP3 audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_MP4:
		return "Input is an MP4 or M4A file: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_MATROSKA:
		return "Input is a Matroska or WebM file: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_OGG:
		return "Input is already an Ogg stream: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_AAC:
		return "Input is AAC audio (ADTS): pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_ASF:
		return "Input is an ASF file (WMA or WMV): pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_WAVPACK:
		return "Input is WavPack audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_TTA:
		return "Input is TTA audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_MONKEYS:
		return "Input is Monkey's Audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_MUSEPACK:
		return "Input is Musepack audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_AC3:
		return "Input is AC-3 or E-AC-3 audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_DTS:
		return "Input is DTS audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_AMR:
		return "Input is AMR audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_MIDI:
		return "Input is a MIDI file, which holds no audio: pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	case INPUT_RIFF_OTHER:
		return "Input is a RIFF file of another form than WAVE (AVI, ...): pcmpress takes PCM in WAV, AIFF, CAF, Wave64 or AU files, FLAC, or bare 16-bit stereo samples.";
	default:
		return NULL;
	}
}

// The container's name in the messages about its format.
inline const char *input_name(enum input_kind kind)
{
	switch (kind) {
	case INPUT_WAVE64: return "Wave64";
	case INPUT_AIFF: return "AIFF";
	case INPUT_AIFC: return "AIFF-C";
	case INPUT_CAF: return "CAF";
	case INPUT_AU: return "AU";
	case INPUT_8SVX: return "8SVX";
	case INPUT_FLAC:
	case INPUT_OGG_FLAC: return "FLAC";
	default: return "WAV";
	}
}

// Wave64 names its chunks by GUIDs: the four characters, then these.
const unsigned char wave64_guid_tail[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const unsigned char wave64_riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                       0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

inline bool wave64_is(const unsigned char *guid, const char *name)
{
	return memcmp(guid, name, 4) == 0 && memcmp(guid + 4, wave64_guid_tail, 12) == 0;
}

// Ogg's page header: 27 bytes, the last the count of lacing values that
// follow it. Ogg FLAC's first packet begins 0x7F "FLAC".
const size_t ogg_page_header = 27;
const unsigned char ogg_flac_mark[5] = {0x7f, 'F', 'L', 'A', 'C'};

// How many bytes of an Ogg stream's start must be at hand to tell whether
// its first packet is FLAC's, given the `count` bytes of it at `start`: the
// page header, its lacing values, then the first five bytes of the body
// (fewer when the page holds fewer); at most 287.
inline size_t ogg_flac_need(const unsigned char *start, size_t count)
{
	if (count < ogg_page_header)
		return ogg_page_header;
	size_t segments = start[26], body = 0;
	if (count < ogg_page_header + segments)
		return ogg_page_header + segments;
	for (size_t i = 0; i < segments; i++)
		body += start[ogg_page_header + i];
	return ogg_page_header + segments + (body < sizeof ogg_flac_mark ? body : sizeof ogg_flac_mark);
}

// Whether the Ogg stream whose first `count` bytes are at `start` (as many
// as ogg_flac_need asks for, or fewer at the end of the input) is Ogg FLAC.
inline bool ogg_is_flac(const unsigned char *start, size_t count)
{
	if (count < ogg_page_header || memcmp(start, "OggS", 4) != 0)
		return false;
	size_t body = ogg_page_header + start[26];
	return count >= body + sizeof ogg_flac_mark && memcmp(start + body, ogg_flac_mark, sizeof ogg_flac_mark) == 0;
}

// Whether the input starts with the `need` bytes of a header, at least.
inline bool recognise_holds(struct reader *in, size_t need, const unsigned char **start)
{
	return reader_look(in, need, start) >= need;
}

// What the input is. Nothing is taken, but an ID3v2 tag: then the reader
// stands behind it, at "fLaC" for FLAC, and the tag is left in `*id3`
// (where that is not NULL, and the tag is at most tags_chunk_most long).
inline enum input_kind recognise(struct reader *in, std::vector<unsigned char> *id3 = NULL)
{
	const unsigned char *start;
	if (!recognise_holds(in, 8, &start))
		return INPUT_BARE;
	if (memcmp(start, "RIFF", 4) == 0 || memcmp(start, "RF64", 4) == 0 || memcmp(start, "RIFX", 4) == 0) {
		if (!recognise_holds(in, 12, &start))
			return INPUT_BARE;
		if (memcmp(start + 8, "WAVE", 4) == 0)
			return start[3] == 'X' ? INPUT_RIFX : INPUT_WAV;
		// Another form of RIFF, where a form name and a chunk name stand.
		if (memcmp(start, "RIFF", 4) == 0 && recognise_holds(in, 16, &start) && le32(start + 4) >= 8 &&
		    sniff_riff_name(start + 8) && sniff_riff_name(start + 12))
			return INPUT_RIFF_OTHER;
		return INPUT_BARE;
	}
	if (memcmp(start, "FORM", 4) == 0) {
		if (!recognise_holds(in, 12, &start))
			return INPUT_BARE;
		return memcmp(start + 8, "AIFF", 4) == 0 ? INPUT_AIFF
		       : memcmp(start + 8, "AIFC", 4) == 0 ? INPUT_AIFC
		       : memcmp(start + 8, "8SVX", 4) == 0 ? INPUT_8SVX
		                                            : INPUT_BARE;
	}
	if (memcmp(start, wave64_riff, 8) == 0) {
		if (!recognise_holds(in, 40, &start) || memcmp(start + 8, wave64_riff + 8, 8) != 0 ||
		    !wave64_is(start + 24, "wave"))
			return INPUT_BARE;
		return INPUT_WAVE64;
	}
	if (start[0] == 'I' && start[1] == 'D' && start[2] == '3') {
		// MP3 unless FLAC follows; a tag that the input ends in is MP3's.
		uint32_t length = recognise_holds(in, 10, &start) ? sniff_id3_length(start) : 0;
		if (length == 0)
			return INPUT_BARE;
		if (id3 == NULL || !tags_hold(in, length, id3))
			reader_skip(in, length - in->taken);
		return reader_look(in, 4, &start) == 4 && memcmp(start, "fLaC", 4) == 0 ? INPUT_FLAC : INPUT_MP3;
	}
	if (size_t length = sniff_mpeg_frame_length(start); length != 0) {
		// The next frame header, and the whole of the bare search's reach:
		// an input that ends sooner is bare.
		size_t need = length + 4 > 60 ? length + 4 : 60;
		if (!recognise_holds(in, need, &start))
			return INPUT_BARE;
		const unsigned char *second = start + length;
		if (sniff_mpeg_frame_length(second) == 0 || sniff_mpeg_stream(second) != sniff_mpeg_stream(start))
			return INPUT_BARE;
		return INPUT_MP3;
	}
	if (size_t length = sniff_adts_frame_length(start); length != 0) {
		if (!recognise_holds(in, length + 7, &start))
			return INPUT_BARE;
		const unsigned char *second = start + length;
		if (sniff_adts_frame_length(second) == 0 || sniff_adts_stream(second) != sniff_adts_stream(start))
			return INPUT_BARE;
		return INPUT_AAC;
	}
	if (size_t length = sniff_ac3_frame_length(start); length != 0) {
		if (!recognise_holds(in, length + 6, &start) || sniff_ac3_frame_length(start + length) == 0)
			return INPUT_BARE;
		return INPUT_AC3;
	}
	if (size_t length = sniff_dts_frame_length(start); length != 0) {
		if (!recognise_holds(in, length + 8, &start) || sniff_dts_frame_length(start + length) == 0)
			return INPUT_BARE;
		return INPUT_DTS;
	}
	if (memcmp(start, "caff", 4) == 0 && start[4] == 0 && start[5] == 1)
		return INPUT_CAF;
	if (memcmp(start, ".snd", 4) == 0 && be32(start + 4) >= 24)
		return INPUT_AU;
	// AU as little-endian systems wrote it: the magic word's bytes swapped
	// (Audacity), or DEC's magic, which sox writes swapped.
	if ((memcmp(start, "dns.", 4) == 0 || memcmp(start, ".sd\0", 4) == 0 || memcmp(start, "\0ds.", 4) == 0) &&
	    le32(start + 4) >= 24)
		return INPUT_AU;
	if (memcmp(start, "OggS", 4) == 0) {
		size_t count = 8, need;
		while ((need = ogg_flac_need(start, count)) > count)
			if ((count = reader_look(in, need, &start)) < need)
				break;
		return ogg_is_flac(start, count) ? INPUT_OGG_FLAC : INPUT_OGG;
	}
	if (memcmp(start, "fLaC", 4) == 0)
		return INPUT_FLAC;
	if (memcmp(start, "\x1a\x45\xdf\xa3", 4) == 0)
		return INPUT_MATROSKA;
	if (memcmp(start + 4, "ftyp", 4) == 0)
		return INPUT_MP4;
	static const unsigned char asf_guid[16] = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
	                                           0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
	if (memcmp(start, asf_guid, 8) == 0)
		return recognise_holds(in, 16, &start) && memcmp(start, asf_guid, 16) == 0 ? INPUT_ASF : INPUT_BARE;
	// WavPack: a block's version, 0x402 to 0x410.
	if (memcmp(start, "wvpk", 4) == 0)
		return recognise_holds(in, 10, &start) && le16(start + 8) >= 0x402 && le16(start + 8) <= 0x410
		           ? INPUT_WAVPACK
		           : INPUT_BARE;
	// TTA: format 1 (2 is encrypted), channels, bits and rate that can be.
	if (memcmp(start, "TTA1", 4) == 0)
		return recognise_holds(in, 14, &start) && (le16(start + 4) == 1 || le16(start + 4) == 2) &&
		               le16(start + 6) != 0 && le16(start + 8) >= 8 && le16(start + 8) <= 32 && le32(start + 10) != 0
		           ? INPUT_TTA
		           : INPUT_BARE;
	if (memcmp(start, "MAC ", 4) == 0)
		return INPUT_MONKEYS;
	// Musepack SV8, and SV7 with its stream version.
	if (memcmp(start, "MPCK", 4) == 0 || (memcmp(start, "MP+", 3) == 0 && (start[3] & 0x0f) == 7))
		return INPUT_MUSEPACK;
	if (memcmp(start, "#!AMR", 5) == 0)
		return start[5] == '\n' || (recognise_holds(in, 9, &start) && memcmp(start + 5, "-WB\n", 4) == 0)
		           ? INPUT_AMR
		           : INPUT_BARE;
	// MIDI: the header chunk, which is 6 bytes long.
	if (memcmp(start, "MThd", 4) == 0 && be32(start + 4) == 6)
		return INPUT_MIDI;
	return INPUT_BARE;
}

#endif
