// SPDX-License-Identifier: ISC
#include "groups.h"
#include "fixtures.h"
#include "helpers.h"

#include <algorithm>
#include <stdexcept>

namespace vt {

// Builds grouped and chained Ogg inputs in memory, each paired with the bytes a decoder is
// expected to pick from it. Fake first packets of other codecs become whole streams through
// other_stream and skeleton_stream, group interleaves those with encoded Vorbis streams page by
// page, and make_cases joins the links with tags and junk. The resulting table is built once, and
// grouped_cases and grouped_case hand out references into it. Packet literals hold zero bytes, so
// each is built with an explicit length.
std::string theora_first_packet()
{
	// Type 0x80, "theora", version 3.2.1, then frame and picture sizes.
	std::string packet = std::string("\x80theora\x03\x02\x01", 10);
	packet.resize(42, '\x01');
	return packet;
}

std::string skeleton_first_packet()
{
	// "fishead\0", version 3.0, then times and a UTC field: 64 bytes.
	std::string packet = std::string("fishead\0\x03\0\0\0", 12);
	packet.resize(64, '\0');
	return packet;
}

std::string opus_first_packet()
{
	// "OpusHead", version 1, 2 channels, pre-skip 312, 48 kHz, gain 0, family 0.
	return std::string("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0\0", 19);
}

// The literal is split after \x7f and \x01 because the F or f that follows would be read as
// another hex digit. The 17 bytes end in the STREAMINFO block header, whose length 0x22 (34) is
// what the resize to 51 adds.
std::string flac_first_packet()
{
	// 0x7f "FLAC", mapping 1.0, one header packet, "fLaC", STREAMINFO.
	std::string packet = std::string("\x7f" "FLAC\x01\0\0\x01" "fLaC\0\0\0\x22", 17);
	packet.resize(51, '\x10');
	return packet;
}

std::string other_stream(uint32_t serial, const std::string &first_packet, int pages, size_t packet_bytes)
{
	// With `pages` 0 the first page also carries the end-of-stream mark, so the stream is still
	// closed.
	std::string bytes = make_page(serial, 0, 0, true, pages == 0, {first_packet});
	for (int i = 1; i <= pages; i++)
		bytes += make_page(serial, (uint32_t)i, 1000 * i, false, i == pages,
		                   {std::string(packet_bytes, (char)('a' + i % 26))});
	return bytes;
}

std::string skeleton_stream(uint32_t serial)
{
	std::string fisbone = std::string("fisbone\0", 8);
	fisbone.resize(52, '\0');
	return make_page(serial, 0, 0, true, false, {skeleton_first_packet()}) +
	       make_page(serial, 1, 0, false, false, {fisbone}) + make_page(serial, 2, 0, false, true, {""});
}

std::string group(const std::vector<std::string> &streams)
{
	std::vector<std::vector<Page>> pages;
	for (const std::string &stream : streams)
		pages.push_back(parse_pages(stream));
	std::string out;
	// Ogg wants all beginning-of-stream pages of a link ahead of its other pages. A stream without
	// a complete page makes at(0) throw std::out_of_range.
	for (size_t s = 0; s < streams.size(); s++)
		out += page_bytes(streams[s], pages[s].at(0));
	// Round n takes page n of each stream that still has one; a round that adds nothing ends the
	// loop. A three-page Skeleton stream is therefore used up after round 2, while longer streams
	// carry on.
	for (size_t round = 1;; round++) {
		bool any = false;
		for (size_t s = 0; s < streams.size(); s++)
			if (round < pages[s].size()) {
				out += page_bytes(streams[s], pages[s][round]);
				any = true;
			}
		if (!any)
			return out;
	}
}

// Pages are copied unchanged and checksums are not looked at, so a damaged page is kept too.
std::string pages_of_serials(const std::string &bytes, const std::vector<uint32_t> &serials)
{
	std::string out;
	for (const Page &page : parse_pages(bytes))
		if (std::find(serials.begin(), serials.end(), page.serial) != serials.end())
			out += page_bytes(bytes, page);
	return out;
}

namespace {

// Stores four big-endian bytes of 7 bits each, top bit clear: 10230 becomes 00 00 4F 76. Bits
// above the 28th are lost.
void put_synchsafe(std::string &bytes, size_t at, size_t value)
{
	for (int i = 3; i >= 0; i--, value >>= 7)
		bytes[at + (size_t)i] = (char)(value & 0x7f);
}

} // namespace

std::string id3_tag(size_t bytes)
{
	// Also keeps the unsigned `bytes - 20 - 14` below from wrapping round.
	if (bytes < 64)
		throw std::runtime_error("id3_tag: too short");
	std::string tag("ID3\x04\0\0\0\0\0\0", 10);
	// Neither size counts its own 10-byte header: for 10240 bytes the tag stores 10230 and the
	// frame 10220.
	put_synchsafe(tag, 6, bytes - 10);
	std::string frame("APIC\0\0\0\0\0\0", 10);
	std::string picture = std::string("\0image/jpeg\0\x03\0", 14) + garbage(bytes - 20 - 14, 11);
	put_synchsafe(frame, 4, picture.size());
	return tag + frame + picture;
}

namespace {

std::string vorbis(int channels, long frames, uint32_t serial)
{
	return encode_link(noise_link(channels, 44100, frames, serial));
}

std::vector<GroupedCase> make_cases()
{
	// Serial numbers differ because pages are told apart by them within a group. The Vorbis ones
	// must stay in step with grouped_vorbis_serials.
	const std::string audio = vorbis(2, 60000, 0x501);
	const std::string mono = vorbis(1, 60000, 0x502);
	const std::string other_audio = vorbis(2, 25000, 0x503);
	const std::string video = other_stream(0x601, theora_first_packet(), 6);
	const std::string long_video = other_stream(0x602, theora_first_packet(), 40);
	const std::string other_video = other_stream(0x603, theora_first_packet(), 4);
	const std::string skeleton = skeleton_stream(0x701);
	const std::string opus = other_stream(0x801, opus_first_packet(), 8, 200);
	const std::string flac = other_stream(0x901, flac_first_packet(), 5, 900);
	const std::string tail = garbage(100, 3);
	const Page hit = parse_pages(audio).at(3);
	// The checksum is left stale on purpose, and the same damaged bytes serve as input and as
	// expected choice, so both lose the same page.
	const std::string damaged_audio = flip_byte(audio, hit.offset + hit.header_len + 10, 0x10);
	const std::string long_tail = garbage(3 * 4096, 5);

	// Each row gives name, input, chosen bytes and whether every decoded stream is stereo; one
	// `mono` link makes the last false. In VideoOnlyLinkAfterAudio the second link has no Vorbis,
	// so its first stream, the Skeleton one, is chosen.
	std::vector<GroupedCase> cases = {
	    {"VideoFirst", group({video, audio}), audio, true},
	    {"AudioFirstVideoOutlastsIt", group({audio, long_video}), audio, true},
	    {"SkeletonFirst", group({skeleton, audio, video}), audio, true},
	    {"OpusAlongside", group({opus, mono}), mono, false},
	    {"FlacAlongside", group({audio, flac}), audio, true},
	    {"TwoVorbisStreamsFirstDecoded", group({mono, audio}), mono, false},
	    {"ChainGroupedDifferently", group({video, audio}) + mono + group({skeleton, other_audio, opus}),
	     audio + mono + other_audio, false},
	    {"Id3TagInFront", id3_tag(10240) + audio, audio, true},
	    {"Id3TagBeforeGroup", id3_tag(10240) + group({video, audio}), audio, true},
	    {"JunkBetweenLinks", audio + garbage(6000, 9) + other_audio, audio + other_audio, true},
	    {"JunkBetweenGroupedLinks", group({audio, video}) + garbage(6000, 9) + group({other_video, other_audio}),
	     audio + other_audio, true},
	    {"VideoOnlyLinkAfterAudio", audio + group({skeleton, video}), audio + skeleton, true},
	    {"DamagedAudioPageInGroup", group({damaged_audio, long_video}), damaged_audio, true},
	    {"ShortTailAfterGroup", group({audio, long_video}) + tail, audio + tail, true},
	    {"LongTailAfterGroup", group({audio, long_video}) + long_tail, audio + long_tail, true},
	};
	return cases;
}

} // namespace

const std::vector<GroupedCase> &grouped_cases()
{
	// Built on the first call and kept until exit, so returned references stay valid.
	static const std::vector<GroupedCase> cases = make_cases();
	return cases;
}

const GroupedCase &grouped_case(const std::string &name)
{
	for (const GroupedCase &c : grouped_cases())
		if (name == c.name)
			return c;
	throw std::runtime_error("no grouped case " + name);
}

std::vector<std::string> failed_open_leak_suppressed(std::vector<std::string> environment)
{
	if (!sanitized)
		return environment;
	// The libraries have no frame pointers: only the slow unwinder finds
	// ov_open_callbacks among the leak's callers.
	environment = with_sanitizer_options(environment, "ASAN_OPTIONS", "fast_unwind_on_malloc=0");
	// VT_TEST_DIR has to be a string literal, since it is joined to its neighbours at compile
	// time.
	return with_sanitizer_options(environment, "LSAN_OPTIONS",
	                              "print_suppressions=0:suppressions=" VT_TEST_DIR "/lsan_library_leaks.supp");
}

} // namespace vt
