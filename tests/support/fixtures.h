// SPDX-License-Identifier: ISC
// Ogg Vorbis test streams made in code, the knowledge of what was written,
// primitives that damage them, and the decoding a 16-bit raw decoder owes.
#ifndef TESTS_SUPPORT_FIXTURES_H
#define TESTS_SUPPORT_FIXTURES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// ---------------------------------------------------------------------------
// Generated audio

enum class Signal {
	Chord,   // a few quiet sines, different per channel (channel order shows)
	Sine,    // one sine at half scale, frequency rising with the channel
	Square,  // full-scale square wave: decodes beyond +-1.0, so it clips
	Silence, // all zeros
	Noise,   // white noise within +-0.25 from a fixed seed (decodes unclipped)
};

// Planar float samples: channels[c][frame], nominally in -1..1.
struct Audio {
	std::vector<std::vector<float>> channels;
	long frames() const { return channels.empty() ? 0 : (long)channels[0].size(); }
};

// Makes `frames` frames of `signal` for `channels` channels at `rate` Hz.
// Deterministic: the same arguments give the same samples (Noise uses `seed`).
Audio make_audio(Signal signal, int channels, long rate, long frames, uint32_t seed = 1);

// ---------------------------------------------------------------------------
// Encoding

// One logical stream (a link of a chain) as the encoder is asked to write it.
struct LinkPlan {
	int channels = 2;
	long rate = 44100;
	long frames = 11025;
	Signal signal = Signal::Chord;
	float quality = 0.3f;        // VBR quality, -0.1 .. 1.0
	uint32_t serial = 0x1234;    // any 32-bit value
	std::vector<std::string> comments = {"ENCODER=vt-fixtures"}; // raw bytes, '\0' allowed
	// Put the first `audio_on_setup_page` audio packets on the page that
	// carries the setup header (normally the headers are flushed alone).
	// Vorbis I wants audio to start on a fresh page; libvorbisfile 1.3.7
	// drops such packets (about 1600 frames for 2 packets at 44.1 kHz).
	int audio_on_setup_page = 0;
	uint32_t noise_seed = 1;
	// When not empty, the audio to encode, one vector of `frames` samples
	// per channel, in place of `signal`.
	std::vector<std::vector<float>> samples;
	// Frames handed to the encoder at a time: libvorbisenc's block decisions
	// follow what it has been given so far.
	long frames_per_write = 1024;
};

// A plan with the given layout, length and signal; every other field as above.
LinkPlan link_plan(int channels, long rate, long frames, Signal signal = Signal::Chord);

// Noise at quality 0.1 from the seed `serial`, with that serial number.
// Noise fills several pages a second: libvorbisfile 1.3.7 decodes nothing
// of a first link whose audio sits on a single page of a seekable file.
LinkPlan noise_link(int channels, long rate, long frames, uint32_t serial);

// Encodes one link to Ogg bytes (headers flushed, audio paged by libogg, the
// last page marked end of stream). Throws std::runtime_error when
// libvorbisenc refuses the set-up (e.g. an unsupported channel count/rate).
std::string encode_link(const LinkPlan &link);

// Encodes the links one after another: a chained stream.
// Note: libvorbisfile 1.3.7, opening a seekable chain whose first link has a
// single audio page (a short link), starts reading at the second link.
std::string encode_chain(const std::vector<LinkPlan> &links);

// ---------------------------------------------------------------------------
// Page structure

enum class PageKind { IdHeader, CommentHeader, SetupHeader, Audio };

// A page as found in a byte string. `kind` follows the first packet that
// begins or continues on the page (counted per serial number from the page
// with the beginning-of-stream mark): packet 0 is the identification header,
// 1 the comment header, 2 the setup header, later ones audio.
struct Page {
	size_t offset = 0;      // of the capture pattern "OggS"
	size_t header_len = 0;  // 27 + segment count
	size_t body_len = 0;
	uint32_t serial = 0;
	uint32_t sequence = 0;
	int64_t granule = 0;
	bool continued = false; // header type bit 0
	bool bos = false;       // bit 1
	bool eos = false;       // bit 2
	int packets_ended = 0;  // lacing values below 255: packets that end here
	PageKind kind = PageKind::Audio;
	size_t size() const { return header_len + body_len; }
	size_t end() const { return offset + header_len + body_len; }
};

// Splits `bytes` into pages: scans for "OggS", takes a page (whatever its
// version byte) when its header is complete and its body fits, and skips
// anything else one byte at a time.
// The checksum is not verified (see page_crc_ok). A trailing partial page is
// not listed.
std::vector<Page> parse_pages(const std::string &bytes);

// Indexes of the pages of link `link` (counted from 0): from the link-th page
// with the beginning-of-stream mark up to, not including, the next such page.
std::vector<size_t> pages_of_link(const std::vector<Page> &pages, size_t link);

// The bytes of one page.
std::string page_bytes(const std::string &bytes, const Page &page);

// The packets of the logical stream of `pages[0]`, put together from the
// lacing values: for each page, the packets that end on it. Pages of other
// serial numbers get none; a packet whose pieces are not all there (cut by
// a page without the continuation mark, or continued from no packet) is
// dropped.
std::vector<std::vector<std::string>> packets_by_page(const std::string &bytes, const std::vector<Page> &pages);

// ---------------------------------------------------------------------------
// Ogg CRC and page editing

// The Ogg page checksum: CRC-32, polynomial 0x04c11db7, initial value 0, no
// bit reflection, no final xor, over the whole page with its checksum field
// (bytes 22..25) taken as zero.
uint32_t ogg_crc(const unsigned char *data, size_t length);

// True when the page's stored checksum matches ogg_crc of its bytes.
bool page_crc_ok(const std::string &bytes, const Page &page);

// Recomputes and stores the checksum of the page at `page.offset` in place.
void fix_crc(std::string &bytes, const Page &page);

// Set header fields of a page in place and recompute its checksum.
void set_page_serial(std::string &bytes, const Page &page, uint32_t serial);
void set_page_sequence(std::string &bytes, const Page &page, uint32_t sequence);
void set_page_granule(std::string &bytes, const Page &page, int64_t granule);
void set_page_flags(std::string &bytes, const Page &page, bool continued, bool bos, bool eos);

// Builds one complete page (valid checksum) holding `packets` whole, in
// order; each packet must be below 255 * 255 bytes in total.
std::string make_page(uint32_t serial, uint32_t sequence, int64_t granule, bool bos, bool eos,
                      const std::vector<std::string> &packets);

// ---------------------------------------------------------------------------
// Derived, damaged inputs. All return a new string; page indexes refer to
// parse_pages(bytes) of the input.

std::string truncate_bytes(const std::string &bytes, size_t length);
std::string drop_page(const std::string &bytes, size_t index);
std::string duplicate_page(const std::string &bytes, size_t index);
std::string swap_pages(const std::string &bytes, size_t first, size_t second);
// Xors the byte at `offset` with `mask` (checksum left stale).
std::string flip_byte(const std::string &bytes, size_t offset, unsigned char mask = 0xff);
std::string insert_bytes(const std::string &bytes, size_t offset, const std::string &inserted);
// Bytes that hold no "OggS" capture pattern, from a fixed seed.
std::string garbage(size_t length, uint32_t seed = 7);
// A page of another logical stream: one small non-Vorbis packet, not the
// beginning of its stream, ending it when `eos`.
std::string foreign_page(uint32_t serial, bool eos);
// Inserts a foreign page before page `index` (or at the end when index is
// the page count).
std::string insert_page(const std::string &bytes, size_t index, const std::string &page);
// Replaces the first page of link `link` (its identification header page,
// which holds that packet alone) with a page of the same serial number that
// carries `packet` instead.
std::string replace_first_packet(const std::string &bytes, size_t link, const std::string &packet);
// The first `head_pages` pages of `head` followed by `tail` from its page
// `tail_from` on (bytes between pages are dropped).
std::string splice(const std::string &head, size_t head_pages, const std::string &tail, size_t tail_from);

// ---------------------------------------------------------------------------
// Reference decoding: what a raw 16-bit decoder must write for a stream.

// The conversion rule: the float times 32767 in double precision, truncated
// toward zero, clamped to -32768..32767; `clipped` is set when clamping was
// needed. NaN becomes 0 without setting it.
int16_t reference_sample(float sample, bool &clipped);

// One write of the decoder: `frames` frames converted from the samples that
// libvorbis had ready after block `sequence`.
struct Chunk {
	int channels = 0;
	long frames = 0;
	bool clipped = false;
	long sequence = 0;  // vorbis_dsp_state::sequence when written
};

struct LinkReport {
	int channels = 0;
	long rate = 0;
	uint32_t serial = 0;
	std::string vendor;
	std::vector<std::string> comments; // full bytes as stored
};

struct Reference {
	std::string pcm;               // every chunk, interleaved, little-endian
	std::vector<Chunk> chunks;     // in write order
	std::vector<LinkReport> links;
	std::string report;            // standard error without the final "Done.\n"
	std::vector<std::vector<float>> floats; // per link, interleaved float samples
};

// Decodes `bytes` with libvorbis, packet by packet, the way a low-level raw
// decoder with chunks of 4096 / channels frames does: links start at the
// next page, pages of another serial number are ignored except that one
// marked end of stream ends the link once its headers are in, a link ends
// at its end-of-stream page or at the end of the pages; each packet's ready
// samples are drained at once. The stream must have good headers (throws
// std::runtime_error otherwise). Pages after the last complete one, pages
// with a bad checksum and bytes between pages are skipped.
Reference reference_decode(const std::string &bytes);

// The report text for one link: each comment up to its first zero byte and
// a newline, then "\nBitstream is %d channel, %ldHz\n", "Encoded by: %s\n\n".
std::string link_report_text(const LinkReport &link);

// ---------------------------------------------------------------------------
// PCM and WAV

// 16-bit samples from floats: x * 32767 rounded to nearest, clamped.
std::vector<int16_t> to_pcm16(const Audio &audio);
// Interleaved samples as little-endian bytes.
std::string pcm_bytes(const std::vector<int16_t> &interleaved);
// Little-endian bytes to samples (a trailing odd byte is ignored).
std::vector<int16_t> pcm_samples(const std::string &bytes);
// A canonical 44-byte-header WAV file (PCM, 16 bits) around the samples.
std::string wav_file(const std::vector<int16_t> &interleaved, int channels, long rate);

} // namespace vt

#endif
