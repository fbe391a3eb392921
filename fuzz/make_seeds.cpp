// SPDX-License-Identifier: ISC
// Writes the fuzzers' starting inputs, all made here by encoding:
//   make_seeds ogg DIR          small Ogg Vorbis streams: 1, 2 and 6 channels,
//                               several rates, short lengths, chains
//   make_seeds pcm DIR          raw and WAV-headed PCM for the encoder, and
//                               FLAC and Ogg FLAC files (libFLAC's encoder)
//   make_seeds setup-fault DIR  streams whose setup header libvorbis takes in
//                               but cannot set up a decoder for
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "tests/support/wav.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void append_page(Bytes &out, const ogg_page &page)
{
	out.insert(out.end(), page.header, page.header + page.header_len);
	out.insert(out.end(), page.body, page.body + page.body_len);
}

// One logical stream of `frames` frames of a tone with a little noise.
Bytes encode(int channels, long rate, float quality, long frames, int serial, int page_every)
{
	vorbis_info vi;
	vorbis_comment vc;
	vorbis_dsp_state vd;
	vorbis_block vb;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op, id, comment, setup;
	Bytes out;

	vorbis_info_init(&vi);
	if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
		fprintf(stderr, "encoder refused %d ch %ld Hz q %.2f\n", channels, rate, quality);
		exit(1);
	}
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "TITLE", "seed");
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	ogg_stream_init(&os, serial);
	vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);
	ogg_stream_packetin(&os, &id);
	ogg_stream_packetin(&os, &comment);
	ogg_stream_packetin(&os, &setup);
	while (ogg_stream_flush(&os, &og))
		append_page(out, og);

	unsigned noise = (unsigned)serial;
	long done = 0;
	int packets = 0;
	bool eos = false;
	while (!eos) {
		long chunk = frames - done < 1024 ? frames - done : 1024;
		if (chunk > 0) {
			float **buffer = vorbis_analysis_buffer(&vd, (int)chunk);
			for (long i = 0; i < chunk; i++) {
				for (int c = 0; c < channels; c++) {
					noise = noise * 1103515245u + 12345u;
					double t = (double)(done + i) / (double)rate;
					buffer[c][i] = (float)(0.5 * sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
					                       0.05 * ((double)(noise >> 16) / 32768.0 - 1.0));
				}
			}
			done += chunk;
		}
		vorbis_analysis_wrote(&vd, (int)(chunk > 0 ? chunk : 0));
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, NULL);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				ogg_stream_packetin(&os, &op);
				packets++;
				for (;;) {
					int got = page_every && packets % page_every == 0 ? ogg_stream_flush(&os, &og)
					                                                  : ogg_stream_pageout(&os, &og);
					if (!got)
						break;
					append_page(out, og);
					if (ogg_page_eos(&og))
						eos = true;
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

void write_file(const std::string &path, const Bytes &bytes)
{
	FILE *file = fopen(path.c_str(), "wb");
	if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
		perror(path.c_str());
		exit(1);
	}
}

Bytes operator+(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// A logical stream of another codec: `first` alone on its first page, then
// `pages` pages of one small packet each, the last one ending the stream.
Bytes other_stream(int serial, const std::string &first, int pages)
{
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op = {};
	Bytes out;
	std::string data(120, 'x');
	ogg_stream_init(&os, serial);
	for (int i = 0; i <= pages; i++) {
		const std::string &packet = i == 0 ? first : data;
		op.packet = (unsigned char *)packet.data();
		op.bytes = (long)packet.size();
		op.b_o_s = i == 0;
		op.e_o_s = i == pages;
		op.granulepos = i;
		op.packetno = i;
		ogg_stream_packetin(&os, &op);
		while (ogg_stream_flush(&os, &og))
			append_page(out, og);
	}
	ogg_stream_clear(&os);
	return out;
}

// The pages of `stream`, each whole.
std::vector<Bytes> pages_of(const Bytes &stream)
{
	ogg_sync_state oy;
	ogg_page og;
	std::vector<Bytes> pages;
	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, (long)stream.size());
	std::copy(stream.begin(), stream.end(), buffer);
	ogg_sync_wrote(&oy, (long)stream.size());
	while (ogg_sync_pageout(&oy, &og) == 1) {
		pages.emplace_back();
		append_page(pages.back(), og);
	}
	ogg_sync_clear(&oy);
	return pages;
}

// The streams as one grouped link: every first page in the order given,
// then the other pages in turns, one of each stream that has pages left.
Bytes group(const std::vector<Bytes> &streams)
{
	std::vector<std::vector<Bytes>> pages;
	for (const Bytes &stream : streams)
		pages.push_back(pages_of(stream));
	Bytes out;
	for (size_t round = 0;; round++) {
		bool any = false;
		for (const std::vector<Bytes> &stream : pages)
			if (round < stream.size()) {
				out = out + stream[round];
				any = true;
			}
		if (!any)
			return out;
	}
}

// Links that group other codecs' streams with Vorbis ones, and bytes that
// are no page in front of a stream and between links.
void grouped_seeds(const std::string &dir)
{
	const std::string theora("\x80theora\x03\x02\x01", 10);
	const std::string skeleton("fishead\0\x03\0\0\0", 12);
	const std::string opus("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0\0", 19);
	const Bytes junk(700, 0x5a);
	Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 4, 0};  // synchsafe size 512
	id3.resize(522, 0);

	write_file(dir + "/group_video_first.ogg", group({other_stream(61, theora, 6), encode(2, 44100, 0.1f, 6000, 62, 0)}));
	write_file(dir + "/group_audio_first.ogg", group({encode(1, 22050, 0.0f, 3000, 63, 0), other_stream(64, theora, 12)}));
	write_file(dir + "/group_skeleton_opus.ogg",
	           group({other_stream(65, skeleton, 1), encode(2, 32000, 0.1f, 4000, 66, 0), other_stream(67, opus, 5)}));
	write_file(dir + "/group_two_vorbis.ogg",
	           group({encode(1, 8000, 0.0f, 2000, 68, 0), encode(2, 44100, 0.1f, 3000, 69, 0)}));
	write_file(dir + "/chain_grouped.ogg",
	           group({other_stream(71, theora, 3), encode(2, 44100, 0.1f, 3000, 72, 0)}) + junk +
	                   encode(1, 22050, 0.0f, 2000, 73, 0) + group({other_stream(74, skeleton, 1), other_stream(75, theora, 2)}));
	write_file(dir + "/id3_front.ogg", id3 + encode(2, 44100, 0.1f, 3000, 76, 0));
}

void ogg_seeds(const std::string &dir)
{
	write_file(dir + "/mono8k.ogg", encode(1, 8000, 0.0f, 4000, 11, 0));
	write_file(dir + "/mono44k_short.ogg", encode(1, 44100, 0.1f, 300, 12, 0));
	write_file(dir + "/stereo44k.ogg", encode(2, 44100, 0.1f, 12000, 13, 0));
	write_file(dir + "/stereo44k_pages.ogg", encode(2, 44100, 0.1f, 9000, 14, 2));
	write_file(dir + "/stereo22k_empty.ogg", encode(2, 22050, 0.3f, 0, 15, 0));
	write_file(dir + "/stereo48k_one.ogg", encode(2, 48000, -0.1f, 1, 16, 0));
	write_file(dir + "/six48k.ogg", encode(6, 48000, 0.0f, 2500, 17, 0));
	write_file(dir + "/three11k.ogg", encode(3, 11025, 0.5f, 1500, 18, 1));
	write_file(dir + "/chain_stereo_mono.ogg",
	           encode(2, 44100, 0.1f, 5000, 21, 0) + encode(1, 22050, 0.0f, 3000, 22, 0));
	write_file(dir + "/chain_stereo3.ogg",
	           encode(2, 44100, 0.1f, 3000, 31, 1) + encode(2, 32000, 0.2f, 2000, 32, 0) +
	                   encode(2, 8000, 0.0f, 1500, 33, 3));
	// A first link of a single audio page: decoded differently from a file
	// and from a pipe.
	write_file(dir + "/chain_single_page_first.ogg",
	           encode(2, 44100, 0.1f, 600, 41, 0) + encode(2, 44100, 0.1f, 4000, 42, 0));
	write_file(dir + "/chain_six_stereo.ogg",
	           encode(6, 44100, 0.0f, 1200, 51, 0) + encode(2, 44100, 0.1f, 1200, 52, 1));
	grouped_seeds(dir);
}

// WAV files of every sample type the encoder reads, in several channel
// counts and rates, with the chunks around them that change where the
// samples end, and formats it refuses: 600 frames of a tone each.
void format_seeds(const std::string &dir)
{
	struct Seed {
		const char *name;
		unsigned tag, channels;
		uint32_t rate;
		unsigned bytes, bits, subformat;
	} seeds[] = {
	    {"u8_mono8k", 1, 1, 8000, 1, 8, 1},          {"s16_mono44k", 1, 1, 44100, 2, 16, 1},
	    {"s16_stereo48k", 1, 2, 48000, 2, 16, 1},    {"s24_stereo44k", 1, 2, 44100, 3, 24, 1},
	    {"s32_stereo96k", 1, 2, 96000, 4, 32, 1},    {"f32_stereo44k", 3, 2, 44100, 4, 32, 3},
	    {"f64_mono22k", 3, 1, 22050, 8, 64, 3},      {"alaw_mono8k", 6, 1, 8000, 1, 8, 6},
	    {"mulaw_stereo8k", 7, 2, 8000, 1, 8, 7},     {"ext_s16_stereo44k", 0xfffe, 2, 44100, 2, 16, 1},
	    {"ext_s24_three48k", 0xfffe, 3, 48000, 3, 24, 1}, {"ext_f32_six48k", 0xfffe, 6, 48000, 4, 32, 3},
	    {"ext_s16_eight32k", 0xfffe, 8, 32000, 2, 16, 1}, {"ext_mulaw_mono8k", 0xfffe, 1, 8000, 1, 8, 7},
	    {"adpcm_refused", 2, 2, 44100, 2, 16, 1},    {"ext_adpcm_refused", 0xfffe, 2, 44100, 2, 16, 2},
	};
	for (const Seed &seed : seeds) {
		std::string samples;
		unsigned code = seed.tag == 0xfffe ? seed.subformat : seed.tag;
		for (int i = 0; i < 600; i++) {
			for (unsigned c = 0; c < seed.channels; c++) {
				double value = 0.5 * sin(i * (0.05 + 0.02 * c));
				if (code == 3 && seed.bytes == 4) {
					float single = (float)value;
					uint32_t bits;
					memcpy(&bits, &single, 4);
					samples += le_bytes(bits, 4);
				} else if (code == 3) {
					uint64_t bits;
					memcpy(&bits, &value, 8);
					samples += le_bytes(bits, 8);
				} else if (code == 6 || code == 7 || seed.bytes == 1) {
					samples += (char)(128 + (int)(100 * value));
				} else {
					samples += le_bytes((uint64_t)(int64_t)(value * (double)(1ll << (8 * seed.bytes - 1))), (int)seed.bytes);
				}
			}
		}
		std::string wav = wav_with_format(wav_format_body(seed.tag, seed.channels, seed.rate,
		                                                  seed.bytes * seed.channels, seed.bits, seed.subformat),
		                                  samples);
		write_file(dir + "/" + seed.name + ".wav", Bytes(wav.begin(), wav.end()));
	}

	// Chunks after the data, which are not samples; a data size of 0 as a
	// WAV streamed through a pipe states; RF64 with its size in ds64.
	std::string tone;
	for (int i = 0; i < 800; i++)
		tone += le_bytes((uint64_t)(int64_t)(12000 * sin(i * 0.07)), 2) +
		        le_bytes((uint64_t)(int64_t)(9000 * sin(i * 0.11)), 2);
	std::string list = riff_chunk("LIST", "INFO" + riff_chunk("ISFT", "seed"));
	std::string format = riff_chunk("fmt ", wav_format_body(1, 2, 44100, 4, 16));
	std::string with_list = wav_with_format(wav_format_body(1, 2, 44100, 4, 16), tone) + list;
	std::string streamed = "RIFF" + le_bytes(0, 4) + "WAVE" + format + "data" + le_bytes(0, 4) + tone + list;
	std::string ds64 = riff_chunk("ds64", le_bytes(0, 8) + le_bytes(tone.size(), 8) + le_bytes(800, 8) +
	                                          le_bytes(0, 4));
	std::string rf64 = "RF64" + le_bytes(0xffffffff, 4) + "WAVE" + ds64 + format + "data" +
	                   le_bytes(0xffffffff, 4) + tone + list;
	write_file(dir + "/list_after_data.wav", Bytes(with_list.begin(), with_list.end()));
	write_file(dir + "/streamed_list_after_data.wav", Bytes(streamed.begin(), streamed.end()));
	write_file(dir + "/rf64_list_after_data.wav", Bytes(rf64.begin(), rf64.end()));
}

// A file in memory that libFLAC's encoder writes, seeks back in to fill in
// STREAMINFO's sample count and MD5 signature, and for Ogg reads back.
struct MemoryFile {
	Bytes bytes;
	size_t at = 0;
};

FLAC__StreamEncoderWriteStatus memory_write(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void *data)
{
	MemoryFile *file = (MemoryFile *)data;
	if (file->bytes.size() < file->at + bytes)
		file->bytes.resize(file->at + bytes);
	memcpy(file->bytes.data() + file->at, buffer, bytes);
	file->at += bytes;
	return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus memory_seek(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data)
{
	((MemoryFile *)data)->at = (size_t)offset;
	return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus memory_tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *data)
{
	*offset = ((MemoryFile *)data)->at;
	return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

FLAC__StreamEncoderReadStatus memory_read(const FLAC__StreamEncoder *, FLAC__byte buffer[], size_t *bytes,
                                          void *data)
{
	MemoryFile *file = (MemoryFile *)data;
	size_t left = file->at < file->bytes.size() ? file->bytes.size() - file->at : 0;
	*bytes = *bytes < left ? *bytes : left;
	memcpy(buffer, file->bytes.data() + file->at, *bytes);
	file->at += *bytes;
	return *bytes ? FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE : FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
}

struct FlacPlan {
	unsigned channels, bits, rate, frames, blocksize;
	bool ogg;
	std::vector<std::string> comments; // NAME=value
	bool picture;
};

// A FLAC stream of one tone a channel, at full scale less 1 dB.
Bytes flac_file(const FlacPlan &plan)
{
	MemoryFile file;
	FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
	FLAC__stream_encoder_set_channels(encoder, plan.channels);
	FLAC__stream_encoder_set_bits_per_sample(encoder, plan.bits);
	FLAC__stream_encoder_set_sample_rate(encoder, plan.rate);
	FLAC__stream_encoder_set_blocksize(encoder, plan.blocksize);
	FLAC__stream_encoder_set_compression_level(encoder, 5);
	std::vector<FLAC__StreamMetadata *> blocks;
	if (!plan.comments.empty()) {
		FLAC__StreamMetadata *tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
		for (const std::string &comment : plan.comments) {
			FLAC__StreamMetadata_VorbisComment_Entry entry = {(FLAC__uint32)comment.size(),
			                                                  (FLAC__byte *)comment.data()};
			FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, true);
		}
		blocks.push_back(tags);
	}
	if (plan.picture) {
		FLAC__StreamMetadata *picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
		static char mime[] = "image/png";
		static FLAC__byte description[] = "Front", data[] = "\x89PNG\r\n\x1a\n not a whole picture";
		picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
		FLAC__metadata_object_picture_set_mime_type(picture, mime, true);
		FLAC__metadata_object_picture_set_description(picture, description, true);
		FLAC__metadata_object_picture_set_data(picture, data, sizeof data - 1, true);
		blocks.push_back(picture);
	}
	if (!blocks.empty())
		FLAC__stream_encoder_set_metadata(encoder, blocks.data(), (uint32_t)blocks.size());
	FLAC__StreamEncoderInitStatus status =
	    plan.ogg ? FLAC__stream_encoder_init_ogg_stream(encoder, memory_read, memory_write, memory_seek, memory_tell,
	                                                     NULL, &file)
	             : FLAC__stream_encoder_init_stream(encoder, memory_write, memory_seek, memory_tell, NULL, &file);
	if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
		fprintf(stderr, "make_seeds: FLAC encoder refused its set-up\n");
		exit(1);
	}
	std::vector<FLAC__int32> interleaved;
	double peak = 0.89 * (double)(1L << (plan.bits - 1));
	for (unsigned i = 0; i < plan.frames; i++)
		for (unsigned c = 0; c < plan.channels; c++)
			interleaved.push_back((FLAC__int32)(peak * sin(i * (0.02 + 0.01 * c))));
	if (!FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), plan.frames) ||
	    !FLAC__stream_encoder_finish(encoder)) {
		fprintf(stderr, "make_seeds: FLAC encoder failed\n");
		exit(1);
	}
	FLAC__stream_encoder_delete(encoder);
	for (FLAC__StreamMetadata *block : blocks)
		FLAC__metadata_object_delete(block);
	return file.bytes;
}

// FLAC and Ogg FLAC: bit depths, channel counts, tags and a picture, an
// ID3v2 tag in front, and the damage pcmpress must name: a cut, flipped
// bytes in a frame, an MD5 signature that does not match.
void flac_seeds(const std::string &dir)
{
	Bytes stereo = flac_file({2, 16, 44100, 3000, 576, false, {}, false});
	write_file(dir + "/flac_stereo16.flac", stereo);
	write_file(dir + "/flac_mono8.flac", flac_file({1, 8, 8000, 2000, 192, false, {}, false}));
	write_file(dir + "/flac_mono24.flac", flac_file({1, 24, 96000, 1500, 1152, false, {}, false}));
	write_file(dir + "/flac_six_mask.flac",
	           flac_file({6, 16, 48000, 1200, 576, false, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3f"}, false}));
	write_file(dir + "/flac_three_mask_refused.flac",
	           flac_file({3, 16, 48000, 600, 576, false, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0xb"}, false}));
	write_file(dir + "/flac_tags_picture.flac",
	           flac_file({2, 16, 22050, 1000, 576, false,
	                      {"TITLE=Seed", "ARTIST=Sigur R\xc3\xb3s", "ENCODER=seed", "TRACKNUMBER=1"}, true}));
	write_file(dir + "/oggflac_stereo16.oga", flac_file({2, 16, 44100, 2000, 576, true, {"TITLE=Ogg"}, false}));
	const char id3[] = "ID3\x03\x00\x00\x00\x00\x00\x02\x00\x00";
	write_file(dir + "/id3_flac.flac", Bytes(id3, id3 + 12) + stereo);
	write_file(dir + "/flac_cut.flac", Bytes(stereo.begin(), stereo.begin() + (long)stereo.size() * 2 / 3));
	Bytes flipped = stereo;
	for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 8; i++)
		flipped[i] ^= 0x5a;
	write_file(dir + "/flac_flipped.flac", flipped);
	Bytes md5 = stereo;
	md5[8 + 18] ^= 1; // the first byte of STREAMINFO's MD5 signature
	write_file(dir + "/flac_md5_differs.flac", md5);
}

// Raw PCM for the encoder: bare samples and WAV-headed ones.
void pcm_seeds(const std::string &dir)
{
	Bytes tone;
	for (int i = 0; i < 6000; i++) {
		int left = (int)(12000 * sin(i * 0.05)), right = (int)(20000 * sin(i * 0.013));
		tone.push_back((unsigned char)(left & 0xff));
		tone.push_back((unsigned char)((left >> 8) & 0xff));
		tone.push_back((unsigned char)(right & 0xff));
		tone.push_back((unsigned char)((right >> 8) & 0xff));
	}
	std::string header = wav_header((uint32_t)tone.size(), 2, 44100);
	Bytes wav(header.begin(), header.end());
	write_file(dir + "/bare_tone.pcm", tone);
	write_file(dir + "/wav_tone.wav", wav + tone);
	write_file(dir + "/wav_short.wav", wav + Bytes(tone.begin(), tone.begin() + 403));
	write_file(dir + "/empty.pcm", Bytes());
	Bytes extremes;
	for (int i = 0; i < 2048; i++) {
		static const unsigned char frames[][4] = {
		    {0x00, 0x80, 0xff, 0x7f}, {0xff, 0x7f, 0x00, 0x80}, {0, 0, 0, 0}, {0xff, 0xff, 1, 0}};
		extremes.insert(extremes.end(), frames[i / 16 % 4], frames[i / 16 % 4] + 4);
	}
	write_file(dir + "/extremes.pcm", extremes);
	format_seeds(dir);
	flac_seeds(dir);
}

// A hand-made stream at 44,100 Hz with blocks of 256 samples whose
// setup header libvorbis parses, but whose first codebook (three entries, all
// one bit long) cannot form a prefix code: vorbis_synthesis_init fails on
// it. That book is the residue's classification book; a second set-up
// attempt on the same info record goes through with an empty book whose
// dimension is 0, and the residue decoder divides by it.
Bytes setup_fault_link(int channels, int serial, int audio_packets)
{
	ogg_packet id = {}, comment = {}, setup = {};
	oggpack_buffer ib, sb;

	oggpack_writeinit(&ib);
	oggpack_write(&ib, 1, 8);
	for (const char *c = "vorbis"; *c; c++)
		oggpack_write(&ib, (unsigned char)*c, 8);
	oggpack_write(&ib, 0, 32);     // version
	oggpack_write(&ib, channels, 8);
	oggpack_write(&ib, 44100, 32); // rate
	oggpack_write(&ib, 0, 32);     // bit rates: maximum, nominal, minimum
	oggpack_write(&ib, 0, 32);
	oggpack_write(&ib, 0, 32);
	oggpack_write(&ib, 8, 4); // short blocks: 2^8
	oggpack_write(&ib, 8, 4); // long blocks: 2^8
	oggpack_write(&ib, 1, 1); // framing
	id.packet = oggpack_get_buffer(&ib);
	id.bytes = oggpack_bytes(&ib);
	id.b_o_s = 1;

	vorbis_comment vc;
	vorbis_comment_init(&vc);
	vorbis_commentheader_out(&vc, &comment);
	comment.packetno = 1;

	oggpack_writeinit(&sb);
	oggpack_write(&sb, 5, 8);
	for (const char *c = "vorbis"; *c; c++)
		oggpack_write(&sb, (unsigned char)*c, 8);
	oggpack_write(&sb, 0, 8);          // one codebook
	oggpack_write(&sb, 0x564342, 24);  // codebook sync
	oggpack_write(&sb, 1, 16);         // dimension
	oggpack_write(&sb, 3, 24);         // entries
	oggpack_write(&sb, 0, 1);          // not ordered
	oggpack_write(&sb, 0, 1);          // not sparse
	for (int i = 0; i < 3; i++)
		oggpack_write(&sb, 0, 5);  // length 1: one bit too few for three
	oggpack_write(&sb, 0, 4);          // no value lookup
	oggpack_write(&sb, 0, 6);          // one time-domain entry
	oggpack_write(&sb, 0, 16);
	oggpack_write(&sb, 0, 6);          // one floor, type 1
	oggpack_write(&sb, 1, 16);
	oggpack_write(&sb, 0, 5);          // no partitions
	oggpack_write(&sb, 0, 2);          // multiplier 1
	oggpack_write(&sb, 7, 4);          // range bits: posts at 0 and 128
	oggpack_write(&sb, 0, 6);          // one residue, type 0
	oggpack_write(&sb, 0, 16);
	oggpack_write(&sb, 0, 24);         // begin
	oggpack_write(&sb, 64, 24);        // end
	oggpack_write(&sb, 15, 24);        // partition size 16
	oggpack_write(&sb, 0, 6);          // one classification
	oggpack_write(&sb, 0, 8);          // classification book 0
	oggpack_write(&sb, 0, 3);          // no cascade stages
	oggpack_write(&sb, 0, 1);
	oggpack_write(&sb, 0, 6);          // one mapping, type 0
	oggpack_write(&sb, 0, 16);
	oggpack_write(&sb, 0, 1);          // one submap
	oggpack_write(&sb, 0, 1);          // no coupling
	oggpack_write(&sb, 0, 2);          // reserved
	oggpack_write(&sb, 0, 8);          // time submap
	oggpack_write(&sb, 0, 8);          // floor 0
	oggpack_write(&sb, 0, 8);          // residue 0
	oggpack_write(&sb, 0, 6);          // one mode
	oggpack_write(&sb, 0, 1);          // short blocks
	oggpack_write(&sb, 0, 16);         // window type
	oggpack_write(&sb, 0, 16);         // transform type
	oggpack_write(&sb, 0, 8);          // mapping 0
	oggpack_write(&sb, 1, 1);          // framing
	setup.packet = oggpack_get_buffer(&sb);
	setup.bytes = oggpack_bytes(&sb);
	setup.packetno = 2;

	ogg_stream_state os;
	ogg_page og;
	Bytes out;
	ogg_stream_init(&os, serial);
	ogg_stream_packetin(&os, &id);
	while (ogg_stream_flush(&os, &og))
		append_page(out, og);
	ogg_stream_packetin(&os, &comment);
	ogg_stream_packetin(&os, &setup);
	while (ogg_stream_flush(&os, &og))
		append_page(out, og);

	// Audio packets: type bit 0, then per channel the floor's "channel in
	// use" bit and two 8-bit posts; the residue is reached after that.
	for (int i = 0; i < audio_packets; i++) {
		oggpack_buffer ab;
		oggpack_writeinit(&ab);
		oggpack_write(&ab, 0, 1);
		for (int c = 0; c < channels; c++) {
			oggpack_write(&ab, 1, 1);
			oggpack_write(&ab, 40, 8);
			oggpack_write(&ab, 40, 8);
		}
		oggpack_write(&ab, 0, 16);
		ogg_packet audio = {};
		audio.packet = oggpack_get_buffer(&ab);
		audio.bytes = oggpack_bytes(&ab);
		audio.packetno = 3 + i;
		audio.granulepos = 128 * (i + 1);
		audio.e_o_s = i == audio_packets - 1;
		ogg_stream_packetin(&os, &audio);
		oggpack_writeclear(&ab);
	}
	while (ogg_stream_flush(&os, &og))
		append_page(out, og);
	ogg_stream_clear(&os);
	oggpack_writeclear(&ib);
	oggpack_writeclear(&sb);
	vorbis_comment_clear(&vc);
	return out;
}

void setup_fault(const std::string &dir)
{
	write_file(dir + "/setup_refused.ogg", setup_fault_link(1, 7, 8));
	// Stereo, so that jumpcheck gets past its stereo test to the set-up.
	write_file(dir + "/setup_refused_stereo.ogg", setup_fault_link(2, 10, 8));
	// Behind a good link: from a pipe the refusal comes mid-stream.
	write_file(dir + "/setup_refused_second_link.ogg",
	           encode(2, 44100, 0.1f, 1000, 8, 0) + setup_fault_link(2, 9, 8));
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: make_seeds ogg|pcm|setup-fault DIR\n");
		return 2;
	}
	std::string kind = argv[1], dir = argv[2];
	if (kind == "ogg")
		ogg_seeds(dir);
	else if (kind == "pcm")
		pcm_seeds(dir);
	else if (kind == "setup-fault")
		setup_fault(dir);
	else {
		fprintf(stderr, "make_seeds: unknown kind %s\n", argv[1]);
		return 2;
	}
	return 0;
}
