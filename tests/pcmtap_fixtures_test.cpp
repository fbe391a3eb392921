// SPDX-License-Identifier: ISC
// The fixture builder that the pcmtap tests (and others) rely on: its pages
// are what libogg finds, its checksums and edits are what libogg accepts, and
// its reference decoding agrees with libvorbisfile's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include "fixtures.h"
#include "wav.h"

using namespace vt;

namespace {

// The pages libogg's sync layer finds in `bytes`, as (offset, size) pairs,
// and the count of skipped stretches.
std::vector<std::pair<size_t, size_t>> libogg_pages(const std::string &bytes, int &skips)
{
	ogg_sync_state oy;
	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, (long)bytes.size());
	std::memcpy(buffer, bytes.data(), bytes.size());
	ogg_sync_wrote(&oy, (long)bytes.size());
	std::vector<std::pair<size_t, size_t>> pages;
	ogg_page og;
	int result;
	skips = 0;
	while ((result = ogg_sync_pageout(&oy, &og)) != 0) {
		if (result < 0) {
			skips++;
			continue;
		}
		size_t offset = (const char *)og.header - (const char *)oy.data;
		pages.emplace_back(offset, (size_t)(og.header_len + og.body_len));
	}
	ogg_sync_clear(&oy);
	return pages;
}

// The packets of the logical stream of the first page, listed on the page
// where each ends, as libogg's stream layer puts them together.
std::vector<std::vector<std::string>> libogg_packets(const std::string &bytes, const std::vector<Page> &pages)
{
	std::vector<std::vector<std::string>> packets(pages.size());
	ogg_stream_state os;
	ogg_stream_init(&os, (int)pages[0].serial);
	for (size_t i = 0; i < pages.size(); i++) {
		std::string page = page_bytes(bytes, pages[i]);
		ogg_page og;
		og.header = (unsigned char *)&page[0];
		og.header_len = (long)pages[i].header_len;
		og.body = (unsigned char *)&page[pages[i].header_len];
		og.body_len = (long)pages[i].body_len;
		if (ogg_stream_pagein(&os, &og) != 0)
			continue; // another logical stream
		ogg_packet op;
		int result;
		while ((result = ogg_stream_packetout(&os, &op)) != 0)
			if (result == 1)
				packets[i].emplace_back((const char *)op.packet, (size_t)op.bytes);
	}
	ogg_stream_clear(&os);
	return packets;
}

std::vector<std::pair<size_t, size_t>> our_pages(const std::string &bytes)
{
	std::vector<std::pair<size_t, size_t>> pages;
	for (const Page &page : parse_pages(bytes))
		pages.emplace_back(page.offset, page.size());
	return pages;
}

TEST(PcmtapFixtures, PagesAndChecksumsAgreeWithLibogg)
{
	LinkPlan second;
	second.channels = 1;
	second.rate = 8000;
	second.serial = 0xfedcba98u;
	std::string chain = encode_chain({LinkPlan{}, second});
	int skips = 0;
	EXPECT_EQ(our_pages(chain), libogg_pages(chain, skips));
	EXPECT_EQ(skips, 0);
	std::vector<Page> pages = parse_pages(chain);
	EXPECT_EQ(pages.back().end(), chain.size());
	for (const Page &page : pages)
		EXPECT_TRUE(page_crc_ok(chain, page)) << "page at " << page.offset;
	EXPECT_EQ(pages_of_link(pages, 0).size() + pages_of_link(pages, 1).size(), pages.size());
	EXPECT_EQ(pages[pages_of_link(pages, 1)[0]].serial, 0xfedcba98u);
	EXPECT_EQ(pages[0].kind, PageKind::IdHeader);
	EXPECT_EQ(pages[1].kind, PageKind::CommentHeader);
	EXPECT_EQ(pages.back().kind, PageKind::Audio);
	EXPECT_TRUE(pages.back().eos);
	// Packets put together from the lacing values, also across pages: a
	// page holds at most 255 * 255 bytes, so a longer comment header goes
	// on over the next pages.
	EXPECT_TRUE(packets_by_page(chain, pages) == libogg_packets(chain, pages));
	LinkPlan long_comment = link_plan(2, 44100, 20000);
	long_comment.comments = {"LONG=" + std::string(140000, 'x')};
	std::string spanning = encode_link(long_comment);
	std::vector<Page> spanning_pages = parse_pages(spanning);
	ASSERT_TRUE(std::any_of(spanning_pages.begin(), spanning_pages.end(), [](const Page &page) { return page.continued; }));
	std::vector<std::vector<std::string>> packets = packets_by_page(spanning, spanning_pages);
	EXPECT_TRUE(packets == libogg_packets(spanning, spanning_pages));
	EXPECT_EQ(packets[0].size(), 1u);
	// The comment header fills pages 1 and 2 and ends on page 3.
	ASSERT_GE(packets.size(), 4u);
	EXPECT_TRUE(packets[1].empty() && packets[2].empty());
	EXPECT_GT(packets[3].at(0).size(), 140000u);

	// Edited and hand-made pages keep a checksum libogg accepts.
	std::string edited = chain;
	set_page_serial(edited, pages[2], 42);
	set_page_granule(edited, pages[3], -1);
	set_page_flags(edited, pages[4], false, false, true);
	edited += make_page(7, 0, 0, true, true, {std::string(600, 'x'), "", "y"});
	edited = insert_bytes(edited, pages[5].offset, garbage(300));
	std::vector<Page> edited_pages = parse_pages(edited);
	EXPECT_EQ(our_pages(edited), libogg_pages(edited, skips));
	EXPECT_EQ(skips, 1);
	EXPECT_EQ(edited_pages.size(), pages.size() + 1);
	EXPECT_EQ(edited_pages[2].serial, 42u);
	EXPECT_EQ(edited_pages[3].granule, -1);
	EXPECT_TRUE(edited_pages[4].eos);
	EXPECT_EQ(edited_pages.back().packets_ended, 3);

	// A flipped byte breaks the checksum, and libogg skips the page.
	std::string flipped = flip_byte(chain, pages[2].offset + 40);
	EXPECT_FALSE(page_crc_ok(flipped, parse_pages(flipped)[2]));
	EXPECT_EQ(libogg_pages(flipped, skips).size(), pages.size() - 1);
}

TEST(PcmtapFixtures, PageEditsMovePages)
{
	std::string bytes = encode_link(LinkPlan{});
	std::vector<Page> pages = parse_pages(bytes);
	ASSERT_GE(pages.size(), 3u);
	EXPECT_EQ(parse_pages(drop_page(bytes, 1)).size(), pages.size() - 1);
	std::string twice = duplicate_page(bytes, 2);
	EXPECT_EQ(page_bytes(twice, parse_pages(twice)[3]), page_bytes(bytes, pages[2]));
	std::string swapped = swap_pages(bytes, 0, 2);
	EXPECT_EQ(page_bytes(swapped, parse_pages(swapped)[0]), page_bytes(bytes, pages[2]));
	EXPECT_EQ(page_bytes(swapped, parse_pages(swapped)[2]), page_bytes(bytes, pages[0]));
	EXPECT_EQ(splice(bytes, 2, bytes, 2), bytes);
	std::string foreign = insert_page(bytes, 2, foreign_page(9, true));
	EXPECT_EQ(parse_pages(foreign)[2].serial, 9u);
	EXPECT_TRUE(parse_pages(foreign)[2].eos);
	std::string replaced = replace_first_packet(bytes, 0, "not vorbis");
	EXPECT_EQ(parse_pages(replaced)[0].body_len, 10u);
	EXPECT_TRUE(parse_pages(replaced)[0].bos);
	EXPECT_EQ(garbage(10000).find('O'), std::string::npos);
}

// libvorbisfile, an independent reader, decodes a chain to the same floats
// (and the same sample count per link) as the reference decoding.
TEST(PcmtapFixtures, ReferenceMatchesVorbisfile)
{
	LinkPlan first, second;
	first.channels = 3;
	// libvorbisfile 1.3.7 opens a chain whose first link has a single audio
	// page at the second link, so the first link gets two audio pages.
	first.frames = 40000;
	second.channels = 1;
	second.rate = 22050;
	second.signal = Signal::Square;
	second.serial = 0x80000000u;
	second.comments = {"A=1", std::string("Z=\0zero", 7)};
	std::string bytes = encode_chain({first, second});
	Reference ref = reference_decode(bytes);
	ASSERT_EQ(ref.links.size(), 2u);
	EXPECT_EQ(ref.links[1].comments, second.comments);
	EXPECT_EQ(ref.links[1].serial, 0x80000000u);

	std::string path = ::testing::TempDir() + "/pcmtap_fixtures_chain.ogg";
	FILE *file = std::fopen(path.c_str(), "w+b");
	ASSERT_NE(file, nullptr);
	std::fwrite(bytes.data(), 1, bytes.size(), file);
	std::rewind(file);
	OggVorbis_File vf;
	ASSERT_EQ(ov_open_callbacks(file, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT), 0);
	std::vector<std::vector<float>> links(2);
	int section = 0;
	float **pcm;
	long n;
	while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0) {
		int channels = ov_info(&vf, section)->channels;
		for (long j = 0; j < n; j++)
			for (int c = 0; c < channels; c++)
				links.at(section).push_back(pcm[c][j]);
	}
	ov_clear(&vf);
	std::remove(path.c_str());
	EXPECT_EQ(links[0].size(), (size_t)first.frames * 3);
	EXPECT_EQ(links[1].size(), (size_t)second.frames);
	EXPECT_TRUE(links[0] == ref.floats[0]);
	EXPECT_TRUE(links[1] == ref.floats[1]);
	bool any_clipped = false;
	for (const Chunk &chunk : ref.chunks)
		any_clipped |= chunk.clipped;
	EXPECT_TRUE(any_clipped);
}

TEST(PcmtapFixtures, WavAndPcmBytes)
{
	std::vector<int16_t> samples = {1, -2, 0x1234, -32768};
	std::string pcm = pcm_bytes(samples);
	EXPECT_EQ(pcm, std::string("\x01\x00\xfe\xff\x34\x12\x00\x80", 8));
	EXPECT_EQ(pcm_samples(pcm), samples);
	std::string wav = wav_file(samples, 2, 44100);
	EXPECT_EQ(wav.size(), 44u + 8u);
	EXPECT_EQ(wav.substr(0, 4), "RIFF");
	EXPECT_EQ(wav.substr(4, 4), std::string("\x2c\x00\x00\x00", 4)); // 36 + 8 bytes follow
	EXPECT_EQ(wav.substr(36, 4), "data");
	EXPECT_EQ(wav.substr(40, 4), std::string("\x08\x00\x00\x00", 4));
	EXPECT_EQ(wav.substr(24, 4), std::string("\x44\xac\x00\x00", 4));
	EXPECT_EQ(wav.substr(44), pcm);
	// A chunk between "fmt " and "data" moves "data" and counts in the length.
	std::string longer = wav_header(8, 2, 44100, riff_chunk("LIST", "ab"));
	EXPECT_EQ(longer.size(), 44u + 10u);
	EXPECT_EQ(longer.substr(36, 10), std::string("LIST\x02\x00\x00\x00" "ab", 10));
	EXPECT_EQ(longer.substr(46, 4), "data");
	EXPECT_EQ(longer.substr(4, 4), std::string("\x36\x00\x00\x00", 4)); // 46 + 8
	Audio audio = make_audio(Signal::Square, 2, 8000, 100);
	std::vector<int16_t> square = to_pcm16(audio);
	EXPECT_EQ(square.size(), 200u);
	EXPECT_EQ(square[0], 32767);
}

} // namespace
