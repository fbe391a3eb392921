// SPDX-License-Identifier: ISC
// Ogg files as muxers and taggers write them: logical streams of other
// codecs grouped with Vorbis ones (multiplexed links), chains whose links
// are grouped differently, an ID3v2 tag in front, junk between links.
#ifndef TESTS_SUPPORT_GROUPS_H
#define TESTS_SUPPORT_GROUPS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// The first packets that name a codec: Theora, Skeleton ("fishead"), Opus,
// FLAC; each of its codec's size and layout in its first bytes only.
std::string theora_first_packet();
std::string skeleton_first_packet();
std::string opus_first_packet();
std::string flac_first_packet();

// A logical stream of another codec: `first_packet` alone on its first
// page, then `pages` pages of one packet of `packet_bytes` bytes each, the
// last marked end of stream.
std::string other_stream(uint32_t serial, const std::string &first_packet, int pages, size_t packet_bytes = 400);

// A Skeleton-like stream: the "fishead" page, one "fisbone" page, and an
// end-of-stream page that holds an empty packet.
std::string skeleton_stream(uint32_t serial);

// The logical streams (each the bytes of one stream's pages) as one link:
// every stream's first page, in the order given, then the other pages in
// turns, one page of each stream that has pages left. A short Skeleton
// stream put first thus ends before the others' audio or video pages.
std::string group(const std::vector<std::string> &streams);

// The pages of `bytes` whose serial number is one of `serials`, in order,
// nothing else.
std::string pages_of_serials(const std::string &bytes, const std::vector<uint32_t> &serials);

// An ID3v2.4 tag of `bytes` bytes in all (at least 64): the header, whose
// size field is synchsafe, and one picture frame of noise.
std::string id3_tag(size_t bytes);

// One grouped file and what a decoder makes of it.
struct GroupedCase {
	const char *name;
	std::string input;
	// The same file with, of each link, only the pages of its first Vorbis
	// stream (of a link without one, of its first stream), bytes between
	// links left out, bytes after the last link kept.
	std::string chosen;
	bool stereo;  // every decoded stream has two channels
};

// The serial numbers of the Vorbis streams in the cases below.
inline const std::vector<uint32_t> grouped_vorbis_serials = {0x501, 0x502, 0x503};

// Video first, audio first with video outlasting it, a Skeleton-like first
// stream, Opus and FLAC alongside, two Vorbis streams, a chain of links
// grouped differently, an ID3v2 tag of 10 KB in front, junk between links,
// a video-only link after an audio link, an audio page with a broken
// checksum in a group, bytes after a grouped link.
const std::vector<GroupedCase> &grouped_cases();

// The case of that name.
const GroupedCase &grouped_case(const std::string &name);

// `environment` plus, in the sanitizer build, the suppression of the leak
// of libvorbisfile's failed open of a seekable file (a link that groups no
// Vorbis stream is one it refuses; see tests/lsan_library_leaks.supp).
std::vector<std::string> failed_open_leak_suppressed(std::vector<std::string> environment);

} // namespace vt

#endif
