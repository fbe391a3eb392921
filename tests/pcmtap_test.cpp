// SPDX-License-Identifier: ISC
// pcmtap run as a process on generated Ogg Vorbis streams: decoded bytes,
// reports, chunking, clipping, chains, damaged input and every fatal path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include <vorbis/codec.h>

#include "fixtures.h"
#include "helpers.h"
#include "run.h"

using namespace vt;

namespace {

const std::string done = "Done.\n";
const std::string not_ogg = "Input does not appear to be an Ogg bitstream.\n";
const std::string not_vorbis = "This Ogg bitstream does not contain Vorbis audio data.\n";
const std::string corrupt_data = "Corrupt or missing data in bitstream; continuing...\n";

RunResult pcmtap(const std::string &input, Feed feed = Feed::File, RunOptions options = {})
{
	options.feed = feed;
	return run_tool("pcmtap", input, options);
}

// One write call seen by the probe: a chunk on stdout or text on stderr.
struct Event {
	bool out = false;
	size_t size = 0, count = 0; // stdout chunk
	std::string text;           // stderr text
};

// Runs pcmtap with the write probe preloaded; `events` lists its write calls
// to stdout and stderr in the order they were made.
RunResult pcmtap_probed(const std::string &input, std::vector<Event> &events, RunOptions options = {})
{
	std::string dir = make_temp_dir();
	std::string log = dir + "/probe.log";
	options.environment.push_back("VT_PROBE_LOG=" + log);
	options.environment = with_preload(options.environment, "pcmtap_fwrite_probe");
	RunResult result = run_tool("pcmtap", input, options);
	std::string text = read_file(log);
	remove_tree(dir);
	events.clear();
	size_t pos = 0;
	while (pos < text.size()) {
		size_t space = text.find(' ', pos);
		std::string kind = text.substr(pos, space - pos);
		Event event;
		if (kind == "out") {
			size_t end = text.find('\n', space);
			std::istringstream(text.substr(space + 1, end - space - 1)) >> event.size >> event.count;
			event.out = true;
			pos = end + 1;
		} else {
			size_t after = text.find(' ', space + 1);
			size_t length = std::stoul(text.substr(space + 1, after - space - 1));
			event.text = text.substr(after + 1, length);
			pos = after + 1 + length + 1;
		}
		events.push_back(event);
	}
	return result;
}

std::vector<Event> chunk_events(const std::vector<Event> &events)
{
	std::vector<Event> out;
	for (const Event &event : events)
		if (event.out)
			out.push_back(event);
	return out;
}

// A stereo stream of a dozen pages or more (noise packs poorly), no clipping.
const std::string &stereo_stream()
{
	static const std::string bytes = encode_link(link_plan(2, 44100, 88200, Signal::Noise));
	return bytes;
}

// Index of the page on which link `link`'s setup header (its third packet) ends.
size_t setup_page(const std::vector<Page> &pages, size_t link = 0)
{
	int packets = 0;
	for (size_t index : pages_of_link(pages, link)) {
		packets += pages[index].packets_ended;
		if (packets >= 3)
			return index;
	}
	throw std::runtime_error("no setup header");
}

// Offset in `bytes` of the n-th packet that begins on `page` (n from 0).
size_t packet_offset(const std::string &bytes, const Page &page, int n)
{
	size_t offset = page.offset + page.header_len;
	for (size_t s = 0; n > 0; s++) {
		unsigned lace = (unsigned char)bytes[page.offset + 27 + s];
		offset += lace;
		if (lace < 255)
			n--;
	}
	return offset;
}

// stereo_stream() with the signature of a secondary header ("vorbis" after
// the packet type, 3 comment or 5 setup) misspelt: the n-th packet that
// begins on the page that carries the setup header, checksum fixed.
std::string misspelt_header(int n, char type)
{
	std::string bytes = stereo_stream();
	std::vector<Page> pages = parse_pages(bytes);
	Page p = pages[setup_page(pages)];
	EXPECT_EQ(p.kind, PageKind::CommentHeader) << "comment and setup share a page";
	size_t at = packet_offset(bytes, p, n);
	EXPECT_EQ(bytes.substr(at, 7), type + std::string("vorbis"));
	bytes[at + 1] = 'V';
	fix_crc(bytes, p);
	return bytes;
}

// ---------------------------------------------------------------------------
// Good streams decode to the reference bytes, from a file and from a pipe.

struct DecodeCase {
	const char *name;
	LinkPlan link;
};

std::vector<DecodeCase> decode_cases()
{
	std::vector<DecodeCase> cases;
	LinkPlan mono = link_plan(1, 8000, 6000, Signal::Sine);
	mono.comments = {};
	mono.serial = 0;
	cases.push_back({"Mono8000NoComments", mono});

	LinkPlan stereo = link_plan(2, 44100, 30000);
	stereo.serial = 0x80000000u;
	stereo.comments.clear();
	for (int i = 0; i < 40; i++)
		stereo.comments.push_back("TAG" + std::to_string(i) + "=value number " + std::to_string(i));
	cases.push_back({"Stereo44100ManyComments", stereo});

	LinkPlan three = link_plan(3, 22050, 12000, Signal::Noise);
	three.comments = {"TITLE=before", std::string("ZERO=ab\0cd", 10), "LAST=after"};
	three.serial = 0xffffffffu;
	cases.push_back({"Three22050ZeroByteComment", three});

	cases.push_back({"Six48000", link_plan(6, 48000, 10000)});
	cases.push_back({"Eight44100", link_plan(8, 44100, 8000, Signal::Sine)});
	cases.push_back({"Stereo22050Silence", link_plan(2, 22050, 9000, Signal::Silence)});
	return cases;
}

class Decode : public ::testing::TestWithParam<std::tuple<DecodeCase, Feed>> {};

TEST_P(Decode, MatchesReference)
{
	const LinkPlan &link = std::get<0>(GetParam()).link;
	std::string bytes = encode_link(link);
	Reference ref = reference_decode(bytes);
	RunResult result = pcmtap(bytes, std::get<1>(GetParam()));

	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.signal, 0);
	EXPECT_TRUE(result.out == ref.pcm) << "stdout differs from the reference decoding";
	// Vorbis trims the last block to the end granule: every frame comes back.
	EXPECT_EQ(result.out.size(), (size_t)(link.frames * link.channels * 2));
	EXPECT_EQ(result.err, ref.report + done);
	ASSERT_EQ(ref.links.size(), 1u);
	EXPECT_EQ(ref.links[0].channels, link.channels);
	EXPECT_EQ(ref.links[0].rate, link.rate);
	EXPECT_EQ(ref.links[0].comments, link.comments);
}

INSTANTIATE_TEST_SUITE_P(Pcmtap, Decode,
                         ::testing::Combine(::testing::ValuesIn(decode_cases()),
                                            ::testing::Values(Feed::File, Feed::Pipe)),
                         [](const auto &info) {
	                         return std::string(std::get<0>(info.param).name) +
	                                feed_name(std::get<1>(info.param));
                         });

// The vendor string that this machine's libvorbis stamps into every comment
// header it writes: read back from a comment header made here, independently
// of the fixture's own parsing. Layout: type 3, "vorbis", a 32-bit
// little-endian length, the vendor bytes.
std::string library_vendor()
{
	vorbis_comment comment;
	ogg_packet packet;
	vorbis_comment_init(&comment);
	vorbis_commentheader_out(&comment, &packet);
	const unsigned char *bytes = packet.packet;
	uint32_t length = bytes[7] | bytes[8] << 8 | bytes[9] << 16 | (uint32_t)bytes[10] << 24;
	std::string vendor((const char *)bytes + 11, length);
	ogg_packet_clear(&packet);
	vorbis_comment_clear(&comment);
	return vendor;
}

// The report's layout written out literally (only the vendor comes from the
// library that encoded the fixture).
TEST(PcmtapReport, TextExactly)
{
	struct Case {
		LinkPlan link;
		std::string before_vendor;
	};
	LinkPlan bare = link_plan(1, 8000, 2000);
	bare.comments = {};
	LinkPlan tagged = link_plan(2, 48000, 2000);
	tagged.comments = {"A=1", std::string("B=x\0y", 5), "TITLE=t"};
	std::vector<Case> cases = {
		{bare, "\nBitstream is 1 channel, 8000Hz\nEncoded by: "},
		{tagged, "A=1\nB=x\nTITLE=t\n\nBitstream is 2 channel, 48000Hz\nEncoded by: "},
	};
	for (const Case &c : cases) {
		std::string bytes = encode_link(c.link);
		std::string vendor = reference_decode(bytes).links.at(0).vendor;
		EXPECT_EQ(vendor, library_vendor());
		RunResult result = pcmtap(bytes);
		EXPECT_EQ(result.err, c.before_vendor + vendor + "\n\n" + done);
		EXPECT_EQ(result.status, 0);
	}
}

// ---------------------------------------------------------------------------
// Chunks: one fwrite per chunk, element size one frame, at most 4096 / channels
// frames, each run of ready frames split into full chunks and a remainder.

TEST(PcmtapChunks, SizesPerChannelCount)
{
	struct Case {
		LinkPlan link;
		bool expect_split; // runs longer than a chunk occur in this stream
	};
	LinkPlan three = link_plan(3, 44100, 20000);
	three.quality = -0.1f; // long blocks of 4096: 2048 frames ready at once
	std::vector<Case> cases = {
		{link_plan(1, 44100, 20000), false},
		{link_plan(2, 44100, 20000), false},
		{three, true},
		{link_plan(255, 8000, 1500, Signal::Sine), true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.link.channels) + " channels");
		std::string bytes = encode_link(c.link);
		Reference ref = reference_decode(bytes);
		std::vector<Event> events;
		RunResult result = pcmtap_probed(bytes, events);
		EXPECT_EQ(result.status, 0);
		EXPECT_TRUE(result.out == ref.pcm);

		const size_t frame_bytes = 2 * c.link.channels;
		const size_t chunk_frames = 4096 / c.link.channels;
		std::vector<Event> chunks = chunk_events(events);
		ASSERT_EQ(chunks.size(), ref.chunks.size());
		size_t total = 0, full = 0;
		for (size_t i = 0; i < chunks.size(); i++) {
			EXPECT_EQ(chunks[i].size, frame_bytes);
			EXPECT_EQ(chunks[i].count, (size_t)ref.chunks[i].frames);
			EXPECT_LE(chunks[i].count, chunk_frames);
			EXPECT_GT(chunks[i].count, 0u);
			total += chunks[i].count;
			full += chunks[i].count == chunk_frames;
		}
		EXPECT_EQ(total, (size_t)c.link.frames);
		if (c.expect_split) {
			EXPECT_GT(full, 0u) << "no run was split into chunks of " << chunk_frames;
		}
	}
}

// ---------------------------------------------------------------------------
// Clipping: one message per clamped chunk, written before that chunk.

TEST(PcmtapClipping, OneMessageBeforeEachClampedChunk)
{
	std::string bytes = encode_link(link_plan(2, 44100, 30000, Signal::Square));
	Reference ref = reference_decode(bytes);
	std::vector<Event> events;
	RunResult result = pcmtap_probed(bytes, events);
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(result.out == ref.pcm);
	EXPECT_EQ(result.err, ref.report + done);

	// The write order of clipping lines and chunks, as the reference has it.
	std::vector<std::string> expected, seen;
	size_t clipped_chunks = 0, offset = 0;
	std::vector<int16_t> samples = pcm_samples(ref.pcm);
	for (const Chunk &chunk : ref.chunks) {
		if (chunk.clipped) {
			expected.push_back("Clipping in frame " + std::to_string(chunk.sequence) + "\n");
			clipped_chunks++;
			// A clamped chunk holds at least one sample at a limit.
			bool at_limit = false;
			for (long i = 0; i < chunk.frames * chunk.channels; i++)
				at_limit |= samples[offset + i] == 32767 || samples[offset + i] == -32768;
			EXPECT_TRUE(at_limit);
		}
		offset += chunk.frames * chunk.channels;
		expected.push_back("chunk " + std::to_string(chunk.frames));
	}
	ASSERT_GT(clipped_chunks, 1u) << "the square wave fixture should clip";
	for (const Event &event : events) {
		if (event.out)
			seen.push_back("chunk " + std::to_string(event.count));
		else if (event.text.rfind("Clipping", 0) == 0)
			seen.push_back(event.text);
	}
	EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------
// Chains.

TEST(PcmtapChain, StereoThenMono)
{
	LinkPlan first = link_plan(2, 44100, 20000);
	LinkPlan second = link_plan(1, 22050, 15000, Signal::Sine);
	second.serial = 0x9abcdef0u;
	second.comments = {"PART=two"};
	std::string a = encode_link(first), b = encode_link(second);
	Reference ref_a = reference_decode(a), ref_b = reference_decode(b);

	for (Feed feed : {Feed::File, Feed::Pipe}) {
		SCOPED_TRACE(feed_name(feed));
		std::vector<Event> events;
		RunOptions options;
		options.feed = feed;
		RunResult result = pcmtap_probed(a + b, events, options);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, ref_a.report + ref_b.report + done);
		EXPECT_TRUE(result.out == ref_a.pcm + ref_b.pcm);
		EXPECT_EQ(result.out.size(), (size_t)(20000 * 4 + 15000 * 2));

		std::vector<Event> chunks = chunk_events(events);
		ASSERT_EQ(chunks.size(), ref_a.chunks.size() + ref_b.chunks.size());
		for (size_t i = 0; i < chunks.size(); i++) {
			bool in_first = i < ref_a.chunks.size();
			EXPECT_EQ(chunks[i].size, in_first ? 4u : 2u) << "chunk " << i;
			EXPECT_LE(chunks[i].count, in_first ? 2048u : 4096u) << "chunk " << i;
		}
	}
}

// ---------------------------------------------------------------------------
// Damaged and unusual inputs: a table of inputs with the exact outcome.

struct Expect {
	std::string input;
	std::string out;
	std::string err;
	int status;
};

struct InputCase {
	const char *name;
	std::function<Expect()> make;
};

std::string with_page_byte(const std::string &bytes, size_t page, size_t offset_in_page, char value)
{
	std::string out = bytes;
	Page p = parse_pages(bytes).at(page);
	out[p.offset + offset_in_page] = value;
	fix_crc(out, p);
	return out;
}

std::vector<InputCase> input_cases()
{
	return {
		{"ShortGarbageIsEmptyInput", [] { return Expect{garbage(4095), "", done, 0}; }},
		{"LongGarbageIsNotOgg", [] { return Expect{garbage(5000), "", not_ogg, 1}; }},
		{"GarbageBeforeShortStream",
		 [] {
			 // The garbage is skipped whatever the length of the first read:
			 // the stream behind it is decoded.
			 std::string bytes = encode_link(link_plan(1, 8000, 1000));
			 EXPECT_LT(bytes.size() + 50, 4096u);
			 Reference ref = reference_decode(bytes);
			 return Expect{garbage(50) + bytes, ref.pcm, ref.report + done, 0};
		 }},
		{"GarbageBeforeLongStream",
		 [] {
			 Reference ref = reference_decode(stereo_stream());
			 return Expect{garbage(50) + stereo_stream(), ref.pcm, ref.report + done, 0};
		 }},
		{"ShortGarbageAfterLastLink",
		 [] {
			 Reference ref = reference_decode(stereo_stream());
			 return Expect{stereo_stream() + garbage(100), ref.pcm, ref.report + done, 0};
		 }},
		{"LongGarbageAfterLastLink",
		 [] {
			 Reference ref = reference_decode(stereo_stream());
			 return Expect{stereo_stream() + garbage(3 * 4096), ref.pcm, ref.report + not_ogg, 1};
		 }},
		{"TruncatedWithoutEndOfStream",
		 [] {
			 std::vector<Page> pages = parse_pages(stereo_stream());
			 const Page &cut = pages[pages.size() - 3];
			 std::string bytes = truncate_bytes(stereo_stream(), cut.offset + cut.size() / 2);
			 Reference ref = reference_decode(bytes);
			 EXPECT_LT(ref.pcm.size(), reference_decode(stereo_stream()).pcm.size());
			 EXPECT_GT(ref.pcm.size(), 0u);
			 return Expect{bytes, ref.pcm, ref.report + done, 0};
		 }},
		{"FirstPageRefused",
		 [] {
			 // Version 1 pages pass the sync layer but not the stream layer.
			 return Expect{with_page_byte(stereo_stream(), 0, 4, 1), "",
			               "Error reading first page of Ogg bitstream data.\n", 1};
		 }},
		{"FirstPageWithoutPacket",
		 [] {
			 return Expect{make_page(5, 0, 0, true, false, {}) + stereo_stream(), "",
			               "Error reading initial header packet.\n", 1};
		 }},
		{"FirstPageOutOfSequence",
		 [] {
			 // A first page numbered 5 reads as a gap before its packet.
			 std::string bytes = stereo_stream();
			 set_page_sequence(bytes, parse_pages(bytes)[0], 5);
			 return Expect{bytes, "", "Error reading initial header packet.\n", 1};
		 }},
		{"NotVorbis",
		 [] {
			 return Expect{replace_first_packet(stereo_stream(), 0, "\x01speex   not vorbis"), "",
			               not_vorbis, 1};
		 }},
		{"GapBeforeSecondaryHeaders",
		 [] {
			 std::vector<Page> pages = parse_pages(stereo_stream());
			 std::string bytes = drop_page(stereo_stream(), setup_page(pages));
			 return Expect{bytes, "", "Corrupt secondary header.  Exiting.\n", 1};
		 }},
		{"EndOfFileBeforeComment",
		 [] {
			 std::vector<Page> pages = parse_pages(stereo_stream());
			 return Expect{truncate_bytes(stereo_stream(), pages[0].end()), "",
			               "End of file before finding all Vorbis headers!\n", 1};
		 }},
		{"EndOfFileWithinSetup",
		 [] {
			 std::vector<Page> pages = parse_pages(stereo_stream());
			 const Page &setup = pages[setup_page(pages)];
			 return Expect{truncate_bytes(stereo_stream(), setup.end() - 1), "",
			               "End of file before finding all Vorbis headers!\n", 1};
		 }},
		{"CommentHeaderRefused",
		 [] { return Expect{misspelt_header(0, 3), "", "Corrupt secondary header.  Exiting.\n", 1}; }},
		{"SetupHeaderRefused",
		 [] { return Expect{misspelt_header(1, 5), "", "Corrupt secondary header.  Exiting.\n", 1}; }},
		{"SetupAcceptedButUndecodable",
		 [] {
			 // libvorbis takes in a codebook whose code lengths overfill the
			 // code tree and refuses it only when synthesis is set up. Every
			 // length of the first codebook (64 entries, neither ordered nor
			 // sparse, 5 bits each from bit 130 of the setup packet) is set
			 // to 1; the packet keeps its size.
			 std::string bytes = stereo_stream();
			 std::vector<Page> pages = parse_pages(bytes);
			 Page p = pages[setup_page(pages)];
			 size_t setup = packet_offset(bytes, p, 1);
			 EXPECT_EQ(bytes.substr(setup, 7), "\x05vorbis");
			 EXPECT_EQ(bytes.substr(setup + 8, 3), "BCV"); // sync 0x564342, low byte first
			 for (size_t bit = 130; bit < 130 + 64 * 5; bit++)
				 bytes[setup + bit / 8] &= (char)~(1 << (bit % 8));
			 fix_crc(bytes, p);
			 LinkReport link = reference_decode(stereo_stream()).links[0];
			 return Expect{bytes, "",
			               link_report_text(link) +
			                   "Vorbis decoder could not be set up for this bitstream.\n",
			               1};
		 }},
		{"SecondLinkNotVorbis",
		 [] {
			 LinkPlan second = link_plan(1, 22050, 5000);
			 second.serial = 77;
			 std::string bytes = replace_first_packet(stereo_stream() + encode_link(second), 1,
			                                          "\x01vorbiz this is no header");
			 Reference ref = reference_decode(stereo_stream());
			 return Expect{bytes, ref.pcm, ref.report + not_vorbis, 1};
		 }},
		{"ForeignPageWithoutEndOfStream",
		 [] {
			 Reference ref = reference_decode(stereo_stream());
			 return Expect{insert_page(stereo_stream(), 4, foreign_page(0xdeadbeef, false)), ref.pcm,
			               ref.report + done, 0};
		 }},
		{"ForeignPageWithEndOfStreamEndsLink",
		 [] {
			 // Link A is cut at its fourth page by another stream's last page;
			 // link B that follows is decoded as the next link.
			 std::string head = splice(stereo_stream(), 4, "", 0);
			 LinkPlan second = link_plan(1, 22050, 5000, Signal::Sine);
			 second.serial = 99;
			 std::string tail = encode_link(second);
			 std::string bytes = head + foreign_page(0xdeadbeef, true) + tail;
			 Reference ref_head = reference_decode(head), ref_tail = reference_decode(tail);
			 EXPECT_GT(ref_head.pcm.size(), 0u);
			 return Expect{bytes, ref_head.pcm + ref_tail.pcm,
			               ref_head.report + ref_tail.report + done, 0};
		 }},
		{"BrokenChecksumWhileDecoding",
		 [] {
			 std::string good = stereo_stream();
			 std::vector<Page> pages = parse_pages(good);
			 const Page &bad = pages[5];
			 std::string bytes = flip_byte(good, bad.offset + bad.header_len + 10, 0x10);
			 // However many bytes the sync layer skips to find the next page,
			 // it reports the loss of sync once.
			 Reference ref = reference_decode(drop_page(good, 5));
			 for (const Chunk &chunk : ref.chunks)
				 EXPECT_FALSE(chunk.clipped) << "a clipping line would precede the message";
			 std::string err = ref.report + corrupt_data;
			 return Expect{bytes, ref.pcm, err + done, 0};
		 }},
	};
}

class Input : public ::testing::TestWithParam<std::tuple<InputCase, Feed>> {};

TEST_P(Input, ExactOutcome)
{
	Expect expect = std::get<0>(GetParam()).make();
	RunResult result = pcmtap(expect.input, std::get<1>(GetParam()));
	EXPECT_EQ(result.status, expect.status);
	EXPECT_EQ(result.signal, 0);
	EXPECT_TRUE(result.out == expect.out) << "stdout: " << result.out.size() << " bytes, expected "
	                                      << expect.out.size();
	EXPECT_EQ(result.err, expect.err);
}

INSTANTIATE_TEST_SUITE_P(Pcmtap, Input,
                         ::testing::Combine(::testing::ValuesIn(input_cases()),
                                            ::testing::Values(Feed::File, Feed::Pipe)),
                         [](const auto &info) {
	                         return std::string(std::get<0>(info.param).name) +
	                                feed_name(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// Audio packets that share the setup header's page.

TEST(PcmtapSetupPage, AudioPacketsDecodedOnceTheNextPageIsIn)
{
	LinkPlan link = link_plan(2, 44100, 20000);
	link.audio_on_setup_page = 2;
	std::string bytes = encode_link(link);
	std::vector<Page> pages = parse_pages(bytes);
	size_t setup = setup_page(pages);
	// Comment, setup and the two audio packets end on that page.
	ASSERT_EQ(pages[setup].packets_ended, 4);

	// Whole stream: nothing is lost.
	Reference ref = reference_decode(bytes);
	RunResult whole = pcmtap(bytes);
	EXPECT_EQ(whole.status, 0);
	EXPECT_TRUE(whole.out == ref.pcm);
	EXPECT_EQ(whole.out.size(), (size_t)(link.frames * 4));
	EXPECT_EQ(whole.err, ref.report + done);

	// No page after it: the two packets stay in the stream state.
	std::string cut = truncate_bytes(bytes, pages[setup].end());
	RunResult alone = pcmtap(cut);
	EXPECT_EQ(alone.status, 0);
	EXPECT_EQ(alone.out, "");
	EXPECT_EQ(alone.err, ref.report + done);

	// Any page after it, even one the stream refuses, lets them out; the
	// second packet completes the first block pair, so audio appears.
	std::string nudged = cut + foreign_page(0xdeadbeef, false);
	Reference nudged_ref = reference_decode(nudged);
	RunResult out = pcmtap(nudged);
	EXPECT_EQ(out.status, 0);
	EXPECT_GT(out.out.size(), 0u);
	EXPECT_TRUE(out.out == nudged_ref.pcm);
	EXPECT_TRUE(ref.pcm.compare(0, out.out.size(), out.out) == 0)
	        << "the held packets decode to the start of the full decoding";
}

} // namespace
