// SPDX-License-Identifier: ISC
// Writes the fuzzers' starting inputs, all made here by encoding:
//   make_seeds ogg DIR          small Ogg Vorbis streams: 1, 2 and 6 channels,
//                               several rates, short lengths, chains
//   make_seeds pcm DIR          inputs of pcmpress: bare PCM, WAV of every sample
//                               type, RIFX, Wave64, AIFF, AIFF-C, CAF and AU in
//                               each coding, channel masks, FLAC and Ogg FLAC
//                               files (libFLAC's encoder), and the MP3, Ogg,
//                               Matroska and MP4 inputs it refuses
//   make_seeds setup-fault DIR  streams whose setup header libvorbis takes in
//                               but cannot set up a decoder for
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <FLAC/metadata.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "tests/support/flac.h"
#include "tests/support/ircam.h"
#include "tests/support/nist.h"
#include "tests/support/sound_headers.h"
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

void write_seed(const std::string &path, const std::string &bytes)
{
	write_file(path, Bytes(bytes.begin(), bytes.end()));
}

// How a seed's samples are written.
enum Coding { PCM_U8, PCM_S8, PCM_INT, PCM_FLOAT, G711 };

// `frames` frames of `channels` samples of `bytes` bytes: a tone a channel,
// after a first frame at positive and a second at negative full scale; float
// adds values beyond full scale and a NaN, G.711 runs through the codes.
std::string tone(Coding coding, int bytes, bool big, int channels, int frames)
{
	std::string out;
	for (int i = 0; i < frames; i++) {
		for (int c = 0; c < channels; c++) {
			double value = i == 0 ? 1.0 : i == 1 ? -1.0 : 0.6 * sin(i * (0.3 + 0.1 * c));
			int64_t full = (int64_t)1 << (8 * bytes - 1);
			int64_t integer = i == 0 ? full - 1 : i == 1 ? -full : (int64_t)(value * (double)(full - 1));
			double real = i == 2 ? 1.5 : i == 3 ? -3.0 : i == 4 ? NAN : value;
			switch (coding) {
			case PCM_U8:
				out += (char)(integer + 128);
				break;
			case PCM_S8:
			case PCM_INT:
				out += wav_num((uint64_t)integer, bytes, big);
				break;
			case G711:
				out += (char)(i * 37 + c * 11);
				break;
			case PCM_FLOAT:
				if (bytes == 4) {
					float single = (float)real;
					uint32_t bits;
					memcpy(&bits, &single, 4);
					out += wav_num(bits, 4, big);
				} else {
					uint64_t bits;
					memcpy(&bits, &real, 8);
					out += wav_num(bits, 8, big);
				}
				break;
			}
		}
	}
	return out;
}

// AIFF, or AIFF-C with compression `type` (and its name, a counted string
// padded to an even length). `skip` bytes stand between SSND's fields and
// the frames; `streamed` states sizes of 0 as a pipe's writer does.
std::string aiff_file(bool aifc, int channels, int bits, uint32_t rate, const std::string &type,
                      const std::string &samples, int frames, uint32_t skip = 0, bool streamed = false)
{
	std::string comm = aiff_comm(channels, bits, rate);
	comm.replace(2, 4, be_bytes(streamed ? 0 : frames, 4)); // numSampleFrames
	if (aifc)
		comm += type + aiff_pascal(type == "NONE" ? "not compressed" : type);
	std::string ssnd = be_bytes(skip, 4) + be_bytes(0, 4) + std::string(skip, '\x5a') + samples;
	std::string chunks = (aifc ? iff_chunk("FVER", be_bytes(0xa2805140, 4)) : std::string()) +
	                     iff_chunk("COMM", comm) +
	                     (streamed ? "SSND" + be_bytes(0, 4) + ssnd : iff_chunk("SSND", ssnd));
	return "FORM" + be_bytes(streamed ? 0 : 4 + chunks.size(), 4) + (aifc ? "AIFC" : "AIFF") + chunks;
}

// CAF: "desc" first, `extra` chunks, then "data" (edit count 0), its size
// -1 when `to_end`.
std::string caf_file(const std::string &format_id, uint32_t flags, uint32_t bytes_per_packet,
                     uint32_t frames_per_packet, uint32_t channels, uint32_t bits, double rate,
                     const std::string &samples, bool to_end = false, const std::string &extra = "")
{
	return caf_head() +
	       caf_chunk("desc", caf_desc(rate, format_id.c_str(), flags, bytes_per_packet, frames_per_packet, channels, bits)) +
	       extra + caf_data(to_end ? UINT64_MAX : 4 + samples.size()) + samples;
}

// AU: the six header words, `annotation` bytes of annotation, the samples.
std::string au_file(uint32_t encoding, uint32_t rate, uint32_t channels, const std::string &samples,
                    bool size_unknown = false, uint32_t annotation = 0)
{
	return au_head(24 + annotation, size_unknown ? 0xffffffff : (uint32_t)samples.size(), encoding, rate, channels) +
	       samples;
}

// RIFX, Wave64 and channel masks of WAV, AIFF, AIFF-C, CAF and AU, each in a
// few hundred bytes: 48 frames or fewer.
void container_seeds(const std::string &dir)
{
	const int n = 48;
	auto seed = [&](const std::string &name, const std::string &bytes) { write_seed(dir + "/" + name, bytes); };

	// RIFX: every number big-endian, the EXTENSIBLE GUID's first fields too.
	seed("rifx_s16_stereo.wav", wav_file(true, wav_fmt_of(true, 1, 2, 44100, 4, 16), tone(PCM_INT, 2, true, 2, n)));
	seed("rifx_s24_mono.wav", wav_file(true, wav_fmt_of(true, 1, 1, 48000, 3, 24), tone(PCM_INT, 3, true, 1, n)));
	seed("rifx_u8_mono.wav", wav_file(true, wav_fmt_of(true, 1, 1, 8000, 1, 8), tone(PCM_U8, 1, true, 1, n)));
	seed("rifx_f64_mono.wav", wav_file(true, wav_fmt_of(true, 3, 1, 22050, 8, 64), tone(PCM_FLOAT, 8, true, 1, n)));
	seed("rifx_ext_f32_quad.wav", wav_file(true, wav_fmt_of(true, 0xfffe, 4, 32000, 16, 32, 0x33, 3),
	                                       tone(PCM_FLOAT, 4, true, 4, 16)));
	seed("rifx_ext_s32_stereo.wav", wav_file(true, wav_fmt_of(true, 0xfffe, 2, 44100, 8, 32, 0x3),
	                                         tone(PCM_INT, 4, true, 2, 24)));
	seed("rifx_ext_61_back_mask.wav", wav_file(true, wav_fmt_of(true, 0xfffe, 7, 44100, 21, 24, 0x13f),
	                                           tone(PCM_INT, 3, true, 7, 8)));
	// sox writes RIFX's GUID as WAV stores it, but for the format code in
	// its first two bytes, which is big-endian.
	std::string sox_format = wav_fmt_of(true, 0xfffe, 2, 44100, 4, 16, 0x3);
	sox_format.replace(24, 16, be_bytes(1, 2) + wav_fmt_of(false, 0xfffe, 2, 44100, 4, 16, 0x3).substr(26));
	seed("rifx_ext_guid_as_wav.wav", wav_file(true, sox_format, tone(PCM_INT, 2, true, 2, n)));

	// WAV channel masks, 16-bit at 48 kHz: taken in the speakers' order,
	// refused where Vorbis's order has no place, ignored when they name
	// another count. 6.1 with the back pair is the one mask whose speakers'
	// order differs from the default order for the count: the back pair
	// comes before the back centre.
	struct {
		const char *name;
		unsigned channels;
		uint32_t mask;
	} masks[] = {
	    {"wav_ext_3_0_mask", 3, 0x7},        {"wav_ext_quad_side_mask", 4, 0x603}, {"wav_ext_51_mask", 6, 0x3f},
	    {"wav_ext_51_side_mask", 6, 0x60f},  {"wav_ext_61_mask", 7, 0x70f},        {"wav_ext_61_back_mask", 7, 0x13f},
	    {"wav_ext_71_mask", 8, 0x63f},       {"wav_ext_2_1_refused", 3, 0xb},      {"wav_ext_4_0_refused", 4, 0x107},
	    {"wav_ext_mask_other_count", 6, 0x3},
	};
	for (const auto &m : masks)
		seed(std::string(m.name) + ".wav",
		     wav_file(false, wav_fmt_of(false, 0xfffe, m.channels, 48000, 2 * m.channels, 16, m.mask),
		              tone(PCM_INT, 2, false, (int)m.channels, 12)));
	seed("wav_ext_ambisonic_f32.wav",
	     wav_file(false, wav_fmt_of(false, 0xfffe, 4, 48000, 16, 32, 0, 3, true), tone(PCM_FLOAT, 4, false, 4, 16)));
	seed("wav_block_align_0.wav", wav_file(false, wav_fmt_of(false, 1, 2, 44100, 0, 16), tone(PCM_INT, 2, false, 2, n)));
	// A chunk before the samples longer than the walk's room: skipped in
	// more than one read.
	std::string junk = wav_chunk_in(false, "JUNK", std::string(4500, '\0'));
	std::string with_junk = "WAVE" + wav_chunk_in(false, "fmt ", wav_fmt_of(false, 1, 1, 44100, 2, 16)) + junk +
	                        wav_chunk_in(false, "data", tone(PCM_INT, 2, false, 1, n));
	seed("wav_long_chunk_before_data.wav", "RIFF" + le_bytes(with_junk.size(), 4) + with_junk);

	// Wave64, plain and EXTENSIBLE with a mask, and as streamed with the
	// data size all ones but the top bit.
	seed("wave64_s16_stereo.w64", wave64_file(wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) +
	                                          wave64_chunk("data", tone(PCM_INT, 2, false, 2, n))));
	seed("wave64_ext_s24_51_mask.w64",
	     wave64_file(wave64_chunk("fmt ", wav_fmt_of(false, 0xfffe, 6, 48000, 18, 24, 0x3f)) +
	                 wave64_chunk("junk", std::string(5, '\0')) + wave64_chunk("data", tone(PCM_INT, 3, false, 6, 10))));
	seed("wave64_ext_2_1_refused.w64",
	     wave64_file(wave64_chunk("fmt ", wav_fmt_of(false, 0xfffe, 3, 48000, 6, 16, 0xb)) +
	                 wave64_chunk("data", tone(PCM_INT, 2, false, 3, 16))));
	seed("wave64_ext_61_back_mask_f64.w64",
	     wave64_file(wave64_chunk("fmt ", wav_fmt_of(false, 0xfffe, 7, 32000, 56, 64, 0x13f, 3)) +
	                 wave64_chunk("data", tone(PCM_FLOAT, 8, false, 7, 6))));
	seed("wave64_streamed_mulaw.w64", wave64_file(wave64_chunk("fmt ", wav_fmt_of(false, 7, 1, 8000, 1, 8)) +
	                                              wave64_chunk_stating("data", tone(G711, 1, false, 1, 200), INT64_MAX)));
	// A data size past 2^63: from a regular file the seek to the tags
	// behind the samples cannot be made, and the samples are read all the
	// same.
	seed("wave64_data_past_2p63.w64", wave64_file(wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) +
	                                              wave64_chunk_stating("data", tone(PCM_INT, 2, false, 2, n),
	                                                           (UINT64_C(1) << 63) + 24)));

	// AIFF: signed big-endian in 1 to 4 bytes; an offset before the frames;
	// sizes of 0 from a pipe.
	seed("aiff_s8_mono.aiff", aiff_file(false, 1, 8, 8000, "", tone(PCM_S8, 1, true, 1, n), n));
	seed("aiff_s16_stereo.aiff", aiff_file(false, 2, 16, 44100, "", tone(PCM_INT, 2, true, 2, n), n));
	seed("aiff_s24_stereo.aiff", aiff_file(false, 2, 24, 96000, "", tone(PCM_INT, 3, true, 2, n), n));
	seed("aiff_s32_mono.aiff", aiff_file(false, 1, 32, 48000, "", tone(PCM_INT, 4, true, 1, n), n));
	seed("aiff_s12_offset.aiff", aiff_file(false, 2, 12, 22050, "", tone(PCM_INT, 2, true, 2, n), n, 6));
	seed("aiff_streamed.aiff", aiff_file(false, 2, 16, 44100, "", tone(PCM_INT, 2, true, 2, n), n, 0, true));

	// AIFF-C's uncompressed types, and a compressed one.
	struct {
		const char *name, *type;
		Coding coding;
		int bytes, bits;
		bool big;
	} aifc[] = {
	    {"aifc_none_s16", "NONE", PCM_INT, 2, 16, true}, {"aifc_twos_s8", "twos", PCM_S8, 1, 8, true},
	    {"aifc_sowt_s16", "sowt", PCM_INT, 2, 16, false}, {"aifc_sowt_s24", "sowt", PCM_INT, 3, 24, false},
	    {"aifc_in24", "in24", PCM_INT, 3, 24, true},     {"aifc_in32", "in32", PCM_INT, 4, 32, true},
	    {"aifc_fl32", "fl32", PCM_FLOAT, 4, 32, true},   {"aifc_FL32", "FL32", PCM_FLOAT, 4, 32, true},
	    {"aifc_fl64", "fl64", PCM_FLOAT, 8, 64, true},   {"aifc_alaw", "alaw", G711, 1, 16, true},
	    {"aifc_ulaw", "ulaw", G711, 1, 16, true},        {"aifc_raw", "raw ", PCM_U8, 1, 8, true},
	    {"aifc_ima4_refused", "ima4", G711, 1, 16, true},
	};
	for (const auto &c : aifc)
		seed(std::string(c.name) + ".aifc",
		     aiff_file(true, 2, c.bits, 44100, c.type, tone(c.coding, c.bytes, c.big, 2, 32), 32));

	// CAF: lpcm in either byte order, integer and float; G.711; a
	// compressed coding; a data size of -1 running to the end.
	seed("caf_lpcm_s16_be.caf", caf_file("lpcm", 0, 4, 1, 2, 16, 44100, tone(PCM_INT, 2, true, 2, n)));
	seed("caf_lpcm_s24_le.caf", caf_file("lpcm", 2, 6, 1, 2, 24, 48000, tone(PCM_INT, 3, false, 2, n),
	                                     false, caf_chunk("chan", be_bytes(0x00650002, 4) + be_bytes(0, 8))));
	seed("caf_lpcm_s8.caf", caf_file("lpcm", 0, 1, 1, 1, 8, 8000, tone(PCM_S8, 1, true, 1, n)));
	seed("caf_lpcm_f32_be.caf", caf_file("lpcm", 1, 8, 1, 2, 32, 44100, tone(PCM_FLOAT, 4, true, 2, n)));
	seed("caf_lpcm_f64_le.caf", caf_file("lpcm", 3, 8, 1, 1, 64, 32000, tone(PCM_FLOAT, 8, false, 1, n)));
	seed("caf_lpcm_s32_le.caf", caf_file("lpcm", 2, 4, 1, 1, 32, 96000, tone(PCM_INT, 4, false, 1, n)));
	seed("caf_alaw.caf", caf_file("alaw", 0, 1, 1, 1, 8, 8000, tone(G711, 1, true, 1, 200)));
	seed("caf_ulaw.caf", caf_file("ulaw", 0, 2, 1, 2, 8, 8000, tone(G711, 1, true, 2, 100)));
	seed("caf_alac_refused.caf", caf_file("alac", 0, 0, 4096, 2, 16, 44100, std::string(64, '\x11'), false,
	                                      caf_chunk("kuki", std::string(24, '\0')) +
	                                          caf_chunk("pakt", std::string(24, '\0'))));
	seed("caf_data_to_end.caf", caf_file("lpcm", 2, 4, 1, 2, 16, 22050, tone(PCM_INT, 2, false, 2, n), true,
	                                     caf_chunk("free", std::string(16, '\0'))));

	// AU: every encoding pcmpress takes, an unknown size, an annotation, and
	// an ADPCM one it refuses.
	struct {
		const char *name;
		uint32_t encoding;
		Coding coding;
		int bytes;
	} au[] = {
	    {"au_1_mulaw", 1, G711, 1},  {"au_2_s8", 2, PCM_S8, 1},   {"au_3_s16", 3, PCM_INT, 2},
	    {"au_4_s24", 4, PCM_INT, 3}, {"au_5_s32", 5, PCM_INT, 4}, {"au_6_f32", 6, PCM_FLOAT, 4},
	    {"au_7_f64", 7, PCM_FLOAT, 8}, {"au_27_alaw", 27, G711, 1}, {"au_23_adpcm_refused", 23, G711, 1},
	};
	for (const auto &a : au)
		seed(std::string(a.name) + ".au", au_file(a.encoding, 8000, 2, tone(a.coding, a.bytes, true, 2, 32)));
	seed("au_size_unknown.au", au_file(3, 44100, 1, tone(PCM_INT, 2, true, 1, n), true));
	seed("au_annotation.au", au_file(3, 22050, 2, tone(PCM_INT, 2, true, 2, n), false, 8));

	// IRCAM: each of the seven magic words, in the byte order it stands
	// for, with a sample type each (and a G.711 and a 64-bit float one).
	const struct {
		uint32_t type;
		Coding coding;
		int bytes;
	} ircam[] = {
	    {kIrcamS16, PCM_INT, 2}, {kIrcamS24, PCM_INT, 3},   {kIrcamS32, PCM_INT, 4},    {kIrcamF32, PCM_FLOAT, 4},
	    {kIrcamS8, PCM_S8, 1},   {kIrcamMulaw, G711, 1},    {kIrcamF64, PCM_FLOAT, 8},
	};
	for (size_t i = 0; i < sizeof ircam / sizeof ircam[0]; i++) {
		const IrcamMagic &magic = kIrcamMagics[i];
		seed(std::string("ircam_") + magic.name + ".sf",
		     ircam_file(magic, 22050, 2, ircam[i].type, tone(ircam[i].coding, ircam[i].bytes, magic.big_endian, 2, n)));
	}
	seed("ircam_alaw_mono.sf", ircam_file(kIrcamMagics[2], 8000, 1, kIrcamAlaw, tone(G711, 1, true, 1, 200)));

	// NIST SPHERE: PCM of 1 to 4 bytes in either byte order, mu-law, a
	// sample_count short of the samples, and shorten, which is refused.
	seed("nist_s16_le_stereo.sph", nist_file(nist_pcm_fields(n, 2, 2, false, 16000), tone(PCM_INT, 2, false, 2, n)));
	seed("nist_s16_be_mono.sph", nist_file(nist_pcm_fields(n, 2, 1, true, 8000), tone(PCM_INT, 2, true, 1, n)));
	seed("nist_s8_mono.sph", nist_file(nist_pcm_fields(n, 1, 1, false, 8000), tone(PCM_S8, 1, false, 1, n)));
	seed("nist_s24_be_three.sph", nist_file(nist_pcm_fields(16, 3, 3, true, 48000), tone(PCM_INT, 3, true, 3, 16)));
	seed("nist_s32_le_stereo.sph", nist_file(nist_pcm_fields(n, 4, 2, false, 44100), tone(PCM_INT, 4, false, 2, n)));
	seed("nist_ulaw_mono.sph", nist_file(nist_pcm_fields(200, 1, 1, false, 8000, "ulaw"), tone(G711, 1, false, 1, 200)));
	seed("nist_count_short.sph", nist_file(nist_pcm_fields(n / 2, 2, 2, false, 16000), tone(PCM_INT, 2, false, 2, n)));
	seed("nist_shorten_refused.sph",
	     nist_file(nist_pcm_fields(n, 2, 1, false, 16000, "pcm,embedded-shorten-v2.00"), std::string(64, '\x11')));

}

// MP3, the other refused formats, and bare samples that begin like an MPEG
// frame header, which the walk reads ahead of and holds.
void foreign_seeds(const std::string &dir)
{
	auto seed = [&](const std::string &name, const std::string &bytes) { write_seed(dir + "/" + name, bytes); };
	const std::string bare = tone(PCM_INT, 2, false, 2, 100);

	// MPEG-1 layer III, 32 kbit/s, 48 kHz: 96-byte frames.
	const std::string header("\xff\xfb\x14\xc4", 4);
	std::string frame = header + std::string(92, '\0');
	seed("mp3_frames.mp3", frame + frame + frame);
	seed("mpeg_like_bare.pcm", header + bare);
	std::string with_da = header + bare;
	with_da.replace(20, 2, "da");
	seed("mpeg_like_bare_da.pcm", with_da);
	// A second header of another stream (MPEG-2) is no MP3.
	std::string other = header + bare;
	other.replace(96, 4, std::string("\xff\xf3\x14\xc4", 4));
	seed("mpeg_like_other_stream.pcm", other);
	// MPEG-2.5 layer II, 160 kbit/s, 8 kHz: the longest frame, 2,880 bytes.
	seed("mpeg_like_long_frame.pcm", std::string("\xff\xe5\xe8\x00", 4) + tone(PCM_INT, 2, false, 2, 740));

	// ID3v2 in front of MP3 and of FLAC, one with a footer. The FLAC here is
	// a STREAMINFO block of 0x01 bytes that says it is not the last, and
	// nothing a decoder could read behind it; flac_seeds writes whole ones.
	std::string flac = std::string("fLaC\x00\x00\x00\x22", 8) + std::string(34, '\x01');
	seed("id3_mp3.mp3", std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + "TIT2" + be_bytes(5, 4) +
	                        std::string("\0\0\0seed", 7) + std::string(5, '\0') + frame + frame);
	seed("id3_flac.flac", std::string("ID3\x04\x00\x00\x00\x00\x00\x10", 10) + std::string(16, '\0') + flac);
	seed("id3_footer_flac.flac", std::string("ID3\x04\x00\x10\x00\x00\x00\x08", 10) + std::string(8, '\0') +
	                                 std::string("3DI\x04\x00\x10\x00\x00\x00\x08", 10) + flac);
	seed("flac.flac", flac + std::string(100, '\x02'));

	// An Ogg page's header and a Vorbis identification packet.
	std::string id = std::string("\x01vorbis", 7) + le_bytes(0, 4) + "\x02" + le_bytes(44100, 4) +
	                 std::string(12, '\0') + "\xb8\x01";
	seed("ogg.ogg", std::string("OggS\x00\x02", 6) + std::string(8, '\0') + le_bytes(77, 4) + le_bytes(0, 4) +
	                    le_bytes(0, 4) + "\x01" + (char)id.size() + id);
	// EBML header of WebM; MP4's "ftyp" box and an empty "mdat".
	seed("matroska.webm", std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04"
	                                  "\x42\xf3\x81\x08\x42\x82\x84webm\x42\x87\x81\x04\x42\x85\x81\x02", 36) +
	                          std::string(64, '\0'));
	seed("mp4.m4a", be_bytes(24, 4) + "ftypM4A " + be_bytes(0x200, 4) + "isomM4A " + be_bytes(72, 4) + "mdat" +
	                    std::string(64, '\x21'));
}

struct SeedFlac {
	unsigned channels, bits, rate, frames, blocksize;
	bool ogg;
	std::vector<std::string> comments; // NAME=value
	bool picture;
};

// A FLAC stream of one tone a channel, at full scale less 1 dB, made by
// tests/support/flac.h's encoder.
Bytes flac_file(const SeedFlac &seed)
{
	FlacPlan plan;
	plan.bits = seed.bits;
	plan.rate = seed.rate;
	plan.blocksize = seed.blocksize;
	plan.ogg = seed.ogg;
	plan.compression = 5;
	if (!seed.comments.empty()) {
		FLAC__StreamMetadata *tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
		for (const std::string &comment : seed.comments) {
			FLAC__StreamMetadata_VorbisComment_Entry entry = {(FLAC__uint32)comment.size(),
			                                                  (FLAC__byte *)comment.data()};
			FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, true);
		}
		plan.blocks.push_back(tags);
	}
	if (seed.picture) {
		FLAC__StreamMetadata *picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
		static char mime[] = "image/png";
		static FLAC__byte description[] = "Front", data[] = "\x89PNG\r\n\x1a\n not a whole picture";
		picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
		FLAC__metadata_object_picture_set_mime_type(picture, mime, true);
		FLAC__metadata_object_picture_set_description(picture, description, true);
		FLAC__metadata_object_picture_set_data(picture, data, sizeof data - 1, true);
		plan.blocks.push_back(picture);
	}
	std::vector<FLAC__int32> interleaved;
	double peak = 0.89 * (double)(1L << (seed.bits - 1));
	for (unsigned i = 0; i < seed.frames; i++)
		for (unsigned c = 0; c < seed.channels; c++)
			interleaved.push_back((FLAC__int32)(peak * sin(i * (0.02 + 0.01 * c))));
	FlacStream stream = flac_encode_interleaved(seed.channels, interleaved, plan);
	for (FLAC__StreamMetadata *block : plan.blocks)
		FLAC__metadata_object_delete(block);
	if (stream.bytes.empty()) {
		fprintf(stderr, "make_seeds: FLAC encoder failed\n");
		exit(1);
	}
	return Bytes(stream.bytes.begin(), stream.bytes.end());
}

// FLAC and Ogg FLAC: bit depths, channel counts, tags and a picture, an
// ID3v2 tag in front (and one with a footer), and the damage pcmpress must
// name: a cut, flipped bytes in a frame, an MD5 signature that does not
// match.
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
	// ID3v2.3 with 2 bytes of padding; ID3v2.4 with a footer, which the
	// tag's size does not count.
	const char id3[] = "ID3\x03\x00\x00\x00\x00\x00\x02\x00\x00";
	write_file(dir + "/flac_id3_stereo16.flac", Bytes(id3, id3 + 12) + stereo);
	const char id3_footer[] = "ID3\x04\x00\x10\x00\x00\x00\x04\x00\x00\x00\x00"
	                          "3DI\x04\x00\x10\x00\x00\x00\x04";
	write_file(dir + "/flac_id3_footer_stereo16.flac", Bytes(id3_footer, id3_footer + 24) + stereo);
	write_file(dir + "/flac_cut.flac", Bytes(stereo.begin(), stereo.begin() + (long)stereo.size() * 2 / 3));
	// Cut inside its metadata: STREAMINFO, not marked the last block and
	// stating no sample count nor MD5 signature, and nothing of the next
	// block.
	Bytes unended(stereo.begin(), stereo.begin() + 4 + 4 + 34);
	unended[4] &= 0x7f;
	unended[8 + 13] &= 0xf0;
	for (size_t i = 8 + 14; i < unended.size(); i++)
		unended[i] = 0;
	write_file(dir + "/flac_metadata_unended.flac", unended);
	Bytes flipped = stereo;
	for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 8; i++)
		flipped[i] ^= 0x5a;
	write_file(dir + "/flac_flipped.flac", flipped);
	Bytes md5 = stereo;
	md5[8 + 18] ^= 1; // the first byte of STREAMINFO's MD5 signature
	write_file(dir + "/flac_md5_differs.flac", md5);
}

// 8SVX: "VHDR" (one-shot and repeat samples of the highest octave, the
// rate, the octave count, the compression), a "CHAN" of 6 for stereo, text
// chunks, and the body.
std::string svx_file(int channels, uint32_t first_octave, int octaves, int compression, const std::string &body)
{
	return svx_form(svx_vhdr(first_octave, 0, 8363, octaves, compression) + iff_chunk("NAME", "seed") +
	                iff_chunk("AUTH", "make_seeds") + (channels == 2 ? iff_chunk("CHAN", be_bytes(6, 4)) : std::string()) +
	                iff_chunk("ANNO", "an 8SVX seed") + iff_chunk("BODY", body));
}

// Text frames (ISO 8859-1, then UTF-8 in 2.4), a TXXX, a comment and an
// APIC picture.
std::string id3_sample_tag(int major)
{
	std::string text_encoding(1, major == 4 ? '\3' : '\0');
	std::string frames = id3_frame(major, "TIT2", text_encoding + "Seed title") +
	                     id3_frame(major, "TPE1", std::string("\0Bj\xf6rk", 6)) +
	                     id3_frame(major, "TRCK", text_encoding + "3/12") +
	                     id3_frame(major, "TXXX", text_encoding + "MOOD" + std::string(1, '\0') + "calm") +
	                     id3_frame(major, "COMM", std::string("\0eng", 4) + std::string(1, '\0') + "a comment") +
	                     id3_frame(major, "APIC", std::string("\0image/png\0\3Cover\0", 18) +
	                                                  "\x89PNG\r\n\x1a\n not a whole picture");
	return id3_tag(major, frames);
}

// The tags of WAV, AIFF, CAF and 8SVX, sox's piped CAF and Wave64 with their
// copied headers, little-endian AU, and the formats refused by their
// signatures.
void tag_seeds(const std::string &dir)
{
	const int n = 48;
	auto seed = [&](const std::string &name, const std::string &bytes) { write_seed(dir + "/" + name, bytes); };

	// 8SVX: mono, stereo (left half, then right half), two octaves (the
	// first encoded), compressed (refused).
	seed("svx_mono.8svx", svx_file(1, n, 1, 0, tone(PCM_S8, 1, true, 1, n)));
	std::string left = tone(PCM_S8, 1, true, 1, n), right(left.rbegin(), left.rend());
	seed("svx_stereo.8svx", svx_file(2, n, 1, 0, left + right));
	seed("svx_two_octaves.8svx", svx_file(1, 32, 2, 0, tone(PCM_S8, 1, true, 1, 96)));
	seed("svx_fibonacci_refused.8svx", svx_file(1, n, 1, 1, tone(PCM_S8, 1, true, 1, n)));

	// AU as little-endian systems wrote it: "dns." and DEC's magic as sox
	// writes it.
	auto au_le = [](const std::string &magic, uint32_t encoding, uint32_t channels, const std::string &samples) {
		return magic + le_bytes(24, 4) + le_bytes(samples.size(), 4) + le_bytes(encoding, 4) + le_bytes(22050, 4) +
		       le_bytes(channels, 4) + samples;
	};
	seed("au_le_s16.au", au_le("dns.", 3, 2, tone(PCM_INT, 2, false, 2, n)));
	seed("au_le_dec_s24.au", au_le(std::string("\0ds.", 4), 4, 1, tone(PCM_INT, 3, false, 1, n)));
	seed("au_le_dec_f32.au", au_le(std::string(".sd\0", 4), 6, 1, tone(PCM_FLOAT, 4, false, 1, n)));

	// sox to a pipe: the header, the same again where the samples begin,
	// the samples, the header a third time.
	std::string desc = caf_desc(44100, "lpcm", 0, 4, 1, 2, 16);
	std::string caf_header = std::string("caff\0\1\0\0", 8) + "desc" + be_bytes(desc.size(), 8) + desc + "data" +
	                         be_bytes(UINT64_MAX, 8) + be_bytes(0, 4);
	seed("caf_sox_piped.caf", caf_header + caf_header + tone(PCM_INT, 2, true, 2, n) + caf_header);
	std::string w64_header = kWave64Riff + le_bytes(UINT64_MAX, 8) + "wave" + kWave64GuidTail +
	                         wave64_chunk("fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16)) + "data" + kWave64GuidTail +
	                         le_bytes(UINT64_MAX, 8);
	seed("wave64_sox_piped.w64", w64_header + w64_header + tone(PCM_INT, 2, false, 2, n) + w64_header);
	// The same whose "fmt " chunks are named by another GUID: a copied
	// header, and no format to state the samples.
	std::string w64_unnamed = w64_header;
	w64_unnamed[40 + 4] ^= 1;
	seed("wave64_sox_piped_no_format.w64", w64_unnamed + w64_unnamed + tone(PCM_INT, 2, false, 2, n));

	// WAV's LIST/INFO, an ID3v2 chunk and "smpl" with a loop, in front of
	// the samples and behind them.
	std::string info = wav_chunk_in(false, "LIST", "INFO" + wav_chunk_in(false, "INAM", "Seed") + wav_chunk_in(false, "IART", "Caf\xe9") +
	                                             wav_chunk_in(false, "ICMT", "UTF-8 \xc3\xa9") + wav_chunk_in(false, "ITRK", "2/9") +
	                                             wav_chunk_in(false, "IGNR", "Ambient") + wav_chunk_in(false, "ICRD", "2026"));
	std::string smpl = le_bytes(0, 28) + le_bytes(1, 4) + le_bytes(0, 4) + le_bytes(0, 4) + le_bytes(0, 4) +
	                   le_bytes(8, 4) + le_bytes(40, 4) + le_bytes(0, 8);
	std::string tags = info + wav_chunk_in(false, "id3 ", id3_sample_tag(3)) + wav_chunk_in(false, "smpl", smpl);
	std::string format = wav_chunk_in(false, "fmt ", wav_fmt_of(false, 1, 2, 44100, 4, 16));
	std::string samples = wav_chunk_in(false, "data", tone(PCM_INT, 2, false, 2, n));
	std::string front = "WAVE" + format + tags + samples, behind = "WAVE" + format + samples + tags;
	seed("wav_tags_before_data.wav", "RIFF" + le_bytes(front.size(), 4) + front);
	seed("wav_tags_after_data.wav", "RIFF" + le_bytes(behind.size(), 4) + behind);

	// AIFF's text chunks, an ID3v2 chunk, and a sustain loop by INST's two
	// markers of MARK, in front of the samples and behind them.
	std::string mark = be_bytes(2, 2) + be_bytes(1, 2) + be_bytes(4, 4) + "\x05start" + be_bytes(2, 2) +
	                   be_bytes(30, 4) + std::string("\x03""end", 4);
	std::string inst = std::string("\x3c\x00\x00\x7f\x00\x7f", 6) + be_bytes(0, 2) + be_bytes(1, 2) + be_bytes(1, 2) +
	                   be_bytes(2, 2) + be_bytes(0, 6);
	std::string aiff_tags = iff_chunk("NAME", "Seed") + iff_chunk("AUTH", "make_seeds") +
	                        iff_chunk("ANNO", "an AIFF seed") + iff_chunk("ID3 ", id3_sample_tag(4)) +
	                        iff_chunk("INST", inst);
	std::string ssnd = iff_chunk("SSND", be_bytes(0, 8) + tone(PCM_INT, 2, true, 2, n));
	std::string aiff = "AIFF" + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + aiff_tags +
	                   iff_chunk("MARK", mark) + ssnd + iff_chunk("(c) ", "none");
	seed("aiff_tags.aiff", "FORM" + be_bytes(aiff.size(), 4) + aiff);
	std::string aiff_behind = "AIFF" + iff_chunk("COMM", aiff_comm(2, 16, 44100)) + ssnd + aiff_tags +
	                          iff_chunk("MARK", mark);
	seed("aiff_tags_after_data.aiff", "FORM" + be_bytes(aiff_behind.size(), 4) + aiff_behind);

	// CAF's "info": key and value pairs, in front of the samples and behind.
	std::string caf_info = be_bytes(4, 4) + std::string("title\0Seed\0artist\0Caf\xc3\xa9\0", 24) +
	                       std::string("track number\0005\0encoder\0seed\0", 27);
	seed("caf_info.caf", caf_file("lpcm", 0, 4, 1, 2, 16, 44100, tone(PCM_INT, 2, true, 2, n), false,
	                              caf_chunk("info", caf_info)));
	seed("caf_info_after_data.caf",
	     caf_file("lpcm", 0, 4, 1, 2, 16, 44100, tone(PCM_INT, 2, true, 2, n)) + caf_chunk("info", caf_info));

	// The formats refused by their signatures, each with a second frame
	// header where one is looked for.
	std::string adts("\xff\xf1\x50\x80\x04\x1f\xfc", 7); // 32-byte frames
	seed("aac.aac", adts + std::string(25, '\0') + adts + std::string(25, '\0'));
	std::string ac3("\x0b\x77\x00\x00\x0a\x40", 6); // 48 kHz, 80 kbit/s: 320 bytes
	seed("ac3.ac3", ac3 + std::string(314, '\0') + ac3 + std::string(314, '\0'));
	std::string eac3("\x0b\x77\x00\x3f\x30\x80", 6); // 64 words: 128 bytes
	seed("eac3.ec3", eac3 + std::string(122, '\0') + eac3 + std::string(122, '\0'));
	std::string dts("\x7f\xfe\x80\x01\x00\x00\x7f\xf0", 8); // 0x7ff + 1 = 2,048 bytes
	seed("dts.dts", dts + std::string(2040, '\0') + dts + std::string(64, '\0'));
	seed("asf.wma", std::string("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16) +
	                    le_bytes(30, 8) + le_bytes(0, 4) + "\x01\x02" + std::string(64, '\0'));
	seed("wavpack.wv", "wvpk" + le_bytes(24, 4) + le_bytes(0x410, 2) + std::string(86, '\0'));
	seed("tta.tta", "TTA1" + le_bytes(1, 2) + le_bytes(2, 2) + le_bytes(16, 2) + le_bytes(44100, 4) +
	                    le_bytes(4410, 4) + std::string(64, '\0'));
	seed("monkeys.ape", "MAC " + le_bytes(3990, 2) + std::string(90, '\0'));
	seed("musepack_sv8.mpc", "MPCKSH" + std::string(90, '\0'));
	seed("musepack_sv7.mpc", "MP+\x17" + std::string(92, '\0'));
	seed("amr.amr", "#!AMR\n" + std::string(90, '\x3c'));
	seed("amr_wb.awb", "#!AMR-WB\n" + std::string(87, '\x04'));
	seed("midi.mid", "MThd" + be_bytes(6, 4) + be_bytes(0, 2) + be_bytes(1, 2) + be_bytes(96, 2) + "MTrk" +
	                     be_bytes(4, 4) + std::string("\x00\xff\x2f\x00", 4));
	seed("avi.avi", "RIFF" + le_bytes(100, 4) + "AVI LIST" + le_bytes(88, 4) + "hdrl" + std::string(84, '\0'));
}

// FLAC behind ID3v2.3 and ID3v2.4 tags with text frames and a picture: the
// stream has no comments or pictures of its own, so the tag's are carried.
void flac_id3_seeds(const std::string &dir)
{
	Bytes stereo = flac_file({2, 16, 44100, 1000, 576, false, {}, false});
	for (int major : {3, 4}) {
		std::string tag = id3_sample_tag(major);
		Bytes file(tag.begin(), tag.end());
		file.insert(file.end(), stereo.begin(), stereo.end());
		write_file(dir + "/flac_id3v2" + std::to_string(major) + "_apic.flac", file);
	}
	// A stream with its own picture: the tag's text is carried, its
	// picture not.
	Bytes pictured = flac_file({1, 16, 8000, 600, 192, false, {}, true});
	std::string tag = id3_sample_tag(3);
	Bytes file(tag.begin(), tag.end());
	file.insert(file.end(), pictured.begin(), pictured.end());
	write_file(dir + "/flac_picture_id3v23_apic.flac", file);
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
	container_seeds(dir);
	foreign_seeds(dir);
	flac_seeds(dir);
	tag_seeds(dir);
	flac_id3_seeds(dir);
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
