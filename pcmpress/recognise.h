// SPDX-License-Identifier: ISC
// What the input is, told from its first bytes, looked at without taking
// any of them:
//   "RIFF", "RF64" or "RIFX" (big-endian), size, "WAVE": WAV
//   the "riff" GUID, size, the "wave" GUID: Sony Wave64
//   "FORM", size, "AIFF" or "AIFC": AIFF and AIFF-C
//   "caff", version 1: Core Audio Format
//   ".snd", a data offset of 24 or more: Sun/NeXT AU
//   "fLaC": FLAC
//   an Ogg page whose first packet begins 0x7F "FLAC": Ogg FLAC
//   "FORM", size, "8SVX": Amiga IFF 8SVX
//   one of IRCAM's seven magic words: IRCAM/BICSF
//   "NIST_1A\n", a size in 7 characters, "\n": NIST SPHERE
//   an ID3v2 tag: what stands behind it tells (FLAC, or MP3)
// and refused, so that their bytes are not encoded as noise: a frame
// header of MPEG audio, AAC in ADTS, AC-3 or E-AC-3, or DTS, followed by
// another where its length says; another Ogg stream, Matroska, MP4, ASF,
// WavPack, TTA, Monkey's Audio, Musepack, AMR, MIDI, and RIFF of another
// form than WAVE, each by its signature and, where a few bytes of samples
// could show that by chance, the fields behind it. Bytes that only begin
// like one of these are bare samples.
#ifndef PCMPRESS_RECOGNISE_H
#define PCMPRESS_RECOGNISE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "ircam.h"
#include "nist.h"
#include "reader.h"
#include "sniff.h"
#include "walk.h"
#include "wav.h"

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

// RIFF and its kin: WAV, RIFX, or RIFF of another form, where a form name
// and a chunk name stand.
inline enum input_kind recognise_riff(struct reader *in)
{
	const unsigned char *start;
	if (!recognise_holds(in, 12, &start))
		return INPUT_BARE;
	if (memcmp(start + 8, "WAVE", 4) == 0)
		return start[3] == 'X' ? INPUT_RIFX : INPUT_WAV;
	if (memcmp(start, "RIFF", 4) == 0 && recognise_holds(in, 16, &start) && le32(start + 4) >= 8 &&
	    sniff_riff_name(start + 8) && sniff_riff_name(start + 12))
		return INPUT_RIFF_OTHER;
	return INPUT_BARE;
}

// IFF's "FORM": AIFF, AIFF-C or 8SVX.
inline enum input_kind recognise_form(struct reader *in)
{
	const unsigned char *start;
	if (!recognise_holds(in, 12, &start))
		return INPUT_BARE;
	return memcmp(start + 8, "AIFF", 4) == 0   ? INPUT_AIFF
	       : memcmp(start + 8, "AIFC", 4) == 0 ? INPUT_AIFC
	       : memcmp(start + 8, "8SVX", 4) == 0 ? INPUT_8SVX
	                                            : INPUT_BARE;
}

// Whether a frame header of MPEG audio, AAC in ADTS, AC-3 or DTS stands at
// the start; then `*kind` is that format where the next header stands
// where the frame's length says, else INPUT_BARE. MPEG audio must leave
// the whole of the bare search's reach at hand: an input that ends sooner
// is bare.
inline bool recognise_frames(struct reader *in, const unsigned char *start, enum input_kind *kind)
{
	*kind = INPUT_BARE;
	if (size_t length = sniff_mpeg_frame_length(start); length != 0) {
		size_t need = length + 4 > 60 ? length + 4 : 60;
		if (recognise_holds(in, need, &start) && sniff_mpeg_frame_length(start + length) != 0 &&
		    sniff_mpeg_stream(start + length) == sniff_mpeg_stream(start))
			*kind = INPUT_MP3;
	} else if (size_t length = sniff_adts_frame_length(start); length != 0) {
		if (recognise_holds(in, length + 7, &start) && sniff_adts_frame_length(start + length) != 0 &&
		    sniff_adts_stream(start + length) == sniff_adts_stream(start))
			*kind = INPUT_AAC;
	} else if (size_t length = sniff_ac3_frame_length(start); length != 0) {
		if (recognise_holds(in, length + 6, &start) && sniff_ac3_frame_length(start + length) != 0)
			*kind = INPUT_AC3;
	} else if (size_t length = sniff_dts_frame_length(start); length != 0) {
		if (recognise_holds(in, length + 8, &start) && sniff_dts_frame_length(start + length) != 0)
			*kind = INPUT_DTS;
	} else {
		return false;
	}
	return true;
}

// An Ogg stream: Ogg FLAC where its first packet is FLAC's.
inline enum input_kind recognise_ogg(struct reader *in, const unsigned char *start)
{
	size_t count = 8, need;
	while ((need = ogg_flac_need(start, count)) > count)
		if ((count = reader_look(in, need, &start)) < need)
			break;
	return ogg_is_flac(start, count) ? INPUT_OGG_FLAC : INPUT_OGG;
}

// What confirms a signature where a few bytes of samples could begin so by
// chance: the fields behind it.
inline bool recognise_asf(struct reader *in)
{
	static const unsigned char asf_guid[16] = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
	                                           0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
	const unsigned char *start;
	return recognise_holds(in, 16, &start) && memcmp(start, asf_guid, 16) == 0;
}

// WavPack: a block's version, 0x402 to 0x410.
inline bool recognise_wavpack(struct reader *in)
{
	const unsigned char *start;
	return recognise_holds(in, 10, &start) && le16(start + 8) >= 0x402 && le16(start + 8) <= 0x410;
}

// TTA: format 1 (2 is encrypted), channels, bits and rate that can be.
inline bool recognise_tta(struct reader *in)
{
	const unsigned char *start;
	return recognise_holds(in, 14, &start) && (le16(start + 4) == 1 || le16(start + 4) == 2) && le16(start + 6) != 0 &&
	       le16(start + 8) >= 8 && le16(start + 8) <= 32 && le32(start + 10) != 0;
}

// Musepack SV7: its stream version.
inline bool recognise_musepack7(struct reader *in)
{
	const unsigned char *start;
	return recognise_holds(in, 4, &start) && (start[3] & 0x0f) == 7;
}

inline bool recognise_amr(struct reader *in)
{
	const unsigned char *start;
	return recognise_holds(in, 6, &start) &&
	       (start[5] == '\n' || (recognise_holds(in, 9, &start) && memcmp(start + 5, "-WB\n", 4) == 0));
}

// MIDI: the header chunk, which is 6 bytes long.
inline bool recognise_midi(struct reader *in)
{
	const unsigned char *start;
	return recognise_holds(in, 8, &start) && be32(start + 4) == 6;
}

// The inputs that are refused, with the words that the refusal calls each,
// and for those told by a signature of their own (in the order they are
// looked for) the bytes it is and what confirms them; the others are told
// by their frames, their pages or their form.
struct signature {
	enum input_kind kind;
	const char *phrase;
	const char *magic; // at `magic_at`, `magic_length` bytes; NULL: told elsewhere
	size_t magic_at, magic_length;
	bool (*confirmed)(struct reader *in); // NULL: the signature alone
};

inline constexpr struct signature signatures[] = {
    {INPUT_MATROSKA, "a Matroska or WebM file", "\x1a\x45\xdf\xa3", 0, 4, NULL},
    {INPUT_MP4, "an MP4 or M4A file", "ftyp", 4, 4, NULL},
    {INPUT_ASF, "an ASF file (WMA or WMV)", "\x30\x26\xb2\x75\x8e\x66\xcf\x11", 0, 8, recognise_asf},
    {INPUT_WAVPACK, "WavPack audio", "wvpk", 0, 4, recognise_wavpack},
    {INPUT_TTA, "TTA audio", "TTA1", 0, 4, recognise_tta},
    {INPUT_MONKEYS, "Monkey's Audio", "MAC ", 0, 4, NULL},
    {INPUT_MUSEPACK, "Musepack audio", "MPCK", 0, 4, NULL},
    {INPUT_MUSEPACK, "Musepack audio", "MP+", 0, 3, recognise_musepack7},
    {INPUT_AMR, "AMR audio", "#!AMR", 0, 5, recognise_amr},
    {INPUT_MIDI, "a MIDI file, which holds no audio", "MThd", 0, 4, recognise_midi},
    {INPUT_MP3, "MP3 audio", NULL, 0, 0, NULL},
    {INPUT_OGG, "already an Ogg stream", NULL, 0, 0, NULL},
    {INPUT_AAC, "AAC audio (ADTS)", NULL, 0, 0, NULL},
    {INPUT_AC3, "AC-3 or E-AC-3 audio", NULL, 0, 0, NULL},
    {INPUT_DTS, "DTS audio", NULL, 0, 0, NULL},
    {INPUT_RIFF_OTHER, "a RIFF file of another form than WAVE (AVI, ...)", NULL, 0, 0, NULL},
};

// The words that the refusal of `kind` calls it.
inline const char *signature_phrase(enum input_kind kind)
{
	for (const auto &signature : signatures)
		if (signature.kind == kind)
			return signature.phrase;
	return NULL;
}

// Whether every refused kind has its words.
constexpr bool signatures_name_every_refusal()
{
	for (int kind = INPUT_ENCODED_KINDS; kind < INPUT_KINDS; kind++) {
		bool found = false;
		for (const auto &signature : signatures)
			found = found || signature.kind == kind;
		if (!found)
			return false;
	}
	return true;
}
static_assert(signatures_name_every_refusal(), "a refused kind without a row in signatures[]");

// The first signature of the table that the input begins with decides: its
// kind where it is confirmed, else bare samples; INPUT_BARE for none.
inline enum input_kind recognise_signature(struct reader *in, const unsigned char *start)
{
	for (const auto &signature : signatures)
		if (signature.magic != NULL && memcmp(start + signature.magic_at, signature.magic, signature.magic_length) == 0)
			return signature.confirmed == NULL || signature.confirmed(in) ? signature.kind : INPUT_BARE;
	return INPUT_BARE;
}

// What the input is; nothing is taken. INPUT_ID3V2 for an ID3v2 tag, which
// id3_front() takes to see what stands behind it.
inline enum input_kind recognise(struct reader *in)
{
	const unsigned char *start;
	if (!recognise_holds(in, 8, &start))
		return INPUT_BARE;
	if (memcmp(start, "RIFF", 4) == 0 || memcmp(start, "RF64", 4) == 0 || memcmp(start, "RIFX", 4) == 0)
		return recognise_riff(in);
	if (memcmp(start, "FORM", 4) == 0)
		return recognise_form(in);
	if (memcmp(start, wave64_riff, 8) == 0)
		return recognise_holds(in, 40, &start) && memcmp(start + 8, wave64_riff + 8, 8) == 0 &&
		               wave64_is(start + 24, "wave")
		           ? INPUT_WAVE64
		           : INPUT_BARE;
	if (start[0] == 'I' && start[1] == 'D' && start[2] == '3')
		return recognise_holds(in, 10, &start) && sniff_id3_length(start) != 0 ? INPUT_ID3V2 : INPUT_BARE;
	enum input_kind framed;
	if (recognise_frames(in, start, &framed))
		return framed;
	if (memcmp(start, "caff", 4) == 0 && start[4] == 0 && start[5] == 1)
		return INPUT_CAF;
	if (memcmp(start, ".snd", 4) == 0 && be32(start + 4) >= 24)
		return INPUT_AU;
	// AU as little-endian systems wrote it: the magic word's bytes swapped
	// (Audacity), or DEC's magic, which sox writes swapped.
	if ((memcmp(start, "dns.", 4) == 0 || memcmp(start, ".sd\0", 4) == 0 || memcmp(start, "\0ds.", 4) == 0) &&
	    le32(start + 4) >= 24)
		return INPUT_AU;
	bool big_endian;
	if (ircam_magic(start, &big_endian))
		return INPUT_IRCAM;
	uint32_t stated_size;
	if (memcmp(start, "NIST_1A\n", 8) == 0)
		return recognise_holds(in, nist_lead, &start) && nist_stated_size(start, &stated_size) ? INPUT_NIST
		                                                                                     : INPUT_BARE;
	if (memcmp(start, "OggS", 4) == 0)
		return recognise_ogg(in, start);
	if (memcmp(start, "fLaC", 4) == 0)
		return INPUT_FLAC;
	return recognise_signature(in, start);
}

#endif
