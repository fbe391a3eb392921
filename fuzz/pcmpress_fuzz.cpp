// SPDX-License-Identifier: ISC
// pcmpress's library path, in process: the WAV header walk over the input
// with its format and data size, the choice of sample layout, encoder
// set-up, header pages, the analysis loop fed up to 4,096 bytes at a time
// within the data chunk, every sample converted into -1..1, and then a check
// of what came out: it must decode at the lowest level (pages, three
// headers, a decoder that sets up, every audio packet accepted) to exactly
// as many frames as were fed in, in the file's channel count and rate. A
// refused format or set-up writes nothing. Anything else aborts.
//
// FLAC and Ogg FLAC take pcmpress's libFLAC path: the metadata first, then
// one frame at a time into the encoder. libFLAC on damaged input must not
// crash or hang, and every frame it hands over is fed whole: the output
// decodes to exactly the samples of those frames.
#include <cstdlib>
#include <string>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisenc.h>

#include "fuzz_support.h"
#include "pcmpress/flac.h"
#include "pcmpress/header.h"
#include "pcmpress/samples.h"

namespace {

signed char readbuffer[4096];

void append_page(std::vector<uint8_t> &out, const ogg_page &og)
{
	out.insert(out.end(), og.header, og.header + og.header_len);
	out.insert(out.end(), og.body, og.body + og.body_len);
}

// pcmpress's FLAC input, reading from the harness's FILE.
struct FlacInput {
	FILE *in;
	FLAC__StreamDecoder *decoder;
	unsigned char taken[flac_ogg_page_header + 255 + sizeof flac_ogg_mark];
	size_t taken_count, served;
	bool ogg, streaminfo_seen, damaged;
	FLAC__StreamMetadata_StreamInfo streaminfo;
	uint32_t channel_mask;
	vorbis_comment *comments;
	vorbis_dsp_state *encoder;
	const struct sample_layout *layout;
	uint64_t decoded;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	size_t count;
	if (flac->served < flac->taken_count) {
		count = flac->taken_count - flac->served < *bytes ? flac->taken_count - flac->served : *bytes;
		memcpy(buffer, flac->taken + flac->served, count);
		flac->served += count;
	} else {
		count = *bytes == 0 ? 0 : fread(buffer, 1, *bytes, flac->in);
	}
	*bytes = count;
	fz::note(95, count);
	return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__bool flac_eof(const FLAC__StreamDecoder *, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	return flac->served >= flac->taken_count && feof(flac->in);
}

void flac_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *data)
{
	FlacInput *flac = (FlacInput *)data;
	fz::note(96, block->type);
	if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
		flac->streaminfo = block->data.stream_info;
		flac->streaminfo_seen = true;
	} else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
		const FLAC__StreamMetadata_VorbisComment *tags = &block->data.vorbis_comment;
		for (FLAC__uint32 i = 0; i < tags->num_comments; i++) {
			const FLAC__StreamMetadata_VorbisComment_Entry *entry = &tags->comments[i];
			if (entry->entry == NULL)
				continue;
			flac_channel_mask(entry->entry, entry->length, &flac->channel_mask);
			if (flac_comment_carried(entry->entry, entry->length))
				vorbis_comment_add(flac->comments, std::string((const char *)entry->entry, entry->length).c_str());
		}
	} else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
		const FLAC__StreamMetadata_Picture *picture = &block->data.picture;
		struct flac_picture fields = {(uint32_t)picture->type,
		                              picture->mime_type ? picture->mime_type : "",
		                              picture->description ? (const char *)picture->description : "",
		                              picture->width, picture->height, picture->depth, picture->colors,
		                              picture->data, picture->data ? picture->data_length : 0};
		vorbis_comment_add(flac->comments, flac_picture_comment(&fields).c_str());
	}
}

long frames_fed_by_flac;

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const channel[], void *data)
{
	FlacInput *flac = (FlacInput *)data;
	unsigned samples = frame->header.blocksize, bits = frame->header.bits_per_sample;
	fz::note(97, samples);
	if (flac->encoder == NULL || samples == 0)
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	if ((int)frame->header.channels != flac->layout->channels || bits < 4 || bits > 32) {
		flac->damaged = true;
		return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
	}
	float **buffer = vorbis_analysis_buffer(flac->encoder, (int)samples);
	for (int c = 0; c < flac->layout->channels; c++) {
		float *out = buffer[samples_layout_channel(flac->layout, c)];
		flac_convert(channel[c], samples, flac_scale(bits), out);
		for (unsigned i = 0; i < samples; i++)
			if (!(out[i] >= -1.0f && out[i] <= 1.0f)) {
				fprintf(stderr, "FLAC sample %g outside -1..1\n", (double)out[i]);
				abort();
			}
	}
	vorbis_analysis_wrote(flac->encoder, (int)samples);
	flac->decoded += samples;
	frames_fed_by_flac += samples;
	return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
	fz::note(98, status);
	((FlacInput *)data)->damaged = true;
}

bool flac_recognise(FlacInput *flac, const struct header_state *header)
{
	if (header->foreign == FOREIGN_FLAC) {
		bool at_start = memcmp(header->magic, "fLaC", 4) == 0;
		flac->taken_count = at_start ? 8 : 4;
		memcpy(flac->taken, at_start ? header->magic : (const unsigned char *)"fLaC", flac->taken_count);
		return true;
	}
	if (header->foreign != FOREIGN_OGG)
		return false;
	memcpy(flac->taken, header->magic, 8);
	flac->taken_count = 8;
	size_t need;
	while ((need = flac_ogg_need(flac->taken, flac->taken_count)) > flac->taken_count) {
		if (need > sizeof flac->taken)
			abort();
		size_t got = fread(flac->taken + flac->taken_count, 1, need - flac->taken_count, flac->in);
		flac->taken_count += got;
		if (got == 0)
			break;
	}
	flac->ogg = true;
	return flac_ogg_is_flac(flac->taken, flac->taken_count);
}

// The metadata up to the first frame; false where pcmpress stops with a
// message (no decoder, no STREAMINFO).
bool flac_start(FlacInput *flac, vorbis_comment *comments, struct sample_layout *layout,
                enum samples_refusal *refusal)
{
	flac->comments = comments;
	flac->decoder = FLAC__stream_decoder_new();
	if (flac->decoder == NULL)
		abort();
	FLAC__stream_decoder_set_md5_checking(flac->decoder, true);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
	FLAC__stream_decoder_set_metadata_respond(flac->decoder, FLAC__METADATA_TYPE_PICTURE);
	FLAC__StreamDecoderInitStatus status =
	    flac->ogg ? FLAC__stream_decoder_init_ogg_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof,
	                                                     flac_write, flac_metadata, flac_error, flac)
	              : FLAC__stream_decoder_init_stream(flac->decoder, flac_read, NULL, NULL, NULL, flac_eof,
	                                                 flac_write, flac_metadata, flac_error, flac);
	if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
		abort();
	fz::note(99, FLAC__stream_decoder_process_until_end_of_metadata(flac->decoder));
	if (!flac->streaminfo_seen)
		return false;
	const FLAC__StreamMetadata_StreamInfo *info = &flac->streaminfo;
	*refusal = flac_layout(info->channels, info->sample_rate, info->bits_per_sample, flac->channel_mask, layout);
	return true;
}

bool flac_step(FlacInput *flac)
{
	FLAC__bool ok = FLAC__stream_decoder_process_single(flac->decoder);
	FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(flac->decoder);
	fz::note(100, state);
	return ok && (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME);
}

// pcmpress's verdict: whether the run ends with status 1.
bool flac_finish(FlacInput *flac)
{
	if (flac->streaminfo.total_samples != 0 && flac->decoded != flac->streaminfo.total_samples)
		flac->damaged = true;
	if (!FLAC__stream_decoder_finish(flac->decoder))
		flac->damaged = true;
	FLAC__stream_decoder_delete(flac->decoder);
	return flac->damaged;
}

void flac_abandon(FlacInput *flac)
{
	if (flac->decoder) {
		FLAC__stream_decoder_finish(flac->decoder);
		FLAC__stream_decoder_delete(flac->decoder);
	}
}

// The tool's run; returns the stream written (empty when the tool refuses
// the input), the frames encoded and the layout they were read in.
std::vector<uint8_t> encode(FILE *in, long &frames_fed, struct sample_layout &layout)
{
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	ogg_packet header_id, header_comment, header_setup;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	int eos = 0;
	std::vector<uint8_t> out;

	struct header_state header = {};
	size_t want;
	while ((want = header_ask(&header, sizeof readbuffer)) > 0)
		header_took(&header, (const unsigned char *)readbuffer, fread(readbuffer, 1, want, in));

	FlacInput flac = {};
	flac.in = in;
	bool from_flac = flac_recognise(&flac, &header);
	if (header.foreign != FOREIGN_NONE && !from_flac)
		return out;
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "pcmpress");
	enum samples_refusal refusal = SAMPLES_ENCODABLE;
	if (from_flac ? !flac_start(&flac, &vc, &layout, &refusal) : (refusal = samples_layout(&header, &layout), false)) {
		flac_abandon(&flac);
		vorbis_comment_clear(&vc);
		return out;
	}
	fz::note(92, refusal);
	if (refusal != SAMPLES_ENCODABLE || layout.rate > 0x7fffffff) {
		flac_abandon(&flac);
		vorbis_comment_clear(&vc);
		return out;
	}
	vorbis_info_init(&vi);
	int setup = vorbis_encode_init_vbr(&vi, layout.channels, (long)layout.rate, 0.1f);
	fz::note(93, setup);
	if (setup != 0) {
		flac_abandon(&flac);
		vorbis_comment_clear(&vc);
		vorbis_info_clear(&vi);
		return out;
	}
	fz::note(94, layout.type * 256 + layout.channels);
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	flac.encoder = &vd;
	flac.layout = &layout;
	ogg_stream_init(&os, 1234);

	vorbis_analysis_headerout(&vd, &vc, &header_id, &header_comment, &header_setup);
	ogg_stream_packetin(&os, &header_id);
	ogg_stream_packetin(&os, &header_comment);
	ogg_stream_packetin(&os, &header_setup);
	while (ogg_stream_flush(&os, &og) != 0)
		append_page(out, og);

	frames_fed = 0;
	size_t read_size = sizeof readbuffer / layout.frame_bytes * layout.frame_bytes;
	uint64_t data_bytes = header.data_left, samples_read = 0;
	frames_fed_by_flac = 0;
	while (!eos && from_flac) {
		if (!flac_step(&flac))
			vorbis_analysis_wrote(&vd, 0);
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				ogg_stream_packetin(&os, &op);
				while (!eos) {
					if (ogg_stream_pageout(&os, &og) == 0)
						break;
					append_page(out, og);
					if (ogg_page_eos(&og))
						eos = 1;
				}
			}
		}
	}
	if (from_flac) {
		frames_fed = frames_fed_by_flac;
		fz::note(101, flac_finish(&flac));
	}
	while (!eos) {
		size_t bytes = fread(readbuffer, 1, samples_ask(&header, read_size), in);
		samples_took(&header, bytes);
		samples_read += bytes;
		if (header.data_limited && samples_read > data_bytes)
			abort();
		if (bytes == 0) {
			vorbis_analysis_wrote(&vd, 0);
		} else {
			long framecount = (long)(bytes / layout.frame_bytes);
			float **buffer = vorbis_analysis_buffer(&vd, (int)(read_size / layout.frame_bytes));
			samples_convert(&layout, (const unsigned char *)readbuffer, framecount, buffer);
			for (int c = 0; c < layout.channels; c++)
				for (long i = 0; i < framecount; i++)
					if (!(buffer[c][i] >= -1.0f && buffer[c][i] <= 1.0f)) {
						fprintf(stderr, "sample %g outside -1..1\n", (double)buffer[c][i]);
						abort();
					}
			vorbis_analysis_wrote(&vd, (int)framecount);
			frames_fed += framecount;
		}
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				fz::note(90, op.bytes);
				ogg_stream_packetin(&os, &op);
				while (!eos) {
					if (ogg_stream_pageout(&os, &og) == 0)
						break;
					append_page(out, og);
					if (ogg_page_eos(&og))
						eos = 1;
				}
			}
		}
	}
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return out;
}

[[noreturn]] void undecodable(const char *why)
{
	fprintf(stderr, "pcmpress output does not decode: %s\n", why);
	abort();
}

// Decodes the stream page by page; returns the frames it yields. Its
// channel count and rate must be `layout`'s.
long decoded_frames(const std::vector<uint8_t> &stream, const struct sample_layout &layout)
{
	ogg_sync_state oy;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	long frames = 0;
	int packets = 0, pages = 0, eos_pages = 0;

	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, (long)stream.size());
	memcpy(buffer, stream.data(), stream.size());
	ogg_sync_wrote(&oy, (long)stream.size());
	vorbis_info_init(&vi);
	vorbis_comment_init(&vc);
	int result;
	while ((result = ogg_sync_pageout(&oy, &og)) != 0) {
		if (result < 0)
			undecodable("bytes outside pages");
		if (pages == 0)
			ogg_stream_init(&os, ogg_page_serialno(&og));
		if (ogg_stream_pagein(&os, &og) != 0)
			undecodable("page of another stream");
		pages++;
		eos_pages += ogg_page_eos(&og) != 0;
		while ((result = ogg_stream_packetout(&os, &op)) != 0) {
			if (result < 0)
				undecodable("gap in the packets");
			if (packets < 3) {
				if (vorbis_synthesis_headerin(&vi, &vc, &op) != 0)
					undecodable("header refused");
				if (packets == 2) {
					if (vi.channels != layout.channels || vi.rate != (long)layout.rate)
						undecodable("another channel count or rate");
					if (vorbis_synthesis_init(&vd, &vi) != 0)
						undecodable("decoder set-up refused");
					vorbis_block_init(&vd, &vb);
				}
			} else {
				if (vorbis_synthesis(&vb, &op) != 0 || vorbis_synthesis_blockin(&vd, &vb) != 0)
					undecodable("audio packet refused");
				float **pcm;
				int ready;
				while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
					frames += ready;
					vorbis_synthesis_read(&vd, ready);
				}
			}
			packets++;
		}
	}
	if (packets < 3)
		undecodable("headers missing");
	if (eos_pages != 1 || !ogg_page_eos(&og))
		undecodable("end of stream not on the last page alone");
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	ogg_sync_clear(&oy);
	return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *in = size ? fmemopen((void *)data, size, "rb") : fopen("/dev/null", "rb");
	if (!in)
		abort();
	long fed = 0;
	struct sample_layout layout;
	std::vector<uint8_t> stream = encode(in, fed, layout);
	fclose(in);
	if (stream.empty())
		return 0; // refused: the tool writes its message and nothing else
	long frames = decoded_frames(stream, layout);
	fz::note(91, frames);
	if (frames != fed) {
		fprintf(stderr, "pcmpress output decodes to %ld frames, %ld were fed\n", frames, fed);
		abort();
	}
	return 0;
}
