// SPDX-License-Identifier: ISC
// What the run wrote: nothing for a refused input; else one Ogg Vorbis
// stream that decodes at the lowest level (tests/support's libogg and
// libvorbis decode: pages with good checksums, one serial, the end of the
// stream on the last page alone, three headers, every audio packet) in the
// identification header's channel count and rate to exactly the frames
// fed; and a comment header of ENCODER=pcmpress first and alone, each
// comment the tool makes NAME=value, the name of bytes 0x20 to 0x7D but
// '=', the value UTF-8 (RFC 3629's ranges, read here), a picture base64 of
// a PICTURE block, loop points decimal; from FLAC with nothing in front,
// exactly the stream's comments and pictures.
#ifndef PCMPRESS_CHECKS_OUTPUT_CHECKS_H
#define PCMPRESS_CHECKS_OUTPUT_CHECKS_H

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "fixtures.h"
#include "flac_reference.h"
#include "reader_checks.h"

// The channel count and rate of the identification header, which must be
// the first page's only packet.
inline void read_id_header(const ogg_page *page, int *channels, long *rate)
{
	const unsigned char *body = page->body;
	if (!ogg_page_bos(page) || page->body_len != 30 || body[0] != 1 || memcmp(body + 1, "vorbis", 6) != 0)
		fail("the first page (%ld bytes) is no Vorbis identification header", page->body_len);
	*channels = body[11];
	*rate = (long)((uint32_t)body[12] | (uint32_t)body[13] << 8 | (uint32_t)body[14] << 16 | (uint32_t)body[15] << 24);
}

// The stream's comments; aborts where it does not decode as it must.
inline std::vector<std::string> check_stream(const std::string &stream, int channels, long rate, uint64_t frames)
{
	std::vector<vt::Page> pages = vt::parse_pages(stream);
	size_t covered = 0;
	for (size_t i = 0; i < pages.size(); i++) {
		if (!vt::page_crc_ok(stream, pages[i]) || pages[i].serial != pages[0].serial || pages[i].offset != covered)
			fail("page %zu of the stream is damaged, of another stream or behind stray bytes", i);
		if (pages[i].eos != (i + 1 == pages.size()))
			fail("page %zu of %zu %s the end of the stream", i, pages.size(), pages[i].eos ? "marks" : "does not mark");
		covered = pages[i].end();
	}
	if (pages.empty() || covered != stream.size())
		fail("%zu bytes written outside whole pages", stream.size() - covered);
	vt::Reference decoded;
	try {
		decoded = vt::reference_decode(stream);
	} catch (const std::runtime_error &error) {
		fail("the stream does not decode: %s", error.what());
	}
	if (decoded.links.size() != 1)
		fail("the stream decodes as %zu links", decoded.links.size());
	const vt::LinkReport &link = decoded.links[0];
	uint64_t samples = decoded.floats[0].size();
	fz::note(91, (long long)samples);
	if (link.channels != channels || link.rate != rate || samples != frames * (uint64_t)channels)
		fail("the stream decodes to %llu samples in %d channels at %ld Hz; %llu frames of %d at %ld were fed",
		     (unsigned long long)samples, link.channels, link.rate, (unsigned long long)frames, channels, rate);
	return link.comments;
}

// Standard base64 with '=' padding, read here; false where `text` is not.
inline bool own_base64(const std::string &text, std::string &out)
{
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	size_t length = text.size();
	if (length % 4 != 0)
		return false;
	for (size_t i = 0; i < length; i += 4) {
		uint32_t group = 0;
		int padding = 0;
		for (size_t k = 0; k < 4; k++) {
			char c = text[i + k];
			const char *digit = c ? strchr(alphabet, c) : NULL;
			if (c == '=' && i + 4 == length && k >= 2)
				padding++;
			else if (padding != 0 || digit == NULL)
				return false;
			group = group << 6 | (digit ? (uint32_t)(digit - alphabet) : 0);
		}
		out += (char)(group >> 16);
		if (padding < 2)
			out += (char)(group >> 8 & 0xff);
		if (padding < 1)
			out += (char)(group & 0xff);
	}
	return true;
}

// Whether `text` is UTF-8 as RFC 3629 draws it: each lead byte's sequence
// whole, its second byte within the range that keeps out overlong forms,
// surrogates and code points beyond U+10FFFF.
inline bool own_utf8(const std::string &text)
{
	const unsigned char *bytes = (const unsigned char *)text.data();
	size_t count = text.size();
	for (size_t i = 0; i < count;) {
		unsigned char lead = bytes[i];
		size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
		                              : lead >= 0xf0 && lead <= 0xf4     ? 4
		                                                                 : 0;
		if (length == 0 || count - i < length)
			return false;
		unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
		unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
		if (length > 1 && (bytes[i + 1] < low || bytes[i + 1] > high))
			return false;
		for (size_t k = 2; k < length; k++)
			if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf)
				return false;
		i += length;
	}
	return true;
}

const char picture_name[] = "METADATA_BLOCK_PICTURE=";

// A comment that the tool makes of a container's or an ID3v2 tag's fields.
inline void check_made_comment(const std::string &written, size_t index)
{
	size_t equals = written.find('=');
	std::string name = written.substr(0, equals == std::string::npos ? 0 : equals);
	bool name_ok = !name.empty();
	for (unsigned char c : name)
		name_ok = name_ok && c >= 0x20 && c <= 0x7d;
	if (!name_ok)
		fail("comment %zu written as \"%.60s\": no field name", index, written.c_str());
	std::string value = written.substr(equals + 1), body;
	if (!own_utf8(value))
		fail("comment %zu, %s, is not UTF-8", index, name.c_str());
	if (name + "=" == picture_name && (!own_base64(value, body) || body.size() < 32))
		fail("comment %zu: a picture that is no PICTURE block in base64", index);
	if ((name == "LOOPSTART" || name == "LOOPLENGTH") &&
	    (value.empty() || value.find_first_not_of("0123456789") != std::string::npos))
		fail("comment %zu: %s=%.40s", index, name.c_str(), value.c_str());
}

// ENCODER=pcmpress first and alone. From FLAC, the stream's comments and
// pictures in their order; behind an ID3v2 tag, then the tag's fields only
// where the stream has no comments (its pictures where it has none).
inline bool carried_as(const std::string &written, const expected_comment &carried)
{
	std::string body;
	if (!carried.picture)
		return written == carried.text;
	return written.compare(0, sizeof picture_name - 1, picture_name) == 0 &&
	       own_base64(written.substr(sizeof picture_name - 1), body) && body == carried.text;
}

// ENCODER=pcmpress first and alone, then from FLAC its comments and
// pictures in order: all of them, or where the run said tags were left out
// at its bounds, some of them, still in order.
inline void check_comments(const std::vector<std::string> &comments, const FlacReference &flac, bool bounded)
{
	if (comments.empty() || comments[0] != "ENCODER=pcmpress")
		fail("the first comment is not ENCODER=pcmpress");
	for (size_t i = 1; i < comments.size(); i++)
		if (named((const unsigned char *)comments[i].data(), comments[i].size(), "ENCODER"))
			fail("ENCODER written again as comment %zu", i);
	const std::vector<expected_comment> &carried = flac.active ? flac.comments : std::vector<expected_comment>();
	bool texts = false, pictures = false;
	size_t written = 1, next = 0;
	for (; written < comments.size() && next < carried.size(); next++) {
		if (carried_as(comments[written], carried[next])) {
			texts = texts || !carried[next].picture;
			pictures = pictures || carried[next].picture;
			written++;
		} else if (!bounded) {
			fail("comment %zu of %zu written as \"%.60s\"", written, carried.size(), comments[written].c_str());
		}
	}
	if (!bounded && written != carried.size() + 1)
		fail("%zu comments written, not %zu", comments.size(), carried.size() + 1);
	if (flac.active && !flac.id3_in_front && written != comments.size())
		fail("%zu comments written, %zu of them FLAC's", comments.size(), written - 1);
	for (size_t i = written; i < comments.size(); i++) {
		check_made_comment(comments[i], i);
		bool is_picture = comments[i].compare(0, sizeof picture_name - 1, picture_name) == 0;
		if (flac.active && (is_picture ? pictures : texts))
			fail("comment %zu, \"%.40s\", from the ID3v2 tag in front of FLAC that has its own", i, comments[i].c_str());
	}
}

#endif
