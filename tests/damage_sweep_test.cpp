// SPDX-License-Identifier: ISC
// Damaged streams derived systematically from a few good ones. Every decoding
// tool must end each of them by itself, within a fixed bound, with status 0
// or 1: no signal, no sanitizer report, no runaway memory. pcmpress must
// refuse each that still starts with "OggS", with its one message, and take
// any other bytes at all as its input and still write a stream that decodes.
//
// The default run takes a fixed, deterministic part of the derived inputs;
// VT_SWEEP=full takes all of them; VT_SWEEP_KEEP=<folder> also writes every
// input taken into that folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "fixtures.h"
#include "header_edit.h"
#include "helpers.h"
#include "run.h"

namespace {

using vt::sanitized;

bool full_sweep()
{
	const char *mode = getenv("VT_SWEEP");
	return mode && std::string(mode) == "full";
}

struct Damaged {
	std::string name; // how it was derived: enough to derive it again
	std::string bytes;
	bool picked;      // a hand-picked case, taken in every run
};

// ---------------------------------------------------------------------------
// Good fixtures

vt::LinkPlan link_of(int channels, long rate, long frames, float quality, uint32_t serial)
{
	vt::LinkPlan link;
	link.channels = channels;
	link.rate = rate;
	link.frames = frames;
	link.quality = quality;
	link.serial = serial;
	link.signal = vt::Signal::Noise;
	link.comments = {"TITLE=sweep", "ARTIST=fixture"};
	return link;
}

struct Fixture {
	const char *name;
	std::vector<vt::LinkPlan> links;
};

// Short, but with several audio pages per link: noise at a high quality
// fills pages quickly. (libvorbisfile skips, from a file, a link of a chain
// that has a single audio page: good input that it fails on.) The chain is
// all stereo so that jumpcheck seeks through it rather than refusing it.
const std::vector<Fixture> &fixtures()
{
	static const std::vector<Fixture> table = {
	    {"mono", {link_of(1, 44100, 24000, 1.0f, 0x1001)}},
	    {"stereo", {link_of(2, 44100, 16000, 1.0f, 0x2002)}},
	    {"six", {link_of(6, 48000, 8000, 0.5f, 0x6006)}},
	    {"chain", {link_of(2, 44100, 12000, 1.0f, 0x3001), link_of(2, 22050, 8000, 1.0f, 0x3002),
	               link_of(2, 32000, 9000, 1.0f, 0x80003003)}},
	};
	return table;
}

// ---------------------------------------------------------------------------
// Byte-level helpers for the header packets

void put_le32(std::string &bytes, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; i++)
		bytes[at + i] = (char)(value >> (8 * i) & 0xff);
}

uint32_t get_le32(const std::string &bytes, size_t at)
{
	return (uint32_t)(unsigned char)bytes[at] | (uint32_t)(unsigned char)bytes[at + 1] << 8 |
	       (uint32_t)(unsigned char)bytes[at + 2] << 16 | (uint32_t)(unsigned char)bytes[at + 3] << 24;
}

// The page whose body holds byte `offset`.
const vt::Page &page_holding(const std::vector<vt::Page> &pages, size_t offset)
{
	for (const vt::Page &page : pages)
		if (offset >= page.offset && offset < page.end())
			return page;
	throw std::runtime_error("no page holds that byte");
}

// ---------------------------------------------------------------------------
// Derivation

// Every damaged input derived from `good`; `other` is a different good stream
// for the splices.
std::vector<Damaged> derive(const std::string &fixture, const std::string &good, size_t links,
                            const std::string &other)
{
	std::vector<Damaged> out;
	auto add = [&](const std::string &what, std::string bytes) {
		out.push_back({fixture + ": " + what, std::move(bytes), false});
	};
	auto pick = [&](const std::string &what, std::string bytes) {
		out.push_back({fixture + ": " + what, std::move(bytes), true});
	};
	const std::vector<vt::Page> pages = vt::parse_pages(good);
	const size_t count = pages.size();
	auto num = [](size_t n) { return std::to_string(n); };

	// Truncation at every page boundary (0: nothing at all).
	for (size_t i = 0; i < count; i++)
		add("cut before page " + num(i), vt::truncate_bytes(good, pages[i].offset));

	// Truncation inside the header and inside the body of one page of each
	// kind in each link: the identification page, the page with the comment
	// and setup headers, the first and the last audio page.
	for (size_t link = 0; link < links; link++) {
		std::vector<size_t> own = vt::pages_of_link(pages, link);
		size_t kinds[] = {own.front(), own.at(1), own.at(2), own.back()};
		const char *names[] = {"identification", "comment and setup", "first audio", "last audio"};
		for (int k = 0; k < 4; k++) {
			const vt::Page &page = pages[kinds[k]];
			std::string where = " page " + num(kinds[k]) + " (" + names[k] + ")";
			add("cut in header of" + where, vt::truncate_bytes(good, page.offset + page.header_len / 2));
			add("cut in body of" + where,
			    vt::truncate_bytes(good, page.offset + page.header_len + page.body_len / 2));
		}
	}

	// Page order: one page dropped, duplicated, or swapped with the next;
	// and the first and last pages swapped.
	for (size_t i = 0; i < count; i++) {
		add("drop page " + num(i), vt::drop_page(good, i));
		add("duplicate page " + num(i), vt::duplicate_page(good, i));
		if (i + 1 < count)
			add("swap pages " + num(i) + " and " + num(i + 1), vt::swap_pages(good, i, i + 1));
	}
	add("swap first and last page", vt::swap_pages(good, 0, count - 1));

	// Byte flips: page header fields, and spread over each header packet
	// and two audio pages; each with the page checksum left stale and with
	// it recomputed so that the flip reaches the codec.
	for (size_t link = 0; link < links; link++) {
		vt::HeaderOffsets at = vt::header_offsets(good, link);
		std::vector<size_t> own = vt::pages_of_link(pages, link);
		const vt::Page &audio = pages[own.at(2)], &lastaudio = pages[own.back()];
		struct Region {
			const char *name;
			size_t start, length;
		} regions[] = {
		    {"identification header", at.id, 30},
		    {"comment header", at.comment, at.setup - at.comment},
		    {"setup header", at.setup, page_holding(pages, at.setup).end() - at.setup},
		    {"first audio page", audio.offset + audio.header_len, audio.body_len},
		    {"last audio page", lastaudio.offset + lastaudio.header_len, lastaudio.body_len},
		};
		std::vector<std::pair<std::string, size_t>> spots;
		// Page header fields: version, flags, granule, serial, sequence,
		// segment count, first lacing value.
		for (size_t field : {4, 5, 6, 13, 14, 18, 26, 27})
			spots.push_back({"page " + num(own.at(2)) + " header byte " + num(field), audio.offset + field});
		spots.push_back({"page " + num(own.front()) + " header byte 5", pages[own.front()].offset + 5});
		for (const Region &region : regions) {
			// Every byte of the small identification header; elsewhere
			// the first 12 bytes and 12 more spread over the rest.
			std::vector<size_t> offsets;
			if (region.length <= 30) {
				for (size_t j = 0; j < region.length; j++)
					offsets.push_back(j);
			} else {
				for (size_t j = 0; j < 12; j++)
					offsets.push_back(j);
				for (size_t j = 1; j <= 12; j++)
					offsets.push_back(12 + (region.length - 13) * j / 12);
			}
			for (size_t j : offsets)
				spots.push_back({std::string(region.name) + " byte " + num(j), region.start + j});
		}
		for (size_t s = 0; s < spots.size(); s++) {
			// All bits of one byte, or one bit, by turns.
			unsigned char mask = s % 2 ? (unsigned char)(1u << (s / 2 % 8)) : 0xff;
			std::string flipped = vt::flip_byte(good, spots[s].second, mask);
			std::string what = "link " + num(link) + " " + spots[s].first + " ^ " + num(mask);
			add(what + ", stale checksum", flipped);
			vt::fix_crc(flipped, page_holding(pages, spots[s].second));
			add(what + ", checksum fixed", flipped);
		}
	}

	// Absurd header fields behind a valid checksum, in the first and last
	// link.
	for (size_t link : {size_t(0), links - 1}) {
		vt::HeaderOffsets at = vt::header_offsets(good, link);
		std::string l = "link " + num(link) + " ";
		auto field = [&](const std::string &what, auto edit) {
			std::string bytes = good;
			edit(bytes);
			pick(l + what, vt::with_crcs(bytes));
		};
		// Identification: version at 7, channels at 11, rate at 12, block
		// size exponents at 28 (low nibble short, high nibble long),
		// framing bit at 29.
		field("version 1", [&](std::string &b) { put_le32(b, at.id + 7, 1); });
		field("channels 0", [&](std::string &b) { b[at.id + 11] = 0; });
		field("channels 255", [&](std::string &b) { b[at.id + 11] = (char)255; });
		field("rate 0", [&](std::string &b) { put_le32(b, at.id + 12, 0); });
		field("rate 0xffffffff", [&](std::string &b) { put_le32(b, at.id + 12, 0xffffffff); });
		field("block sizes 1 and 1", [&](std::string &b) { b[at.id + 28] = 0x00; });
		field("block sizes 32 and 32", [&](std::string &b) { b[at.id + 28] = 0x55; });
		field("block sizes 32768 and 32768", [&](std::string &b) { b[at.id + 28] = (char)0xff; });
		field("short block longer than long", [&](std::string &b) { b[at.id + 28] = (char)0x8b; });
		field("no framing bit in identification", [&](std::string &b) { b[at.id + 29] = 0; });
		// Comment: vendor length at 7, then the vendor, the comment count,
		// each comment as length and bytes, and the framing bit.
		size_t vendorlen = get_le32(good, at.comment + 7);
		size_t countat = at.comment + 11 + vendorlen;
		size_t commentsize = at.setup - at.comment;
		field("vendor length 0xffffffff", [&](std::string &b) { put_le32(b, at.comment + 7, 0xffffffff); });
		field("vendor length past the packet", [&](std::string &b) {
			put_le32(b, at.comment + 7, (uint32_t)commentsize);
		});
		field("comment count 0x7fffffff", [&](std::string &b) { put_le32(b, countat, 0x7fffffff); });
		field("comment count 0xffffffff", [&](std::string &b) { put_le32(b, countat, 0xffffffff); });
		field("comment count past the packet", [&](std::string &b) {
			put_le32(b, countat, (uint32_t)commentsize / 4);
		});
		field("comment length 0xfffffff0", [&](std::string &b) { put_le32(b, countat + 4, 0xfffffff0); });
		field("comment length past the packet", [&](std::string &b) {
			put_le32(b, countat + 4, (uint32_t)commentsize);
		});
		field("no framing bit in comment", [&](std::string &b) { b[at.setup - 1] = 0; });
		// Setup, read LSB first: codebook count - 1 (8 bits at byte 7),
		// then the first codebook: sync 0x564342 (24), dimensions (16),
		// entries (24), ordered (1), sparse (1), then 5-bit lengths - 1.
		field("codebook count 256", [&](std::string &b) { b[at.setup + 7] = (char)0xff; });
		field("codebook sync broken", [&](std::string &b) { b[at.setup + 8] ^= 0x01; });
		field("codebook dimensions 0", [&](std::string &b) { b[at.setup + 11] = 0, b[at.setup + 12] = 0; });
		field("codebook entries 0xffffff", [&](std::string &b) {
			b[at.setup + 13] = b[at.setup + 14] = b[at.setup + 15] = (char)0xff;
		});
		pick(l + "codebook tree overfull", vt::overfull_codebook(good, link));
		if (links == 1)
			break;
	}

	// Garbage before and after a link, shorter and longer than the 4096
	// bytes of one read.
	for (size_t size : {100, 5000}) {
		pick("garbage " + num(size) + " before", vt::garbage(size, (uint32_t)size) + good);
		pick("garbage " + num(size) + " after", good + vt::garbage(size, (uint32_t)size));
		if (links > 1) {
			size_t second = pages[vt::pages_of_link(pages, 1).at(0)].offset;
			pick("garbage " + num(size) + " before link 1",
			    vt::insert_bytes(good, second, vt::garbage(size, (uint32_t)size)));
		}
	}

	// Splices of two streams in mid-page.
	const std::vector<vt::Page> otherpages = vt::parse_pages(other);
	const vt::Page &cut = pages[count / 2], &resume = otherpages[otherpages.size() / 2];
	size_t midcut = cut.offset + cut.header_len + cut.body_len / 2;
	size_t midresume = resume.offset + resume.header_len + resume.body_len / 2;
	pick("cut mid page " + num(count / 2) + ", then another stream", good.substr(0, midcut) + other);
	pick("cut mid page " + num(count / 2) + ", then another stream from mid page",
	    good.substr(0, midcut) + other.substr(midresume));
	pick("whole, then another stream from mid page", good + other.substr(midresume));
	const vt::Page &setup = pages[1];
	pick("cut mid setup page, then another stream",
	    good.substr(0, setup.offset + setup.header_len + setup.body_len / 2) + other);
	return out;
}

// The inputs of one fixture that this run takes: all of them in the full
// sweep; otherwise every `pickedstride`-th hand-picked one and about
// `sampled` of the systematic ones, evenly spread, the same in every run.
std::vector<Damaged> inputs_for(const Fixture &fixture, size_t sampled, size_t pickedstride = 1)
{
	const Fixture &neighbour = fixtures()[(&fixture - &fixtures()[0] + 1) % fixtures().size()];
	std::vector<Damaged> all = derive(fixture.name, vt::encode_chain(fixture.links),
	                                  fixture.links.size(), vt::encode_chain(neighbour.links));
	if (full_sweep())
		return all;
	size_t systematic = std::count_if(all.begin(), all.end(), [](const Damaged &d) { return !d.picked; });
	size_t stride = std::max<size_t>(1, systematic / std::max<size_t>(1, sampled));
	std::vector<Damaged> part;
	size_t seen = 0, picked = 0;
	for (Damaged &input : all)
		if (input.picked ? picked++ % pickedstride == 0 : seen++ % stride == 0)
			part.push_back(std::move(input));
	return part;
}

// ---------------------------------------------------------------------------
// Running

// What went wrong with one run, or "" when it ended as it should.
std::string problem(const std::string &tool, const vt::RunResult &result)
{
	if (result.timed_out)
		return "did not end within the bound";
	if (result.signal != 0)
		return "killed by signal " + std::to_string(result.signal);
	if (result.status != 0 && result.status != 1)
		return "exit status " + std::to_string(result.status);
	if (vt::sanitizer_report(result.err))
		return "sanitizer report: " + result.err.substr(0, 2000);
	if (tool == "linkscan" && !result.err.empty())
		return "wrote on standard error: " + result.err.substr(0, 200);
	return "";
}

vt::RunOptions sweep_options(vt::Feed feed, const std::string &workdir)
{
	vt::RunOptions options;
	options.feed = feed;
	options.workdir = workdir; // jumpcheck may leave its dump files here
	// Generous: a busy machine must not pass for a hang.
	options.timeout_seconds = sanitized ? 240 : 120;
	// ASan reserves terabytes of address space; a limit would stop it.
	options.memory_limit_bytes = sanitized ? 0 : 256L << 20;
	options.environment = vt::sanitizer_exit_status({});
	return options;
}

// Runs `tool` on `input`. In the sanitized build a leak report is looked at
// again with full stacks, which let the leak of libvorbisfile's failed open
// through (see lsan_library_leaks.supp); full stacks on every run would make
// the sweep twice as slow.
vt::RunResult sweep_run(const std::string &tool, const std::string &input, vt::RunOptions options)
{
	vt::RunResult result = vt::run_tool(tool, input, options);
	if (sanitized && result.status == vt::sanitizer_status && result.err.find("LeakSanitizer") != std::string::npos) {
		options.environment = vt::with_library_leaks_suppressed(options.environment);
		result = vt::run_tool(tool, input, options);
	}
	return result;
}

// Processor seconds of all children so far: unlike wall time, a figure that
// other work on the machine does not change.
double children_cpu_seconds()
{
	struct rusage usage;
	getrusage(RUSAGE_CHILDREN, &usage);
	return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
	       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Writes `input` into the folder named by VT_SWEEP_KEEP, if set, so that the
// inputs can be replayed by hand or added to a fuzzing corpus.
void keep(const Damaged &input)
{
	const char *folder = getenv("VT_SWEEP_KEEP");
	if (!folder || !*folder)
		return;
	std::string name = input.name;
	for (char &c : name)
		if (!isalnum((unsigned char)c))
			c = '_';
	vt::write_file(std::string(folder) + "/" + name + ".ogg", input.bytes);
}

// Figures of the sweep, printed at the end of each test.
struct Tally {
	std::map<std::string, std::map<int, int>> statuses; // run -> status -> count
	double longest = 0;
	std::string longestrun;
	double cpustart = children_cpu_seconds();

	void note(const std::string &run, const std::string &input, const vt::RunResult &result)
	{
		statuses[run][result.status]++;
		if (result.seconds > longest)
			longest = result.seconds, longestrun = run + " on " + input;
	}

	void print(size_t inputs) const
	{
		std::cout << "[ sweep    ] " << inputs << " damaged inputs" << (full_sweep() ? " (full)" : "") << "\n";
		for (const auto &[run, counts] : statuses) {
			std::cout << "[ sweep    ]   " << run << ":";
			for (const auto &[status, n] : counts)
				std::cout << " status " << status << " x" << n;
			std::cout << "\n";
		}
		std::cout << "[ sweep    ] longest run " << longest << " s (" << longestrun << "); tools used "
		          << children_cpu_seconds() - cpustart << " s of processor time\n";
	}
};

struct ToolRun {
	const char *tool;
	vt::Feed feed;
	const char *label;
};

const ToolRun toolruns[] = {
    {"pcmtap", vt::Feed::File, "pcmtap file"},     {"pcmtap", vt::Feed::Pipe, "pcmtap pipe"},
    {"easytap", vt::Feed::File, "easytap file"},   {"easytap", vt::Feed::Pipe, "easytap pipe"},
    {"linkscan", vt::Feed::File, "linkscan file"}, {"linkscan", vt::Feed::Pipe, "linkscan pipe"},
    {"jumpcheck", vt::Feed::File, "jumpcheck file"},
};

class DamageSweep : public ::testing::TestWithParam<size_t> {
protected:
	void SetUp() override
	{
		// A tool that ends before it has read all of a piped input must
		// not take the test down with it.
		signal(SIGPIPE, SIG_IGN);
		workdir = vt::make_temp_dir();
	}
	void TearDown() override { vt::remove_tree(workdir); }
	std::string workdir;
};

TEST_P(DamageSweep, EveryToolEndsCleanly)
{
	const Fixture &fixture = fixtures()[GetParam()];
	// The undamaged stream passes every tool (jumpcheck takes stereo only),
	// so that damage is what the runs below show.
	bool stereo = std::all_of(fixture.links.begin(), fixture.links.end(),
	                          [](const vt::LinkPlan &link) { return link.channels == 2; });
	for (const ToolRun &run : toolruns) {
		vt::RunResult result = sweep_run(run.tool, vt::encode_chain(fixture.links), sweep_options(run.feed, workdir));
		EXPECT_EQ(result.status, std::string(run.tool) == "jumpcheck" && !stereo ? 1 : 0)
		    << run.label << " on the undamaged stream: " << result.err.substr(0, 300);
	}

	// The sanitized tools run several times slower.
	std::vector<Damaged> inputs = sanitized ? inputs_for(fixture, 16, 2) : inputs_for(fixture, 50);
	ASSERT_FALSE(inputs.empty());
	Tally tally;
	int failures = 0;
	for (const Damaged &input : inputs) {
		keep(input);
		for (const ToolRun &run : toolruns) {
			vt::RunResult result = sweep_run(run.tool, input.bytes, sweep_options(run.feed, workdir));
			tally.note(run.label, input.name, result);
			std::string what = problem(run.tool, result);
			if (!what.empty() && failures++ < 20)
				ADD_FAILURE() << run.label << " on \"" << input.name << "\": " << what;
		}
	}
	EXPECT_EQ(failures, 0);
	tally.print(inputs.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamageSweep, ::testing::Range(size_t(0), fixtures().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
	                         return std::string(fixtures()[info.param].name);
                         });

// ---------------------------------------------------------------------------
// pcmpress takes any bytes as 16-bit stereo PCM, but an Ogg stream

// Frames that pcmpress encodes from `input`, which begins no container or
// compressed audio that it reads or refuses: it skips up to the first "da"
// at an even offset below 60 and the 6 bytes after it, or else the first 60
// bytes, and drops a trailing partial frame.
size_t frames_encoded(const std::string &input)
{
	size_t start = std::min<size_t>(60, input.size());
	for (size_t at = 0; at < 60 && at + 1 < input.size(); at += 2) {
		if (input[at] == 'd' && input[at + 1] == 'a') {
			start = std::min(at + 8, input.size());
			break;
		}
	}
	return (input.size() - start) / 4;
}

const char *const ogg_refusal = "Input is already an Ogg stream: pcmpress takes PCM in WAV, AIFF, CAF, Wave64, AU, 8SVX, IRCAM or NIST SPHERE "
                                "files, FLAC, or bare 16-bit stereo samples.\n";

bool starts_as_ogg(const std::string &bytes)
{
	return bytes.compare(0, 4, "OggS") == 0;
}

TEST(DamageSweepPcmpress, AnyBytesMakeAStreamThatDecodes)
{
	signal(SIGPIPE, SIG_IGN);
	std::vector<Damaged> inputs;
	for (const Fixture &fixture : fixtures()) {
		std::vector<Damaged> some = inputs_for(fixture, 20);
		for (size_t i = 0; i < some.size(); i += full_sweep() ? 1 : sanitized ? 6 : 3) {
			inputs.push_back(some[i]);
			// Refused as it is; with the capture pattern's letters in the
			// other case, the damaged pages are bytes to encode.
			if (starts_as_ogg(some[i].bytes)) {
				Damaged other = some[i];
				other.name += ", OggS made oGGs";
				other.bytes.replace(0, 4, "oGGs");
				inputs.push_back(other);
			}
		}
	}
	// Random bytes of lengths around the header search and one read.
	for (size_t length : {1, 2, 7, 59, 60, 61, 64, 4095, 4096, 4097, 4160, 50001})
		inputs.push_back({"random " + std::to_string(length), vt::garbage(length, (uint32_t)length * 7 + 1), true});

	std::string workdir = vt::make_temp_dir();
	Tally tally;
	int failures = 0, refused = 0;
	for (const Damaged &input : inputs) {
		vt::RunResult encoded = sweep_run("pcmpress", input.bytes, sweep_options(vt::Feed::File, workdir));
		tally.note("pcmpress file", input.name, encoded);
		std::string what = problem("pcmpress", encoded);
		if (starts_as_ogg(input.bytes)) {
			refused++;
			if (what.empty() && (encoded.status != 1 || encoded.err != ogg_refusal || !encoded.out.empty()))
				what = "not refused as Ogg: status " + std::to_string(encoded.status) + ", stderr \"" +
				       encoded.err.substr(0, 300) + "\", " + std::to_string(encoded.out.size()) + " bytes out";
			if (!what.empty() && failures++ < 20)
				ADD_FAILURE() << "pcmpress on \"" << input.name << "\": " << what;
			continue;
		}
		if (what.empty() && (encoded.status != 0 || encoded.err != "Done.\n"))
			what = "status " + std::to_string(encoded.status) + ", stderr \"" + encoded.err + "\"";
		if (what.empty()) {
			vt::RunResult decoded = sweep_run("pcmtap", encoded.out, sweep_options(vt::Feed::File, workdir));
			if (decoded.status != 0 || decoded.err.find("Corrupt") != std::string::npos)
				what = "its stream does not decode: status " + std::to_string(decoded.status) + ", stderr \"" +
				       decoded.err.substr(0, 300) + "\"";
			else if (decoded.out.size() != 4 * frames_encoded(input.bytes))
				what = "its stream decodes to " + std::to_string(decoded.out.size()) + " bytes, not " +
				       std::to_string(4 * frames_encoded(input.bytes));
		}
		if (!what.empty() && failures++ < 20)
			ADD_FAILURE() << "pcmpress on \"" << input.name << "\": " << what;
	}
	vt::remove_tree(workdir);
	EXPECT_EQ(failures, 0);
	// Both kinds must be in the sweep: the Ogg streams and the bytes to encode.
	EXPECT_GT(refused, 0);
	EXPECT_GT(inputs.size() - refused, (size_t)refused);
	tally.print(inputs.size());
	std::cout << "[ sweep    ] " << refused << " of them start with OggS and are refused\n";
}

// ---------------------------------------------------------------------------
// A fixed sample under valgrind: the codec libraries are not instrumented in
// the sanitized build, but memcheck sees their accesses too.

TEST(DamageSweepValgrind, SampleRunsCleanUnderMemcheck)
{
	if (sanitized)
		GTEST_SKIP() << "valgrind does not run sanitized programs";
	signal(SIGPIPE, SIG_IGN);
	// Each entry names a fixture and words of a derivation; the first input
	// whose name holds them is taken.
	const std::vector<std::pair<const char *, std::vector<std::string>>> sample = {
	    {"stereo", {"codebook tree overfull"}},
	    {"chain", {"link 2 codebook tree overfull"}},
	    {"mono", {"comment count 0x7fffffff"}},
	    {"six", {"channels 255"}},
	    {"stereo", {"cut in body of", "first audio"}},
	    {"chain", {"drop page 5"}},
	    {"mono", {"garbage 5000 before"}},
	    {"mono", {"first audio page byte 5 ", "checksum fixed"}},
	    {"six", {"then another stream from mid page"}},
	};
	std::map<std::string, std::vector<Damaged>> derived;
	for (const Fixture &fixture : fixtures())
		derived[fixture.name] = inputs_for(fixture, SIZE_MAX);

	std::string workdir = vt::make_temp_dir();
	Tally tally;
	for (const auto &picked : sample) {
		// Plain names, not a structured binding: C++17 lets no lambda
		// capture one.
		const char *fixture = picked.first;
		const std::vector<std::string> &words = picked.second;
		const std::vector<Damaged> &all = derived.at(fixture);
		auto found = std::find_if(all.begin(), all.end(), [&](const Damaged &d) {
			return std::all_of(words.begin(), words.end(),
			                   [&](const std::string &w) { return d.name.find(w) != std::string::npos; });
		});
		ASSERT_NE(found, all.end()) << fixture << ": " << words[0];
		for (const ToolRun &run : toolruns) {
			// Reading from a pipe changes little but easytap's path.
			if (run.feed == vt::Feed::Pipe && std::string(run.tool) != "easytap")
				continue;
			vt::RunOptions options = sweep_options(run.feed, workdir);
			options.memory_limit_bytes = 0;
			options.timeout_seconds = 600;
			options.wrapper = {"valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
			                   "--errors-for-leak-kinds=definite"};
			vt::RunResult result = vt::run_tool(run.tool, found->bytes, options);
			tally.note(run.label, found->name, result);
			EXPECT_EQ(problem(run.tool, result), "") << run.label << " on \"" << found->name << "\"\n"
			                                         << result.err.substr(0, 3000);
		}
	}
	vt::remove_tree(workdir);
	tally.print(sample.size());
}

} // namespace
