// SPDX-License-Identifier: ISC
#include "fixtures.h"
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

namespace vt {

namespace {

const double pi = 3.14159265358979323846;

// Updates the caller's state in place, so successive calls walk one sequence. A state of 0 would
// stay 0, which is why make_audio and garbage turn a seed of 0 into 1.
uint32_t next_random(uint32_t &state)
{
	// xorshift32: cheap, deterministic, never 0 from a nonzero state.
	state ^= state << 13;
	state ^= state >> 17;
	state ^= state << 5;
	return state;
}

// The page's pointers lead into the stream's own buffers, which later calls on that stream reuse,
// so header and body are copied out at once.
void append_page(std::string &out, const ogg_page &page)
{
	out.append((const char *)page.header, page.header_len);
	out.append((const char *)page.body, page.body_len);
}

// Adds a user comment that may hold zero bytes. vorbis_comment_add copies with
// strcpy, so a placeholder of the right length is added and then overwritten;
// the comment header is written from comment_lengths, not from strlen.
void add_comment_bytes(vorbis_comment &vc, const std::string &comment)
{
	std::string placeholder(comment.size(), 'x');
	vorbis_comment_add(&vc, placeholder.c_str());
	std::memcpy(vc.user_comments[vc.comments - 1], comment.data(), comment.size());
}

// The bytes go through unsigned char first: where char is signed, 0x80 would otherwise widen to
// 0xffffff80 and spoil the higher bytes. The caller makes sure that four bytes stand at `at`.
uint32_t get_le32(const std::string &bytes, size_t at)
{
	return (uint32_t)(unsigned char)bytes[at] | (uint32_t)(unsigned char)bytes[at + 1] << 8 |
	       (uint32_t)(unsigned char)bytes[at + 2] << 16 | (uint32_t)(unsigned char)bytes[at + 3] << 24;
}

// Overwrites four bytes that are already there, lowest first; the string does not grow.
void put_le32(std::string &bytes, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; i++)
		bytes[at + i] = (char)(value >> (8 * i) & 0xff);
}

void put_le64(std::string &bytes, size_t at, uint64_t value)
{
	for (int i = 0; i < 8; i++)
		bytes[at + i] = (char)(value >> (8 * i) & 0xff);
}

// Copies nothing: the result points into `bytes`, which must outlive it and keep its size. The
// cast drops const because ogg_page has plain pointers.
ogg_page as_ogg_page(const std::string &bytes, const Page &page)
{
	ogg_page og;
	og.header = (unsigned char *)bytes.data() + page.offset;
	og.header_len = (long)page.header_len;
	og.body = (unsigned char *)bytes.data() + page.offset + page.header_len;
	og.body_len = (long)page.body_len;
	return og;
}

} // namespace

// ---------------------------------------------------------------------------

Audio make_audio(Signal signal, int channels, long rate, long frames, uint32_t seed)
{
	Audio audio;
	audio.channels.assign(channels, std::vector<float>(frames, 0.0f));
	// One state runs on through the channels, so with Noise the second channel continues the
	// sequence where the first stopped and does not repeat it.
	uint32_t state = seed ? seed : 1;
	for (int c = 0; c < channels; c++) {
		std::vector<float> &out = audio.channels[c];
		// Gives the channels different pitches: 100 Hz for channel 0, 153 for channel 1, and 101
		// for channel 17, where 901 wraps round to 1.
		double base = 100.0 + (c * 53) % 900;
		for (long i = 0; i < frames; i++) {
			double t = (double)i / rate;
			double value = 0;
			switch (signal) {
			case Signal::Chord:
				// Three partials of 0.2 each, so the sum stays within 0.6 of full scale.
				value = 0.2 * std::sin(2 * pi * base * t) + 0.2 * std::sin(2 * pi * base * 1.5 * t) +
				        0.2 * std::sin(2 * pi * base * 2.01 * t);
				break;
			case Signal::Sine:
				value = 0.5 * std::sin(2 * pi * (300.0 + (c * 97) % 1500) * t);
				break;
			case Signal::Square:
				// The fraction of the period that has passed picks the sign; the wave sits at full
				// scale, unlike the other signals.
				value = std::fmod(t * base, 1.0) < 0.5 ? 1.0 : -1.0;
				break;
			case Signal::Silence:
				value = 0;
				break;
			case Signal::Noise:
				// The 32-bit value divided by 2^32 lies between 0 and 1, which makes the noise run
				// from -0.25 to 0.25.
				value = 0.5 * ((double)next_random(state) / 4294967296.0) - 0.25;
				break;
			}
			out[i] = (float)value;
		}
	}
	return audio;
}

LinkPlan link_plan(int channels, long rate, long frames, Signal signal)
{
	LinkPlan link;
	link.channels = channels;
	link.rate = rate;
	link.frames = frames;
	link.signal = signal;
	return link;
}

// The serial also seeds the noise, so links with different serials carry different sound, but for
// 0 and 1, which make_audio seeds alike.
LinkPlan noise_link(int channels, long rate, long frames, uint32_t serial)
{
	LinkPlan link = link_plan(channels, rate, frames, Signal::Noise);
	link.quality = 0.1f;
	link.serial = serial;
	link.noise_seed = serial;
	return link;
}

// Runs libvorbisenc and libogg over one link: the three headers first, then the samples in writes
// of frames_per_write, with finished pages appended to `out` as they come. Given samples take the
// place of the generated signal, and then link.frames and link.signal are not looked at.
std::string encode_link(const LinkPlan &link)
{
	vorbis_info vi;
	vorbis_info_init(&vi);
	if (vorbis_encode_init_vbr(&vi, link.channels, link.rate, link.quality) != 0) {
		vorbis_info_clear(&vi);
		throw std::runtime_error("libvorbisenc refused " + std::to_string(link.channels) +
		                         " channels at " + std::to_string(link.rate) + " Hz");
	}
	vorbis_comment vc;
	vorbis_comment_init(&vc);
	for (const std::string &comment : link.comments)
		add_comment_bytes(vc, comment);

	vorbis_dsp_state vd;
	vorbis_block vb;
	vorbis_analysis_init(&vd, &vi);
	vorbis_block_init(&vd, &vb);
	ogg_stream_state os;
	ogg_stream_init(&os, (int)link.serial);

	std::string out;
	ogg_page og;
	ogg_packet id, comment, setup, op;
	vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);
	// When audio is to share the setup header's page, the id header has to leave now: Vorbis wants
	// it alone on the first page, and the other two headers will wait for audio.
	ogg_stream_packetin(&os, &id);
	if (link.audio_on_setup_page > 0)
		while (ogg_stream_flush(&os, &og))
			append_page(out, og);
	ogg_stream_packetin(&os, &comment);
	ogg_stream_packetin(&os, &setup);
	// While `holding`, the setup header waits in the stream for audio packets.
	bool holding = link.audio_on_setup_page > 0;
	// Flushing here ends the header pages, so the first audio packet begins a fresh page, as
	// Vorbis asks. The id header still gets its own page, since libogg never puts more than the
	// first packet on a stream's first page.
	if (!holding)
		while (ogg_stream_flush(&os, &og))
			append_page(out, og);

	Audio audio = link.samples.empty() ? make_audio(link.signal, link.channels, link.rate, link.frames, link.noise_seed)
	                                   : Audio{link.samples};
	if ((int)audio.channels.size() != link.channels)
		throw std::runtime_error("encode_link: the samples do not have the link's channel count");
	long audio_packets = 0;
	long position = 0;
	bool eos = false;
	while (!eos) {
		// Becomes 0 once the samples are used up, which starts the ending below. With 2500 frames
		// and 1024 per write the counts are 1024, 1024, 452 and 0.
		long count = std::min(link.frames_per_write, audio.frames() - position);
		if (count > 0) {
			float **buffer = vorbis_analysis_buffer(&vd, (int)count);
			for (int c = 0; c < link.channels; c++)
				std::memcpy(buffer[c], audio.channels[c].data() + position, count * sizeof(float));
			vorbis_analysis_wrote(&vd, (int)count);
			position += count;
		} else {
			// A write of 0 frames tells the encoder that the input is over; it then gives out its
			// remaining blocks and marks the last packet as the end of the stream.
			vorbis_analysis_wrote(&vd, 0);
		}
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			// With no packet passed here, the encoded block goes through the bitrate manager, and
			// packets are fetched from it by vorbis_bitrate_flushpacket.
			vorbis_analysis(&vb, nullptr);
			vorbis_bitrate_addblock(&vb);
			while (vorbis_bitrate_flushpacket(&vd, &op)) {
				ogg_stream_packetin(&os, &op);
				audio_packets++;
				if (holding && audio_packets == link.audio_on_setup_page) {
					holding = false;
					// One page: comment, setup and the held audio packets.
					if (ogg_stream_flush(&os, &og))
						append_page(out, og);
				}
				// Asking for pages now could send out the comment and setup headers before the
				// wanted number of audio packets has joined them. If the link ends short of that
				// number, the last flush below puts out what was held.
				if (holding)
					continue;
				while (ogg_stream_pageout(&os, &og)) {
					append_page(out, og);
					if (ogg_page_eos(&og))
						eos = true;
				}
			}
		}
		if (count <= 0 && !eos) {
			// Everything is in: whatever is left goes out, the last page
			// carrying the end-of-stream mark of the last packet.
			while (ogg_stream_flush(&os, &og)) {
				append_page(out, og);
				if (ogg_page_eos(&og))
					eos = true;
			}
			// Ends the loop even if no page seen here carried the mark: the flush that ends the
			// holding does not look for it, and that page may have been the last.
			eos = true;
		}
	}

	// The block and the DSP state refer to the vorbis_info, so it is cleared last.
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return out;
}

// Joins the links with nothing between them. The serials are used as the plans give them, so a
// chain that needs distinct ones must set them there.
std::string encode_chain(const std::vector<LinkPlan> &links)
{
	std::string out;
	for (const LinkPlan &link : links)
		out += encode_link(link);
	return out;
}

// ---------------------------------------------------------------------------

std::vector<Page> parse_pages(const std::string &bytes)
{
	std::vector<Page> pages;
	// Packets ended so far, by serial, so that pages of interleaved streams do not disturb one
	// another's header count.
	std::map<uint32_t, long> packets_seen;
	size_t pos = 0;
	while (pos + 27 <= bytes.size()) {
		if (bytes.compare(pos, 4, "OggS") != 0) {
			// Moves on by a single byte, here and at the two checks below, so that a page is still
			// found behind junk, a chance "OggS" or a page cut short. Checksums are not looked at;
			// page_crc_ok does that.
			pos++;
			continue;
		}
		size_t segments = (unsigned char)bytes[pos + 26];
		if (pos + 27 + segments > bytes.size()) {
			pos++;
			continue;
		}
		Page page;
		page.offset = pos;
		page.header_len = 27 + segments;
		for (size_t s = 0; s < segments; s++) {
			// A segment below 255 ends a packet. A 600-byte packet has the laces 255, 255 and 90,
			// which add 600 to the body and one to the packets ended.
			unsigned lace = (unsigned char)bytes[pos + 27 + s];
			page.body_len += lace;
			if (lace < 255)
				page.packets_ended++;
		}
		if (page.end() > bytes.size()) {
			pos++;
			continue;
		}
		unsigned flags = (unsigned char)bytes[pos + 5];
		page.continued = flags & 1;
		page.bos = flags & 2;
		page.eos = flags & 4;
		// Joined as unsigned and converted last, so a field of all ones, used when no packet ends
		// on the page, comes out as -1.
		page.granule = (int64_t)((uint64_t)get_le32(bytes, pos + 6) |
		                         (uint64_t)get_le32(bytes, pos + 10) << 32);
		page.serial = get_le32(bytes, pos + 14);
		page.sequence = get_le32(bytes, pos + 18);
		// A reference, so that the addition below is kept for the next page of this serial. A
		// first page resets it, as a later link may use the same serial again.
		long &seen = packets_seen[page.serial];
		if (page.bos)
			seen = 0;
		// Judged by the packets ended before this page. A page with both comment and setup headers
		// counts as CommentHeader, and the page after it, with 3 seen, as Audio.
		page.kind = seen == 0 ? PageKind::IdHeader
		          : seen == 1 ? PageKind::CommentHeader
		          : seen == 2 ? PageKind::SetupHeader
		                      : PageKind::Audio;
		seen += page.packets_ended;
		pages.push_back(page);
		pos = page.end();
	}
	return pages;
}

// Links count from 0 and each starts at a page with the bos flag. Pages before the first such page
// belong to no link, pages of another serial within a link are included, and a link that does not
// exist gives an empty list.
std::vector<size_t> pages_of_link(const std::vector<Page> &pages, size_t link)
{
	std::vector<size_t> indexes;
	size_t bos_seen = 0;
	for (size_t i = 0; i < pages.size(); i++) {
		if (pages[i].bos)
			bos_seen++;
		if (bos_seen == link + 1)
			indexes.push_back(i);
		else if (bos_seen > link + 1)
			break;
	}
	return indexes;
}

std::string page_bytes(const std::string &bytes, const Page &page)
{
	return bytes.substr(page.offset, page.size());
}

// The result runs parallel to `pages`, and a packet that spans pages is stored whole at the page
// where it ends. Pages whose serial differs from the first page's keep an empty list.
std::vector<std::vector<std::string>> packets_by_page(const std::string &bytes, const std::vector<Page> &pages)
{
	std::vector<std::vector<std::string>> packets(pages.size());
	std::string piece;
	bool open = false; // `piece` holds the start of a packet
	for (size_t i = 0; i < pages.size(); i++) {
		const Page &page = pages[i];
		if (page.serial != pages[0].serial)
			continue;
		// The page continues a packet whose start was not seen, so the piece that ends here is not
		// stored; the packets after it on the page are.
		bool orphan = page.continued && !open;
		// A page that does not continue a packet means the rest of an open one is missing, so its
		// start is dropped.
		if (!page.continued)
			piece.clear(), open = false;
		size_t at = page.offset + page.header_len;
		for (size_t s = 0; s < page.header_len - 27; s++) {
			unsigned lace = (unsigned char)bytes[page.offset + 27 + s];
			piece.append(bytes, at, lace);
			at += lace;
			open = true;
			if (lace < 255) {
				if (!orphan)
					packets[i].push_back(piece);
				orphan = open = false;
				piece.clear();
			}
		}
	}
	return packets;
}

// ---------------------------------------------------------------------------

uint32_t ogg_crc(const unsigned char *data, size_t length)
{
	static uint32_t table[256];
	static bool ready = false;
	if (!ready) {
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t r = i << 24;
			// Divides the byte by the polynomial, top bit first: entry 1 shifts up seven times and
			// then yields 0x04c11db7 itself.
			for (int bit = 0; bit < 8; bit++)
				r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
			table[i] = r;
		}
		ready = true;
	}
	// Ogg starts from 0 and does not invert the result, so zlib's crc32 would not match.
	uint32_t crc = 0;
	for (size_t i = 0; i < length; i++)
		crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
	return crc;
}

namespace {

// The checksum covers the whole page with its own field, bytes 22 to 25, taken as zero. That is
// done on a copy, which leaves `bytes` as it was.
uint32_t computed_crc(const std::string &bytes, const Page &page)
{
	std::string copy = page_bytes(bytes, page);
	put_le32(copy, 22, 0);
	return ogg_crc((const unsigned char *)copy.data(), copy.size());
}

} // namespace

bool page_crc_ok(const std::string &bytes, const Page &page)
{
	return computed_crc(bytes, page) == get_le32(bytes, page.offset + 22);
}

// Has to run after the last change to a page, and `page` must still describe where it stands and
// how long it is.
void fix_crc(std::string &bytes, const Page &page)
{
	put_le32(bytes, page.offset + 22, computed_crc(bytes, page));
}

// Like the other setters, changes the bytes but not `page`, which keeps the old value until the
// bytes are parsed again.
void set_page_serial(std::string &bytes, const Page &page, uint32_t serial)
{
	put_le32(bytes, page.offset + 14, serial);
	fix_crc(bytes, page);
}

void set_page_sequence(std::string &bytes, const Page &page, uint32_t sequence)
{
	put_le32(bytes, page.offset + 18, sequence);
	fix_crc(bytes, page);
}

void set_page_granule(std::string &bytes, const Page &page, int64_t granule)
{
	put_le64(bytes, page.offset + 6, (uint64_t)granule);
	fix_crc(bytes, page);
}

// Replaces the whole flags byte, so a flag that should stay must be passed again: continued with
// eos gives 5.
void set_page_flags(std::string &bytes, const Page &page, bool continued, bool bos, bool eos)
{
	bytes[page.offset + 5] = (char)((continued ? 1 : 0) | (bos ? 2 : 0) | (eos ? 4 : 0));
	fix_crc(bytes, page);
}

std::string make_page(uint32_t serial, uint32_t sequence, int64_t granule, bool bos, bool eos,
                      const std::vector<std::string> &packets)
{
	std::string lacing, body;
	for (const std::string &packet : packets) {
		// Writes a 255 for each full 255 bytes and then one smaller value, which marks the
		// packet's end. 255 bytes give 255 and 0, and an empty packet gives a single 0.
		for (size_t left = packet.size();; left -= 255) {
			if (left < 255) {
				lacing += (char)left;
				break;
			}
			lacing += (char)255;
		}
		body += packet;
	}
	// The segment count is stored in one byte, and packets are not split over pages here.
	if (lacing.size() > 255)
		throw std::runtime_error("make_page: more than 255 segments");
	std::string page(27, '\0');
	page.replace(0, 4, "OggS");
	page[4] = 0;
	page[5] = (char)((bos ? 2 : 0) | (eos ? 4 : 0));
	put_le64(page, 6, (uint64_t)granule);
	put_le32(page, 14, serial);
	put_le32(page, 18, sequence);
	page[26] = (char)lacing.size();
	page += lacing;
	page += body;
	// Comes last, while the checksum field still holds the zeros the page was created with.
	put_le32(page, 22, ogg_crc((const unsigned char *)page.data(), page.size()));
	return page;
}

// ---------------------------------------------------------------------------

std::string truncate_bytes(const std::string &bytes, size_t length)
{
	return bytes.substr(0, std::min(length, bytes.size()));
}

// The pages behind keep their sequence numbers, so a reader sees a gap. An index past the last
// page throws std::out_of_range.
std::string drop_page(const std::string &bytes, size_t index)
{
	Page page = parse_pages(bytes).at(index);
	std::string out = bytes;
	out.erase(page.offset, page.size());
	return out;
}

// The copy follows its original directly, with the same sequence number and a valid checksum if
// the original had one.
std::string duplicate_page(const std::string &bytes, size_t index)
{
	Page page = parse_pages(bytes).at(index);
	std::string out = bytes;
	out.insert(page.end(), page_bytes(bytes, page));
	return out;
}

std::string swap_pages(const std::string &bytes, size_t first, size_t second)
{
	std::vector<Page> pages = parse_pages(bytes);
	// Sorted by position, so the two indexes may come in either order.
	Page a = pages.at(std::min(first, second)), b = pages.at(std::max(first, second));
	if (a.offset == b.offset)
		return bytes;
	// The stretch between the two pages stays between them, though it shifts when the pages differ
	// in size.
	return bytes.substr(0, a.offset) + page_bytes(bytes, b) +
	       bytes.substr(a.end(), b.offset - a.end()) + page_bytes(bytes, a) + bytes.substr(b.end());
}

std::string flip_byte(const std::string &bytes, size_t offset, unsigned char mask)
{
	std::string out = bytes;
	out.at(offset) = (char)((unsigned char)out[offset] ^ mask);
	return out;
}

std::string insert_bytes(const std::string &bytes, size_t offset, const std::string &inserted)
{
	std::string out = bytes;
	// An offset past the end appends, where std::string::insert alone would throw.
	out.insert(std::min(offset, out.size()), inserted);
	return out;
}

std::string garbage(size_t length, uint32_t seed)
{
	std::string out;
	uint32_t state = seed ? seed : 1;
	out.reserve(length);
	while (out.size() < length) {
		char c = (char)(next_random(state) >> 24);
		// No 'O' at all: the capture pattern "OggS" cannot appear.
		if (c == 'O')
			c = 'o';
		out += c;
	}
	return out;
}

std::string foreign_page(uint32_t serial, bool eos)
{
	return make_page(serial, 1, 0, false, eos, {"this page belongs to another logical stream"});
}

// Goes in front of page `index`, or at the end of the bytes when there is no such page. The
// sequence numbers around it are left alone.
std::string insert_page(const std::string &bytes, size_t index, const std::string &page)
{
	std::vector<Page> pages = parse_pages(bytes);
	size_t at = index < pages.size() ? pages[index].offset : bytes.size();
	return insert_bytes(bytes, at, page);
}

// The link's first page is built anew around `packet` with the old serial and sequence number, so
// whatever else was on that page is gone. A different length shifts the pages behind it.
std::string replace_first_packet(const std::string &bytes, size_t link, const std::string &packet)
{
	std::vector<Page> pages = parse_pages(bytes);
	std::vector<size_t> indexes = pages_of_link(pages, link);
	if (indexes.empty())
		throw std::runtime_error("replace_first_packet: no such link");
	const Page &first = pages[indexes[0]];
	std::string out = bytes;
	out.replace(first.offset, first.size(),
	            make_page(first.serial, first.sequence, 0, true, false, {packet}));
	return out;
}

// Takes `head` up to the end of its first head_pages pages and `tail` from page tail_from on.
// head_pages of 0 takes nothing from `head`, and a tail_from past the last page takes nothing from
// `tail`.
std::string splice(const std::string &head, size_t head_pages, const std::string &tail, size_t tail_from)
{
	std::vector<Page> a = parse_pages(head), b = parse_pages(tail);
	size_t head_end = head_pages == 0 ? 0 : a.at(head_pages - 1).end();
	size_t tail_start = tail_from < b.size() ? b[tail_from].offset : tail.size();
	return head.substr(0, head_end) + tail.substr(tail_start);
}

// ---------------------------------------------------------------------------

int16_t reference_sample(float sample, bool &clipped)
{
	if (std::isnan(sample))
		return 0;
	double product = (double)sample * 32767.0; // exact: 24-bit mantissa times 15 bits
	// Cuts toward zero before the range check: 0.5 gives 16383, and 16383.5 is not rounded up. A
	// product of 32767.3 still fits, while 32768 clips.
	double whole = std::trunc(product);
	if (whole > 32767.0) {
		// Set but not reset here, so one flag can gather the clipping of a whole chunk.
		clipped = true;
		return 32767;
	}
	if (whole < -32768.0) {
		clipped = true;
		return -32768;
	}
	return (int16_t)whole;
}

std::string link_report_text(const LinkReport &link)
{
	std::string text;
	// Cuts a comment at its first zero byte, as printing it as a C string would; without one, find
	// returns npos and the whole comment stays.
	for (const std::string &comment : link.comments)
		text += comment.substr(0, comment.find('\0')) + "\n";
	char line[256];
	std::snprintf(line, sizeof line, "\nBitstream is %d channel, %ldHz\n", link.channels, link.rate);
	text += line;
	text += "Encoded by: " + link.vendor + "\n\n";
	return text;
}

// Decodes with libvorbis itself, link by link, and gathers the PCM, the floats and the report
// text. `next` moves on through the pages with a good checksum, shared by the header and audio
// loops, so each link begins where the last one stopped.
Reference reference_decode(const std::string &bytes)
{
	Reference ref;
	std::vector<Page> pages;
	for (const Page &page : parse_pages(bytes))
		if (page_crc_ok(bytes, page))
			pages.push_back(page);

	size_t next = 0;
	while (next < pages.size()) {
		const Page &first = pages[next++];
		ogg_stream_state os;
		vorbis_info vi;
		vorbis_comment vc;
		ogg_packet op;
		ogg_stream_init(&os, (int)first.serial);
		vorbis_info_init(&vi);
		vorbis_comment_init(&vc);
		ogg_page og = as_ogg_page(bytes, first);
		if (ogg_stream_pagein(&os, &og) < 0 || ogg_stream_packetout(&os, &op) != 1 ||
		    vorbis_synthesis_headerin(&vi, &vc, &op) < 0)
			throw std::runtime_error("reference_decode: link does not begin with a Vorbis header");
		int headers = 0;
		while (headers < 2 && next < pages.size()) {
			og = as_ogg_page(bytes, pages[next++]);
			ogg_stream_pagein(&os, &og);
			int result;
			// Stops at the second header even if more packets are ready: audio that shares the
			// page stays in the stream state for the loop further down.
			while (headers < 2 && (result = ogg_stream_packetout(&os, &op)) != 0) {
				if (result < 0 || vorbis_synthesis_headerin(&vi, &vc, &op) < 0)
					throw std::runtime_error("reference_decode: bad secondary header");
				headers++;
			}
		}
		if (headers < 2)
			throw std::runtime_error("reference_decode: stream ends within the headers");

		LinkReport link;
		link.channels = vi.channels;
		link.rate = vi.rate;
		link.serial = first.serial;
		link.vendor = vc.vendor;
		// Built from pointer and length, so zero bytes inside a comment survive.
		for (int i = 0; i < vc.comments; i++)
			link.comments.emplace_back(vc.user_comments[i], vc.comment_lengths[i]);
		ref.links.push_back(link);
		ref.report += link_report_text(link);
		ref.floats.emplace_back();
		// Valid until the next emplace_back on ref.floats, which does not happen before the next
		// link.
		std::vector<float> &floats = ref.floats.back();

		vorbis_dsp_state vd;
		vorbis_block vb;
		vorbis_synthesis_init(&vd, &vi);
		vorbis_block_init(&vd, &vb);
		// A chunk holds at most 4096 samples over all channels: 2048 frames in stereo, 682 with
		// six channels.
		const long chunk_frames = 4096 / vi.channels;
		std::vector<unsigned char> interleaved;
		bool eos = false;
		// Packets that shared the setup header's page come out with the
		// first page taken in after the headers; without one they are lost.
		while (!eos && next < pages.size()) {
			const Page &page = pages[next++];
			og = as_ogg_page(bytes, page);
			// libogg refuses a page whose serial is not the stream's, so a foreign page adds no
			// packets.
			ogg_stream_pagein(&os, &og);
			int result;
			while ((result = ogg_stream_packetout(&os, &op)) != 0) {
				// A negative result reports a gap in the pages; decoding goes on with the next
				// packet.
				if (result < 0)
					continue;
				if (vorbis_synthesis(&vb, &op) == 0)
					vorbis_synthesis_blockin(&vd, &vb);
				float **pcm;
				int ready;
				while ((ready = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
					long frames = std::min<long>(ready, chunk_frames);
					Chunk chunk;
					chunk.channels = vi.channels;
					chunk.frames = frames;
					chunk.sequence = (long)vd.sequence;
					for (long j = 0; j < frames; j++) {
						for (int c = 0; c < vi.channels; c++) {
							uint16_t value = (uint16_t)reference_sample(pcm[c][j], chunk.clipped);
							ref.pcm += (char)(value & 0xff);
							ref.pcm += (char)(value >> 8);
							floats.push_back(pcm[c][j]);
						}
					}
					// One line per chunk, however many of its samples clipped.
					if (chunk.clipped) {
						char line[64];
						std::snprintf(line, sizeof line, "Clipping in frame %ld\n", chunk.sequence);
						ref.report += line;
					}
					ref.chunks.push_back(chunk);
					// Tells the decoder that these frames are used. Without it pcmout would offer
					// the same ones again and the loop would not end.
					vorbis_synthesis_read(&vd, (int)frames);
				}
			}
			if (page.eos)
				eos = true;
		}
		ogg_stream_clear(&os);
		vorbis_block_clear(&vb);
		vorbis_dsp_clear(&vd);
		vorbis_comment_clear(&vc);
		vorbis_info_clear(&vi);
	}
	return ref;
}

// ---------------------------------------------------------------------------

std::vector<int16_t> to_pcm16(const Audio &audio)
{
	std::vector<int16_t> out;
	long frames = audio.frames();
	out.reserve(frames * audio.channels.size());
	for (long i = 0; i < frames; i++)
		for (const std::vector<float> &channel : audio.channels) {
			// Rounds to the nearest value, unlike reference_sample: 0.5 becomes 16384 here and
			// 16383 there. The clamp comes before the cast, which would wrap a value such as
			// 32768.
			long value = std::lrint(channel[i] * 32767.0);
			out.push_back((int16_t)std::clamp(value, -32768L, 32767L));
		}
	return out;
}

std::string pcm_bytes(const std::vector<int16_t> &interleaved)
{
	std::string out;
	out.reserve(interleaved.size() * 2);
	for (int16_t sample : interleaved) {
		uint16_t bits = (uint16_t)sample;
		out += (char)(bits & 0xff);
		out += (char)(bits >> 8);
	}
	return out;
}

std::vector<int16_t> pcm_samples(const std::string &bytes)
{
	std::vector<int16_t> out;
	out.reserve(bytes.size() / 2);
	// An odd byte at the end is ignored, as it makes no whole sample.
	for (size_t i = 0; i + 1 < bytes.size(); i += 2)
		out.push_back((int16_t)(uint16_t)((unsigned char)bytes[i] | (unsigned char)bytes[i + 1] << 8));
	return out;
}

std::string wav_file(const std::vector<int16_t> &interleaved, int channels, long rate)
{
	// The header takes the size of the data in bytes, two for each sample, counted over all
	// channels.
	return wav_header((uint32_t)(interleaved.size() * 2), (unsigned)channels, (uint32_t)rate) + pcm_bytes(interleaved);
}

} // namespace vt

// GCC says AddressSanitizer by a macro, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VT_ADDRESS_SANITIZER)
// libvorbisenc 1.3.7 loses one block in vorbis_encode_setup_init for six
// channels (its 5.1 set-up) that vorbis_info_clear never frees; a test that
// encodes such a fixture must not fail the leak check for it. libvorbisfile
// 1.3.7 loses a block when it fails to open a seekable file (see
// lsan_library_leaks.supp); the library has no frame pointers, so the quick
// unwinder names only its module.
extern "C" const char *__lsan_default_suppressions()
{
	// LeakSanitizer calls this hook by its name and reads one pattern per line; a leak is passed
	// over when a pattern matches a function or module in its stack.
	return "leak:vorbis_encode_setup_init\nleak:libvorbisfile.so\n";
}
#endif
