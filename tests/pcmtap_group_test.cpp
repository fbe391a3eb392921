// SPDX-License-Identifier: ISC
// pcmtap on Ogg files as muxers and taggers write them: of each grouped
// link the first Vorbis stream is decoded, exactly as if its pages were the
// only ones; bytes before a link's first page are skipped; a file written
// by ffmpeg with Theora video and Vorbis audio in either order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio.h"
#include "fixtures.h"
#include "groups.h"
#include "pcmtap/group.h"
#include "run.h"

using namespace vt;

namespace {

const std::string done = "Done.\n";
const std::string not_ogg = "Input does not appear to be an Ogg bitstream.\n";
const std::string not_vorbis = "This Ogg bitstream does not contain Vorbis audio data.\n";

RunResult pcmtap(const std::string &input, Feed feed)
{
	RunOptions options;
	options.feed = feed;
	return run_tool("pcmtap", input, options);
}

// ---------------------------------------------------------------------------
// Which first packet starts the stream to decode.

TEST(PcmtapGroup, VorbisFirstPacketRecognised)
{
	struct Row {
		const char *what;
		std::string packet;
		bool vorbis;
	};
	std::string id = encode_link(link_plan(1, 8000, 100)).substr(28, 30);
	const Row rows[] = {
	    {"Vorbis identification header", id, true},
	    {"signature alone", std::string("\x01vorbis", 7), true},
	    {"one byte short", std::string("\x01vorbi", 6), false},
	    {"misspelt", std::string("\x01vorbiz", 7), false},
	    {"comment header", std::string("\x03vorbis", 7), false},
	    {"setup header", std::string("\x05vorbis", 7), false},
	    {"Theora", theora_first_packet(), false},
	    {"Skeleton", skeleton_first_packet(), false},
	    {"Opus", opus_first_packet(), false},
	    {"FLAC", flac_first_packet(), false},
	    {"empty", "", false},
	};
	ASSERT_EQ(id.substr(0, 7), std::string("\x01vorbis", 7)) << "the first page holds the header alone";
	for (const Row &row : rows)
		EXPECT_EQ(vorbis_first_packet((const unsigned char *)row.packet.data(), (long)row.packet.size()), row.vorbis)
		        << row.what;
}

// ---------------------------------------------------------------------------
// Every grouped file against the same file with the chosen streams' pages
// alone, from a file and from a pipe.

class Grouped : public ::testing::TestWithParam<std::tuple<GroupedCase, Feed>> {};

TEST_P(Grouped, SameAsTheChosenStreamsAlone)
{
	const GroupedCase &c = std::get<0>(GetParam());
	Feed feed = std::get<1>(GetParam());
	RunResult alone = pcmtap(c.chosen, feed);
	RunResult result = pcmtap(c.input, feed);

	// The oracle itself decodes audio; its outcome is the one the plain
	// streams have (the video-only link and the long tail end in failure).
	EXPECT_GT(alone.out.size(), 0u);
	ASSERT_EQ(alone.signal, 0);
	EXPECT_EQ(result.status, alone.status);
	EXPECT_EQ(result.signal, 0);
	EXPECT_TRUE(result.out == alone.out) << "stdout: " << result.out.size() << " bytes, alone "
	                                     << alone.out.size();
	EXPECT_EQ(result.err, alone.err);
}

INSTANTIATE_TEST_SUITE_P(Pcmtap, Grouped,
                         ::testing::Combine(::testing::ValuesIn(grouped_cases()),
                                            ::testing::Values(Feed::File, Feed::Pipe)),
                         [](const auto &info) {
	                         return std::string(std::get<0>(info.param).name) +
	                                feed_name(std::get<1>(info.param));
                         });

// The outcomes that the oracle comparison relies on, stated outright.
TEST(PcmtapGroup, OutcomesOfTheChosenStreams)
{
	struct Row {
		const char *name;
		int status;
		std::string last_line;
		size_t reports;
		bool corrupt;  // the loss of sync inside a link is reported
	};
	const Row rows[] = {
	    {"VideoFirst", 0, done, 1, false},
	    {"ChainGroupedDifferently", 0, done, 3, false},
	    {"Id3TagInFront", 0, done, 1, false},
	    {"JunkBetweenGroupedLinks", 0, done, 2, false},
	    {"VideoOnlyLinkAfterAudio", 1, not_vorbis, 1, false},
	    {"DamagedAudioPageInGroup", 0, done, 1, true},
	    {"ShortTailAfterGroup", 0, done, 1, false},
	    {"LongTailAfterGroup", 1, not_ogg, 1, false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		const GroupedCase &c = grouped_case(row.name);
		RunResult result = pcmtap(c.input, Feed::Pipe);
		EXPECT_EQ(result.status, row.status);
		ASSERT_GE(result.err.size(), row.last_line.size());
		EXPECT_EQ(result.err.substr(result.err.size() - row.last_line.size()), row.last_line);
		size_t reports = 0;
		for (size_t at = 0; (at = result.err.find("\nBitstream is ", at)) != std::string::npos; at++)
			reports++;
		EXPECT_EQ(reports, row.reports);
		EXPECT_EQ(result.err.find("Corrupt or missing data in bitstream; continuing...\n") != std::string::npos,
		          row.corrupt);
		// The audio is the reference decoding of the Vorbis pages alone.
		std::string vorbis_only = pages_of_serials(c.chosen, grouped_vorbis_serials);
		EXPECT_TRUE(result.out == reference_decode(vorbis_only).pcm);
	}
}

// Bytes before the first page that are no page: however many, the stream
// behind them is decoded; with no page behind them, fewer than 4096 bytes
// end the run normally and more are no Ogg stream, once the input has ended.
TEST(PcmtapGroup, LeadingBytesOfAnyLength)
{
	const std::string stream = encode_link(noise_link(2, 44100, 20000, 0x55));
	Reference ref = reference_decode(stream);
	for (size_t length : {1ul, 4095ul, 4096ul, 4097ul, 70000ul}) {
		for (Feed feed : {Feed::File, Feed::Pipe}) {
			SCOPED_TRACE(std::to_string(length) + " bytes, " + feed_name(feed));
			RunResult result = pcmtap(garbage(length) + stream, feed);
			EXPECT_EQ(result.status, 0);
			EXPECT_TRUE(result.out == ref.pcm);
			EXPECT_EQ(result.err, ref.report + done);

			RunResult alone = pcmtap(garbage(length), feed);
			EXPECT_EQ(alone.status, length < 4096 ? 0 : 1);
			EXPECT_EQ(alone.out, "");
			EXPECT_EQ(alone.err, length < 4096 ? done : not_ogg);
		}
	}
}

// ---------------------------------------------------------------------------
// A page that begins no stream where the next link's first page is due.
// After an ungrouped link it is taken as that first page: numbered past 0,
// it reads as a gap before the first packet; numbered 0, its packet comes
// out whole, and not being a Vorbis header it says that the link is no
// Vorbis stream. Either way the run ends there even with a proper link
// right behind it. After a grouped link such pages are skipped up to the
// next beginning-of-stream page.

const std::string no_initial_header = "Error reading initial header packet.\n";

// Runs `earlier + stray + next` from a file and from a pipe: the audio and
// reports of `earlier` (whose Vorbis pages alone are `earlier_vorbis`), then
// `ending` ("Error reading initial header packet." for a page numbered past
// 0, "This Ogg bitstream does not contain Vorbis audio data." for one
// numbered 0), status 1; the link `next` is not reached.
void expect_stray_page_ends_run(const std::string &earlier, const std::string &earlier_vorbis,
                                const std::string &stray, const std::string &next,
                                const std::string &ending = no_initial_header)
{
	std::vector<Page> stray_pages = parse_pages(stray);
	ASSERT_EQ(stray_pages.size(), 1u);
	ASSERT_EQ(stray_pages[0].size(), stray.size());
	ASSERT_FALSE(stray_pages[0].bos);
	ASSERT_FALSE(stray_pages[0].continued);
	ASSERT_EQ(stray_pages[0].sequence > 0, ending == no_initial_header);
	ASSERT_TRUE(parse_pages(next).at(0).bos);

	Reference ref = reference_decode(earlier_vorbis);
	Reference ref_next = reference_decode(next);
	ASSERT_GT(ref.pcm.size(), 0u);
	ASSERT_GT(ref_next.pcm.size(), 0u);

	for (Feed feed : {Feed::File, Feed::Pipe}) {
		SCOPED_TRACE(feed_name(feed));
		// The earlier links alone, and with the next link right behind
		// them: both decoded in full.
		RunResult alone = pcmtap(earlier, feed);
		EXPECT_EQ(alone.status, 0);
		EXPECT_TRUE(alone.out == ref.pcm) << "stdout: " << alone.out.size() << " bytes, reference "
		                                  << ref.pcm.size();
		EXPECT_EQ(alone.err, ref.report + done);
		RunResult without_stray = pcmtap(earlier + next, feed);
		EXPECT_EQ(without_stray.status, 0);
		EXPECT_TRUE(without_stray.out == alone.out + ref_next.pcm);
		EXPECT_EQ(without_stray.err, ref.report + ref_next.report + done);

		RunResult result = pcmtap(earlier + stray + next, feed);
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.signal, 0);
		EXPECT_TRUE(result.out == alone.out) << "stdout: " << result.out.size() << " bytes, earlier links alone "
		                                     << alone.out.size();
		EXPECT_EQ(result.err, ref.report + ending);
	}
}

// Two plain links, the last page of a cut stream of another serial number,
// then a third plain link.
TEST(PcmtapGroup, StrayPageAfterUngroupedLinkEndsRunBeforeNewLink)
{
	const std::string first = encode_link(noise_link(2, 44100, 20000, 0x511));
	const std::string second = encode_link(noise_link(1, 44100, 15000, 0x512));
	const std::string cut = encode_link(noise_link(2, 44100, 20000, 0x513));
	const std::string next = encode_link(noise_link(2, 44100, 15000, 0x514));
	const std::vector<Page> cut_pages = parse_pages(cut);
	const std::string stray = page_bytes(cut, cut_pages.back());
	ASSERT_TRUE(cut_pages.back().eos);

	expect_stray_page_ends_run(first + second, first + second, stray, next);
}

// Two plain links, a page numbered 0 of another serial number that begins
// no stream and holds one whole packet that is no Vorbis identification
// header, then a third plain link.
TEST(PcmtapGroup, StrayPageNumbered0AfterUngroupedLinkIsNoVorbisStream)
{
	const std::string first = encode_link(noise_link(2, 44100, 20000, 0x531));
	const std::string second = encode_link(noise_link(1, 44100, 15000, 0x532));
	const std::string next = encode_link(noise_link(2, 44100, 15000, 0x534));
	// A Vorbis comment header, which cannot begin a stream, and another
	// codec's bytes.
	std::vector<std::string> packets;
	for (const std::vector<std::string> &on_page : packets_by_page(next, parse_pages(next)))
		packets.insert(packets.end(), on_page.begin(), on_page.end());
	ASSERT_GE(packets.size(), 2u);
	const std::string comment = packets[1];
	ASSERT_EQ(comment.substr(0, 7), std::string("\x03vorbis", 7));
	const std::pair<const char *, std::string> strays[] = {
	    {"Vorbis comment header", comment},
	    {"another codec's packet", "this page belongs to another logical stream"},
	};
	for (const auto &packet : strays) {
		SCOPED_TRACE(packet.first);
		const std::string stray = make_page(0x533, 0, 0, false, false, {packet.second});
		expect_stray_page_ends_run(first + second, first + second, stray, next, not_vorbis);
	}
}

// A grouped link (Vorbis, and video that outlasts it), a plain link, a page
// of another logical stream, then a further plain link. The video's pages
// after the grouped link's audio are skipped; the stray page after the
// plain link is not.
TEST(PcmtapGroup, StrayPageAfterGroupedThenUngroupedLinkEndsRunBeforeNewLink)
{
	const std::string audio = encode_link(noise_link(2, 44100, 20000, 0x521));
	const std::string video = other_stream(0x621, theora_first_packet(), 40);
	const std::string grouped = group({audio, video});
	const std::string plain = encode_link(noise_link(1, 44100, 15000, 0x522));
	const std::string next = encode_link(noise_link(2, 44100, 15000, 0x523));
	const std::string stray = foreign_page(0xdeadbeef, false);

	// Pages of the video stream follow the audio's last page: skipped ones.
	std::vector<Page> pages = parse_pages(grouped);
	ASSERT_FALSE(pages.empty());
	EXPECT_EQ(pages.back().serial, 0x621u);
	EXPECT_FALSE(pages.back().bos);
	size_t audio_end = pages.size(); // none found fails the check below
	for (size_t i = 0; i < pages.size(); i++)
		if (pages[i].serial == 0x521 && pages[i].eos)
			audio_end = i;
	EXPECT_LT(audio_end + 1, pages.size());

	expect_stray_page_ends_run(grouped + plain, pages_of_serials(grouped, {0x521}) + plain, stray, next);
}

// ---------------------------------------------------------------------------
// A real file: ffmpeg muxes Theora video and Vorbis audio into one link.

struct OgvCase {
	const char *name;
	const char *maps;   // ffmpeg's stream order
	int video_seconds;
};

class Ogv : public ::testing::TestWithParam<OgvCase> {};

// The file ffmpeg writes from a test picture and a tone; empty when it fails.
std::string make_ogv(const OgvCase &c)
{
	std::string dir = make_temp_dir();
	std::string command = std::string("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=") +
	                      std::to_string(c.video_seconds) +
	                      " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 " + c.maps +
	                      " -c:v libtheora -q:v 1 -c:a libvorbis -f ogg -y '" + dir + "/out.ogv' 2>/dev/null";
	std::string bytes = std::system(command.c_str()) == 0 ? read_file(dir + "/out.ogv") : "";
	remove_tree(dir);
	return bytes;
}

TEST_P(Ogv, DecodesTheAudioAsIfAlone)
{
	if (!have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	std::string ogv = make_ogv(GetParam());
	ASSERT_FALSE(ogv.empty()) << "ffmpeg could not write the file";
	std::vector<Page> pages = parse_pages(ogv);
	uint32_t audio_serial = 0;
	size_t bos_pages = 0;
	for (const Page &page : pages) {
		if (!page.bos)
			break;
		bos_pages++;
		if (ogv.compare(page.offset + page.header_len, 7, "\x01vorbis") == 0)
			audio_serial = page.serial;
	}
	ASSERT_EQ(bos_pages, 2u) << "one video and one audio stream";
	ASSERT_NE(audio_serial, 0u);
	std::string audio = pages_of_serials(ogv, {audio_serial});

	for (Feed feed : {Feed::File, Feed::Pipe}) {
		SCOPED_TRACE(feed_name(feed));
		RunResult alone = pcmtap(audio, feed);
		RunResult result = pcmtap(ogv, feed);
		EXPECT_EQ(alone.status, 0);
		EXPECT_EQ(result.status, 0);
		// Two seconds of mono at 44.1 kHz.
		EXPECT_EQ(result.out.size(), 2u * 88200u);
		EXPECT_TRUE(result.out == alone.out);
		EXPECT_EQ(result.err, alone.err);
		EXPECT_NE(result.err.find("\nBitstream is 1 channel, 44100Hz\n"), std::string::npos);
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmtap, Ogv,
                         ::testing::Values(OgvCase{"VideoFirst", "-map 0:v -map 1:a", 2},
                                           OgvCase{"AudioFirstVideoOutlastsIt", "-map 1:a -map 0:v", 4}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
