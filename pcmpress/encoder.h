// SPDX-License-Identifier: ISC
// The Vorbis encoder (VBR quality 0.1 unless told otherwise) and the Ogg
// stream it writes: set up for a layout, its three header pages, frames put in, the pages that
// each block of analysis completes, the end of the stream. Every page goes
// to the caller's `page` routine; `frames`, when set, is shown each run of
// frames just before the encoder takes it.
#ifndef PCMPRESS_ENCODER_H
#define PCMPRESS_ENCODER_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "bytes.h"
#include "layout.h"

// How the encoder is set up: VBR at quality 0.1 (zero, the default); VBR
// at `quality` on the common encoders' scale of -1 to 10, which is ten
// times libvorbisenc's; or an average of `kbps` kbit/s, a target for VBR
// and not a managed rate.
enum setting_kind { SETTING_DEFAULT = 0, SETTING_QUALITY, SETTING_BITRATE };

struct encoder_setting {
	enum setting_kind kind;
	double quality;
	long kbps;
};

// Sets `info` up for `channels` and `rate` as `setting` says (NULL: the
// default); false where libvorbisenc takes no such set-up. The quality
// reaches libvorbisenc as a float of a tenth of it, so that 1 gives the
// very 0.1f of the default. For an average rate only the nominal one is
// given to the managed set-up, and the management then turned off.
inline bool encoder_setup(vorbis_info *info, int channels, long rate, const struct encoder_setting *setting)
{
	if (setting == NULL || setting->kind == SETTING_DEFAULT)
		return vorbis_encode_init_vbr(info, channels, rate, 0.1f) == 0;
	if (setting->kind == SETTING_QUALITY)
		return vorbis_encode_init_vbr(info, channels, rate, (float)(setting->quality / 10)) == 0;
	return vorbis_encode_setup_managed(info, channels, rate, -1, setting->kbps * 1000, -1) == 0 &&
	       vorbis_encode_ctl(info, OV_ECTL_RATEMANAGE2_SET, NULL) == 0 && vorbis_encode_setup_init(info) == 0;
}

struct encoder {
	vorbis_info info;
	vorbis_dsp_state dsp;
	vorbis_block block;
	ogg_stream_state stream;
	void (*page)(void *sink, const ogg_page *page);
	void (*frames)(void *sink, float *const *buffer, int count);
	void *sink;
	float **buffered; // the arrays of the last encoder_buffer
	uint64_t taken;   // frames taken so far
	bool ended; // the page that ends the stream is out
};

// The comment header packet of Vorbis I holding `comments` in order, behind
// the vendor string that libvorbis wrote into `empty`, its own comment
// packet of no comments: 3, "vorbis", the vendor's length and bytes, the
// count of comments, each one's length and bytes up to its first NUL
// (lengths 32-bit little-endian), then the framing bit. It is the packet
// libvorbis would make of them as C strings, but each comment is let go
// once it is in, and only one copy of a large cover is ever held. NULL, with nothing let go, where the
// packet could not be made (a comment or the whole beyond 32 bits).
inline std::unique_ptr<unsigned char[]> encoder_comment_packet(const ogg_packet *empty,
                                                               std::vector<std::string> *comments, long *bytes)
{
	if (empty->bytes < 11)
		return NULL;
	const size_t vendor_end = 11 + le32(empty->packet + 7); // 7 bytes of packet type, 4 of length
	uint64_t size = vendor_end + 4 + 1;
	for (const std::string &comment : *comments)
		size += 4 + strlen(comment.c_str());
	if (empty->bytes < (long)vendor_end + 5 || size > 0x7fffffff)
		return NULL;
	std::unique_ptr<unsigned char[]> packet(new unsigned char[size]);
	unsigned char *at = packet.get();
	auto put32 = [&at](uint64_t value) {
		for (int i = 0; i < 4; i++)
			*at++ = (unsigned char)(value >> (8 * i));
	};
	memcpy(at, empty->packet, vendor_end);
	at += vendor_end;
	put32(comments->size());
	for (std::string &comment : *comments) {
		size_t length = strlen(comment.c_str());
		put32(length);
		memcpy(at, comment.data(), length);
		at += length;
		std::string().swap(comment);
	}
	*at = 1;
	comments->clear();
	*bytes = (long)size;
	return packet;
}

// Sets the encoder up for `layout` and puts out the header pages, with
// `comments` in the second (let go as they go in); the stream takes serial
// number `serial`. False, with nothing set up, when libvorbisenc takes no
// such channel count and rate at `setting` (NULL: the default; it takes
// rates up to some 200 kHz; one beyond a 32-bit long could not even be
// handed to it).
inline bool encoder_start(struct encoder *encoder, const struct sample_layout *layout,
                          std::vector<std::string> *comments, int serial, const struct encoder_setting *setting)
{
	vorbis_info_init(&encoder->info);
	if (layout->rate > 0x7fffffff || !encoder_setup(&encoder->info, layout->channels, (long)layout->rate, setting)) {
		vorbis_info_clear(&encoder->info);
		return false;
	}
	vorbis_analysis_init(&encoder->dsp, &encoder->info);
	vorbis_block_init(&encoder->dsp, &encoder->block);
	ogg_stream_init(&encoder->stream, serial);
	encoder->ended = false;
	encoder->taken = 0;

	ogg_packet id, comment, setup;
	ogg_page page;
	vorbis_comment none;
	vorbis_comment_init(&none);
	vorbis_analysis_headerout(&encoder->dsp, &none, &id, &comment, &setup);
	vorbis_comment_clear(&none);
	std::unique_ptr<unsigned char[]> packet = encoder_comment_packet(&comment, comments, &comment.bytes);
	if (packet != NULL)
		comment.packet = packet.get();
	ogg_stream_packetin(&encoder->stream, &id);
	ogg_stream_packetin(&encoder->stream, &comment);
	ogg_stream_packetin(&encoder->stream, &setup);
	packet.reset();
	while (ogg_stream_flush(&encoder->stream, &page) != 0)
		encoder->page(encoder->sink, &page);
	return true;
}

// Room for `frames` frames, an array a channel in Vorbis order.
inline float **encoder_buffer(struct encoder *encoder, int frames)
{
	encoder->buffered = vorbis_analysis_buffer(&encoder->dsp, frames);
	return encoder->buffered;
}

// Takes the `frames` frames put into encoder_buffer's arrays.
inline void encoder_wrote(struct encoder *encoder, int frames)
{
	if (encoder->frames != NULL)
		encoder->frames(encoder->sink, encoder->buffered, frames);
	vorbis_analysis_wrote(&encoder->dsp, frames);
	encoder->taken += (uint64_t)frames;
}

// Analyses every block that the frames taken so far complete, and puts out
// each page they fill, up to the one that ends the stream.
inline void encoder_pages(struct encoder *encoder)
{
	ogg_packet packet;
	ogg_page page;
	while (vorbis_analysis_blockout(&encoder->dsp, &encoder->block) == 1) {
		vorbis_analysis(&encoder->block, NULL);
		vorbis_bitrate_addblock(&encoder->block);
		while (vorbis_bitrate_flushpacket(&encoder->dsp, &packet)) {
			ogg_stream_packetin(&encoder->stream, &packet);
			while (!encoder->ended && ogg_stream_pageout(&encoder->stream, &page) != 0) {
				encoder->page(encoder->sink, &page);
				encoder->ended = ogg_page_eos(&page) != 0;
			}
		}
	}
}

// Ends the stream: the last blocks and pages.
inline void encoder_finish(struct encoder *encoder)
{
	vorbis_analysis_wrote(&encoder->dsp, 0);
	encoder_pages(encoder);
}

inline void encoder_clear(struct encoder *encoder)
{
	ogg_stream_clear(&encoder->stream);
	vorbis_block_clear(&encoder->block);
	vorbis_dsp_clear(&encoder->dsp);
	vorbis_info_clear(&encoder->info);
}

#endif
