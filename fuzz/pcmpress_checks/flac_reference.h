// SPDX-License-Identifier: ISC
// FLAC and Ogg FLAC: the harness's own decode of the input with libFLAC
// (from memory, its own callbacks, the same metadata blocks asked for, MD5
// checking on), in step with the tool. Every run of frames fed must be the
// next frame of this decode that fits the stream (STREAMINFO's channel
// count, 4 to 32 bits, samples), each sample at full scale 2^(bits - 1) in
// the Vorbis place its speaker has (WAV's default order, or the one a
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment names, read here); every such
// frame must be fed; the run's verdict must be "audio lost" exactly where
// this decode reports an error, has a frame that does not fit, falls short
// of or beyond STREAMINFO's sample count, or misses the MD5 signature; a
// stream without STREAMINFO writes nothing. The comment header carries the
// stream's comments and pictures but ENCODER and the mask.
#ifndef PCMPRESS_CHECKS_FLAC_REFERENCE_H
#define PCMPRESS_CHECKS_FLAC_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <strings.h>

#include <FLAC/stream_decoder.h>

#include "reader_checks.h"
#include "sample_oracle.h"

// The bytes an ID3v2 tag at the start of the input takes, or 0 where there
// is none: a 10-byte header ("ID3", a major version of 2 to 4 and a
// revision other than 0xFF), the size in four 7-bit bytes, and 10 more for
// the footer that flag 0x10 announces.
inline uint64_t id3_tag_length(const uint8_t *data, size_t size)
{
	if (size < 10 || memcmp(data, "ID3", 3) != 0 || data[3] < 2 || data[3] > 4 || data[4] == 0xff)
		return 0;
	uint64_t length = 0;
	for (int i = 6; i < 10; i++) {
		if (data[i] >= 0x80)
			return 0;
		length = length * 128 + data[i];
	}
	return 10 + length + (data[5] & 0x10 ? 10 : 0);
}

// Where a FLAC stream starts in the input by its own magic, or -1: "fLaC"
// at the start or behind an ID3v2 tag; an Ogg page whose body (as its
// lacing values count it, 5 bytes or more) begins 0x7F "FLAC".
inline long long flac_stream_at(const uint8_t *data, size_t size)
{
	if (size >= 8 && memcmp(data, "fLaC", 4) == 0)
		return 0;
	uint64_t tag = id3_tag_length(data, size);
	if (tag != 0 && tag + 4 <= size && memcmp(data + tag, "fLaC", 4) == 0)
		return (long long)tag;
	if (size < 27 || memcmp(data, "OggS", 4) != 0 || size < 27 + (size_t)data[26])
		return -1;
	size_t body = 27 + (size_t)data[26], lacing = 0;
	for (size_t i = 27; i < body; i++)
		lacing += data[i];
	if (lacing >= 5 && body + 5 <= size && memcmp(data + body, "\x7f" "FLAC", 5) == 0)
		return 0;
	return -1;
}

// A comment the Vorbis header must hold: the text, or for a picture the
// block's body, which the comment holds in base64.
struct expected_comment {
	std::string text;
	bool picture;
};

// The mask of a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, read here: the
// name in any case, '=', "0x" or "0X" and 1 to 8 hexadecimal digits.
inline bool own_channel_mask(const unsigned char *entry, size_t length, uint32_t *mask)
{
	static const char name[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
	size_t name_length = sizeof name - 1;
	if (length < name_length + 3 || length > name_length + 10 || strncasecmp((const char *)entry, name, name_length))
		return false;
	std::string value((const char *)entry + name_length, length - name_length);
	if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X') ||
	    value.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
		return false;
	*mask = (uint32_t)strtoul(value.c_str() + 2, NULL, 16);
	return true;
}

inline bool named(const unsigned char *entry, size_t length, const char *name)
{
	size_t name_length = strlen(name);
	return length > name_length && entry[name_length] == '=' && strncasecmp((const char *)entry, name, name_length) == 0;
}

inline void put_be32(std::string &out, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out += (char)(value >> shift & 0xff);
}

// A frame as libFLAC hands it over: its samples channel after channel.
struct ReferenceFrame {
	unsigned blocksize, channels, bits;
	std::vector<FLAC__int32> samples;
};

struct FlacReference {
	bool active; // the input is FLAC by its magic
	bool id3_in_front;
	FLAC__StreamDecoder *decoder;
	const uint8_t *bytes;
	size_t size, at;
	bool metadata_done;
	bool streaminfo_seen;
	FLAC__StreamMetadata_StreamInfo streaminfo;
	uint32_t mask;
	std::vector<expected_comment> comments;
	std::deque<ReferenceFrame> frames; // handed over and not yet looked at
	ReferenceFrame frame;              // the one looked at last
	uint64_t handed, fed;              // samples a channel
	long errors, misfits;
	uint64_t steps;
};

inline FLAC__StreamDecoderReadStatus reference_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                                    void *data)
{
	FlacReference *ref = (FlacReference *)data;
	size_t left = ref->size - ref->at, count = left < *bytes ? left : *bytes;
	memcpy(buffer, ref->bytes + ref->at, count);
	ref->at += count;
	*bytes = count;
	return count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

inline FLAC__bool reference_eof(const FLAC__StreamDecoder *, void *data)
{
	const FlacReference *ref = (const FlacReference *)data;
	return ref->at == ref->size;
}

inline void reference_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	FlacReference *ref = (FlacReference *)data;
	fz::note(100, block->type);
	if (ref->metadata_done)
		return;
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		// A stream has one, the first block; a damaged one may seem to
		// hold more.
		if (!ref->streaminfo_seen)
			ref->streaminfo = block->data.stream_info;
		ref->streaminfo_seen = true;
	} else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
		const FLAC__StreamMetadata_VorbisComment &tags = block->data.vorbis_comment;
		for (FLAC__uint32 i = 0; i < tags.num_comments; i++) {
			const unsigned char *entry = tags.comments[i].entry;
			size_t length = tags.comments[i].length;
			if (entry == NULL)
				continue;
			own_channel_mask(entry, length, &ref->mask);
			// vorbis_comment_add takes a C string: an entry goes over up
			// to a NUL in it.
			if (!named(entry, length, "ENCODER") && !named(entry, length, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK"))
				ref->comments.push_back({std::string((const char *)entry, strnlen((const char *)entry, length)), false});
		}
	} else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
		const FLAC__StreamMetadata_Picture &picture = block->data.picture;
		const char *mime = picture.mime_type ? picture.mime_type : "";
		const char *description = picture.description ? (const char *)picture.description : "";
		uint32_t data_length = picture.data ? picture.data_length : 0;
		std::string body;
		put_be32(body, (uint32_t)picture.type);
		put_be32(body, (uint32_t)strlen(mime));
		body += mime;
		put_be32(body, (uint32_t)strlen(description));
		body += description;
		for (uint32_t number : {picture.width, picture.height, picture.depth, picture.colors, data_length})
			put_be32(body, number);
		body.append((const char *)picture.data, data_length);
		ref->comments.push_back({body, true});
	}
}

inline FLAC__StreamDecoderWriteStatus reference_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                      const FLAC__int32 *const channel[], void *data)
{
	FlacReference *ref = (FlacReference *)data;
	unsigned samples = frame->header.blocksize, channels = frame->header.channels;
	if (!ref->metadata_done && samples != 0)
		fail("libFLAC handed a frame of %u samples while reading the metadata", samples);
	ref->frames.push_back({samples, channels, frame->header.bits_per_sample, {}});
	std::vector<FLAC__int32> &copy = ref->frames.back().samples;
	for (unsigned c = 0; c < channels; c++)
		copy.insert(copy.end(), channel[c], channel[c] + samples);
	ref->handed += samples;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

inline void reference_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	fz::note(102, status);
	((FlacReference *)data)->errors++;
}

// Where the input is FLAC by its magic, the decode set up over it and its
// metadata read up to the first frame.
inline void flac_reference_start(FlacReference *ref, const uint8_t *data, size_t size)
{
	long long at = flac_stream_at(data, size);
	ref->active = at >= 0;
	if (!ref->active)
		return;
	ref->id3_in_front = at > 0;
	ref->bytes = data + at;
	ref->size = size - (size_t)at;
	ref->decoder = FLAC__stream_decoder_new();
	if (ref->decoder == NULL)
		fail("no FLAC decoder for the harness");
	FLAC__stream_decoder_set_md5_checking(ref->decoder, true);
	for (FLAC__MetadataType type : {FLAC__METADATA_TYPE_VORBIS_COMMENT, FLAC__METADATA_TYPE_PICTURE})
		FLAC__stream_decoder_set_metadata_respond(ref->decoder, type);
	bool ogg = memcmp(data, "OggS", 4) == 0;
	auto init = ogg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
	FLAC__StreamDecoderInitStatus status = init(ref->decoder, reference_read, NULL, NULL, NULL, reference_eof,
	                                            reference_write, reference_metadata, reference_error, ref);
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
		fail("the harness's FLAC decoder set-up refused: %s", FLAC__StreamDecoderInitStatusString[status]);
	fz::note(103, FLAC__stream_decoder_process_until_end_of_metadata(ref->decoder));
	ref->metadata_done = true;
}

// The next frame of the decode that has samples; false at its end.
inline bool reference_next(FlacReference *ref)
{
	while (ref->frames.empty()) {
		if (++ref->steps > (uint64_t)ref->size + 2)
			fail("the harness's libFLAC takes step %llu on %zu bytes", (unsigned long long)ref->steps, ref->size);
		FLAC__bool ok = FLAC__stream_decoder_process_single(ref->decoder);
		FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(ref->decoder);
		fz::note(104, state);
		if (ref->frames.empty() && (!ok || (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
		                                    state != FLAC__STREAM_DECODER_READ_FRAME)))
			return false;
	}
	ref->frame = std::move(ref->frames.front());
	ref->frames.pop_front();
	return true;
}

// Whether the frame looked at last is one the tool feeds; the others with
// samples are counted as misfits.
inline bool reference_fits(FlacReference *ref)
{
	const ReferenceFrame &frame = ref->frame;
	if (frame.blocksize == 0)
		return false;
	bool fits = frame.channels == ref->streaminfo.channels && frame.bits >= 4 && frame.bits <= 32;
	ref->misfits += !fits;
	return fits;
}

// A run of `count` frames in `channels` channels fed by the tool: the next
// frame that fits, each sample in its speaker's Vorbis place.
inline void flac_check_run(FlacReference *ref, float *const *buffer, int count, int channels)
{
	if (!ref->streaminfo_seen || (unsigned)channels != ref->streaminfo.channels)
		fail("FLAC frames fed in %d channels, STREAMINFO %s %u", channels, ref->streaminfo_seen ? "states" : "absent",
		     ref->streaminfo.channels);
	do {
		if (!reference_next(ref))
			fail("the tool feeds %d samples after sample %llu, where the harness's decode has ended", count,
			     (unsigned long long)ref->fed);
	} while (!reference_fits(ref));
	const ReferenceFrame &frame = ref->frame;
	if ((unsigned)count != frame.blocksize)
		fail("the tool feeds %d samples at sample %llu; the harness's frame holds %u", count,
		     (unsigned long long)ref->fed, frame.blocksize);
	bool mask_applies = channels >= 2 && channels <= 8 && __builtin_popcount(ref->mask) == channels;
	std::vector<int> places = places_of(mask_applies ? ref->mask : 0, channels);
	if (places.empty())
		fail("FLAC frames fed for channel mask 0x%x, whose speakers Vorbis has no place for", ref->mask);
	for (int c = 0; c < channels; c++) {
		const FLAC__int32 *in = &frame.samples[(size_t)c * frame.blocksize];
		for (int i = 0; i < count; i++) {
			float want = (float)std::ldexp((double)in[i], -(int)(frame.bits - 1)), got = buffer[places[(size_t)c]][i];
			if (!(got == want) || !(got >= -1.0f && got <= 1.0f))
				fail("FLAC, %u bits, channel %d of %d, sample %llu: %.9g, not %.9g (value %d)", frame.bits, c, channels,
				     (unsigned long long)ref->fed + i, (double)got, (double)want, (int)in[i]);
		}
	}
	ref->fed += (uint64_t)count;
}

// The end of a run that wrote a stream, `lost` its verdict: every frame
// that fits fed, the verdict as the decode says.
inline void flac_check_end(FlacReference *ref, bool lost, int channels, long rate)
{
	if (!ref->streaminfo_seen)
		fail("a stream written from FLAC without STREAMINFO");
	if ((unsigned)channels != ref->streaminfo.channels || (unsigned long)rate != ref->streaminfo.sample_rate)
		fail("FLAC of %u channels at %u Hz written as %d at %ld", ref->streaminfo.channels,
		     ref->streaminfo.sample_rate, channels, rate);
	while (reference_next(ref))
		if (reference_fits(ref))
			fail("the tool's decode stops at sample %llu; the harness's goes on with a frame of %u",
			     (unsigned long long)ref->fed, ref->frame.blocksize);
	FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(ref->decoder);
	bool matched = FLAC__stream_decoder_finish(ref->decoder);
	uint64_t total = ref->streaminfo.total_samples;
	bool damaged = ref->errors != 0 || ref->misfits != 0 || (total != 0 && ref->fed != total) || !matched;
	fz::note(106, lost);
	if (lost != damaged)
		fail("verdict lost %d, not %d: %ld errors, %ld frames that do not fit, %llu of %llu samples, MD5 %s", lost,
		     damaged, ref->errors, ref->misfits, (unsigned long long)ref->fed, (unsigned long long)total,
		     matched ? "matched" : "missed");
	if (lost)
		return;
	// An input that ends inside the metadata (and states no sample count
	// nor signature) held no frame to lose.
	bool metadata_unended = state == FLAC__STREAM_DECODER_READ_METADATA && ref->handed == 0;
	if (state != FLAC__STREAM_DECODER_END_OF_STREAM && !metadata_unended)
		fail("a clean verdict where libFLAC stopped in state %s at offset %zu of %zu",
		     FLAC__StreamDecoderStateString[state], ref->at, ref->size);
}

inline void flac_reference_clear(FlacReference *ref)
{
	if (ref->decoder != NULL)
		FLAC__stream_decoder_delete(ref->decoder);
	ref->decoder = NULL;
}

#endif
