// SPDX-License-Identifier: ISC
// FLAC and Ogg FLAC streams, for the tests and the fuzz seeds: libFLAC's
// encoder writing into memory, as to a file it can seek back in (STREAMINFO's
// sample count and MD5 signature filled in) or as to a pipe (both left 0),
// with any metadata blocks; and metadata blocks built by hand, for the
// streams that the encoder does not write. Header-only, libFLAC and the C++
// standard library.
#ifndef TESTS_SUPPORT_FLAC_H
#define TESTS_SUPPORT_FLAC_H

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wav.h"

// How the encoder writes: `count` fills in STREAMINFO's sample count at the
// end, as to a file that it can seek back in, and the MD5 signature with it
// (without it, as to a pipe, both stay 0); without `md5` the signature is
// set to all zeros afterwards, which says that there is none. `compression`
// is libFLAC's level, its default where negative; `blocks` are written
// after STREAMINFO (the encoder adds a VORBIS_COMMENT of its own where they
// hold none).
struct FlacPlan {
	unsigned bits = 16;
	unsigned rate = 44100;
	unsigned blocksize = 4096;
	bool count = true;
	bool md5 = true;
	bool ogg = false;
	int compression = -1;
	std::vector<FLAC__StreamMetadata *> blocks;
};

// The bytes the encoder wrote, and where each frame starts in them (in a
// native stream: an Ogg stream's frames stand inside pages).
struct FlacStream {
	std::string bytes;
	std::vector<size_t> frames;
};

struct FlacEncoderOutput {
	FlacStream stream;
	size_t at = 0;
};

inline FLAC__StreamEncoderWriteStatus flac_encoder_write(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                                         size_t bytes, uint32_t samples, uint32_t, void *data)
{
	FlacEncoderOutput *out = (FlacEncoderOutput *)data;
	std::string &to = out->stream.bytes;
	if (samples > 0)
		out->stream.frames.push_back(out->at);
	if (out->at > to.size())
		to.resize(out->at);
	to.replace(out->at, std::min(bytes, to.size() - out->at), (const char *)buffer, bytes);
	out->at += bytes;
	return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

inline FLAC__StreamEncoderSeekStatus flac_encoder_seek(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data)
{
	((FlacEncoderOutput *)data)->at = (size_t)offset;
	return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

inline FLAC__StreamEncoderTellStatus flac_encoder_tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *data)
{
	*offset = ((FlacEncoderOutput *)data)->at;
	return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Ogg FLAC's encoder reads back what it wrote, to fill in the first page.
inline FLAC__StreamEncoderReadStatus flac_encoder_read(const FLAC__StreamEncoder *, FLAC__byte buffer[], size_t *bytes,
                                                       void *data)
{
	FlacEncoderOutput *out = (FlacEncoderOutput *)data;
	const std::string &from = out->stream.bytes;
	size_t left = out->at < from.size() ? from.size() - out->at : 0;
	*bytes = std::min(*bytes, left);
	std::memcpy(buffer, from.data() + out->at, *bytes);
	out->at += *bytes;
	return *bytes ? FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE : FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
}

// `frames` frames of `channels` interleaved samples as a FLAC stream; empty
// bytes when libFLAC refuses.
inline FlacStream flac_encode_interleaved(unsigned channels, const std::vector<FLAC__int32> &interleaved,
                                          const FlacPlan &plan)
{
	FlacEncoderOutput out;
	FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
	if (encoder == nullptr)
		return {};
	uint32_t frames = channels == 0 ? 0 : (uint32_t)(interleaved.size() / channels);
	bool set = FLAC__stream_encoder_set_channels(encoder, channels) &&
	           FLAC__stream_encoder_set_bits_per_sample(encoder, plan.bits) &&
	           FLAC__stream_encoder_set_sample_rate(encoder, plan.rate) &&
	           FLAC__stream_encoder_set_blocksize(encoder, plan.blocksize) &&
	           (plan.compression < 0 || FLAC__stream_encoder_set_compression_level(encoder, (uint32_t)plan.compression)) &&
	           // 32 bits a sample lie outside FLAC's streamable subset.
	           FLAC__stream_encoder_set_streamable_subset(encoder, plan.bits <= 24);
	std::vector<FLAC__StreamMetadata *> blocks = plan.blocks;
	if (set && !blocks.empty())
		set = FLAC__stream_encoder_set_metadata(encoder, blocks.data(), (uint32_t)blocks.size());
	FLAC__StreamEncoderSeekCallback seek = plan.count ? flac_encoder_seek : nullptr;
	FLAC__StreamEncoderTellCallback tell = plan.count ? flac_encoder_tell : nullptr;
	FLAC__StreamEncoderInitStatus status =
	    !set ? FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
	    : plan.ogg
	        ? FLAC__stream_encoder_init_ogg_stream(encoder, flac_encoder_read, flac_encoder_write, seek, tell, nullptr,
	                                               &out)
	        : FLAC__stream_encoder_init_stream(encoder, flac_encoder_write, seek, tell, nullptr, &out);
	bool ok = status == FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
	          FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), frames);
	ok = FLAC__stream_encoder_finish(encoder) && ok;
	FLAC__stream_encoder_delete(encoder);
	if (!ok || out.stream.bytes.size() < 8 + 34)
		return {};
	if (!plan.md5 && !plan.ogg)
		out.stream.bytes.replace(8 + 18, 16, std::string(16, '\0'));
	return out.stream;
}

// A sample in -1..1 as an integer of `bits` bits: times 2^(bits - 1),
// rounded, held within the range.
inline FLAC__int32 flac_sample(float value, unsigned bits)
{
	double full = std::ldexp(1.0, (int)bits - 1);
	double scaled = std::floor((double)value * full + 0.5);
	return (FLAC__int32)std::max(-full, std::min(full - 1, scaled));
}

// `audio` (audio[channel][frame], in -1..1) as a FLAC stream.
inline FlacStream flac_encode(const std::vector<std::vector<float>> &audio, const FlacPlan &plan)
{
	unsigned channels = (unsigned)audio.size();
	size_t frames = audio.empty() ? 0 : audio[0].size();
	std::vector<FLAC__int32> interleaved;
	for (size_t i = 0; i < frames; i++)
		for (unsigned c = 0; c < channels; c++)
			interleaved.push_back(flac_sample(audio[c][i], plan.bits));
	return flac_encode_interleaved(channels, interleaved, plan);
}

// A metadata block as a native stream holds it: the last-block flag and
// the type in one byte, a 24-bit length, the body.
inline std::string flac_block(unsigned type, const std::string &body, bool last)
{
	return std::string(1, (char)((last ? 0x80 : 0) | type)) + be_bytes(body.size(), 3) + body;
}

// STREAMINFO's 34-byte body: blocks of 4,096 samples, frame sizes unknown,
// `rate`, `channels`, `bits`, `total` samples a channel (0: not known), and
// no MD5 signature.
inline std::string flac_streaminfo(unsigned rate, unsigned channels, unsigned bits, uint64_t total)
{
	uint64_t packed = (uint64_t)rate << 44 | (uint64_t)(channels - 1) << 41 | (uint64_t)(bits - 1) << 36 |
	                  (total & 0xfffffffffull);
	return be_bytes(4096, 2) + be_bytes(4096, 2) + be_bytes(0, 3) + be_bytes(0, 3) + be_bytes(packed, 8) +
	       std::string(16, '\0');
}

// VORBIS_COMMENT's body: the vendor string and `entries`, lengths
// little-endian.
inline std::string flac_comments(const std::string &vendor, const std::vector<std::string> &entries)
{
	std::string body = le_bytes(vendor.size(), 4) + vendor + le_bytes(entries.size(), 4);
	for (const std::string &entry : entries)
		body += le_bytes(entry.size(), 4) + entry;
	return body;
}

#endif
