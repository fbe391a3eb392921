// SPDX-License-Identifier: ISC
// Replays the fuzz regression corpus, tests/corpus/<fault>/<file>, against
// all five programs, each input from a regular file and from a pipe. Every
// run must end by itself within a fixed bound, with status 0 or 1 and no
// signal, and without a sanitizer report.
//
// Groups named lib-* hold inputs that drive the codec libraries themselves
// into a fault (see fuzz/README.md). A sanitizer sees some of those through
// its interceptors (memmove, malloc) before the tools' guards can act; in a
// sanitized build such a report is accepted for those groups only, and only
// when its faulting frames lie inside libogg or libvorbis*.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "helpers.h"
#include "run.h"

namespace {

using vt::sanitized;

const std::string corpus_dir = std::string(VT_TEST_DIR) + "/corpus";

const char *const tools[] = {"pcmtap", "easytap", "linkscan", "jumpcheck", "pcmpress"};

std::vector<std::string> entries(const std::string &dir, bool want_dirs)
{
	std::vector<std::string> names;
	DIR *listing = opendir(dir.c_str());
	if (!listing)
		return names;
	while (struct dirent *entry = readdir(listing)) {
		std::string name = entry->d_name;
		if (name[0] == '.')
			continue;
		struct stat info;
		if (stat((dir + "/" + name).c_str(), &info) != 0)
			continue;
		if (S_ISDIR(info.st_mode) == want_dirs)
			names.push_back(name);
	}
	closedir(listing);
	std::sort(names.begin(), names.end());
	return names;
}

// Every corpus file as "<fault>/<file>".
std::vector<std::string> corpus_files()
{
	std::vector<std::string> files;
	for (const std::string &group : entries(corpus_dir, true))
		for (const std::string &file : entries(corpus_dir + "/" + group, false))
			files.push_back(group + "/" + file);
	return files;
}

std::string group_of(const std::string &file)
{
	return file.substr(0, file.find('/'));
}

// True when the first frames of the sanitizer report lie in the codec
// libraries: frame #0 is the faulting call (or the interceptor, or malloc
// for a leak), frame #1 its caller.
bool report_inside_codec_libraries(const std::string &err)
{
	size_t report = err.find("ERROR: ");
	if (report == std::string::npos)
		return false;
	for (const char *frame : {"    #0 ", "    #1 "}) {
		size_t at = err.find(frame, report);
		if (at == std::string::npos)
			return false;
		std::string line = err.substr(at, err.find('\n', at) - at);
		if (line.find("/libogg.so") != std::string::npos ||
		    line.find("/libvorbis") != std::string::npos)
			return true;
	}
	return false;
}

// "<fault>/<file>.ogg" as a test name: the extension says nothing.
std::string test_name(const testing::TestParamInfo<std::string> &info)
{
	std::string name = info.param.substr(0, info.param.rfind('.'));
	for (char &c : name)
		if (!isalnum((unsigned char)c))
			c = '_';
	return name;
}

#ifdef __x86_64__
const bool on_x86_64 = true;
#else
const bool on_x86_64 = false;
#endif

class Replay : public testing::TestWithParam<std::string> {};

TEST_P(Replay, EveryToolEndsInOrder)
{
	const std::string file = GetParam();
	const std::string input = vt::read_file(corpus_dir + "/" + file);
	const bool library_fault = group_of(file).compare(0, 4, "lib-") == 0;
	const std::string workdir = vt::make_temp_dir();

	for (const char *tool : tools) {
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			SCOPED_TRACE(std::string(tool) + " from a " + vt::feed_name(feed));
			vt::RunOptions options;
			options.feed = feed;
			options.workdir = workdir; // jumpcheck's dump files land here
			// jumpcheck gives up on a library call after 10 s; the bound
			// leaves room for that and for the sanitizers' slowdown.
			options.timeout_seconds = sanitized ? 120 : 60;
			// The codec libraries' own leaks (a 5.1 set-up of libvorbisenc) are
			// theirs, not the tools'.
			options.environment = vt::with_library_leaks_suppressed(vt::sanitizer_exit_status({}));
			vt::RunResult result = vt::run_tool(tool, input, options);

			EXPECT_FALSE(result.timed_out);
			// libogg's memmove with a negative length copies over the
			// process's memory until it faults. On x86-64 the fault comes
			// first and jumpcheck reports it; elsewhere (arm64 under qemu)
			// the copy has overwritten what the tool's handler needs by
			// then, and the process dies of the second fault.
			if (!on_x86_64 && group_of(file) == "lib-ogg-pagein-negative-memmove" &&
			    result.signal == SIGSEGV)
				continue;
			EXPECT_EQ(result.signal, 0);
			bool reported = vt::sanitizer_report(result.err);
			if (reported && library_fault && report_inside_codec_libraries(result.err))
				continue;
			EXPECT_FALSE(reported) << result.err.substr(0, 3000);
			EXPECT_TRUE(result.status == 0 || result.status == 1) << "status " << result.status;
		}
	}
	vt::remove_tree(workdir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, testing::ValuesIn(corpus_files()), test_name);

TEST(Corpus, EveryFaultGroupHoldsFiles)
{
	std::vector<std::string> groups = entries(corpus_dir, true);
	EXPECT_FALSE(groups.empty());
	for (const std::string &group : groups)
		EXPECT_FALSE(entries(corpus_dir + "/" + group, false).empty()) << group;
}

// The three header packets of each logical stream of the input, in order of
// the streams' first pages.
std::vector<std::vector<std::string>> header_packets(const std::string &input)
{
	std::vector<std::vector<std::string>> links;
	std::vector<ogg_stream_state> streams;
	ogg_sync_state oy;
	ogg_page og;
	ogg_packet op;
	ogg_sync_init(&oy);
	char *buffer = ogg_sync_buffer(&oy, (long)input.size());
	memcpy(buffer, input.data(), input.size());
	ogg_sync_wrote(&oy, (long)input.size());
	while (ogg_sync_pageout(&oy, &og) == 1) {
		if (ogg_page_bos(&og)) {
			streams.emplace_back();
			ogg_stream_init(&streams.back(), ogg_page_serialno(&og));
			links.emplace_back();
		}
		for (size_t i = 0; i < streams.size(); i++) {
			if (ogg_stream_pagein(&streams[i], &og) != 0)
				continue;
			while (ogg_stream_packetout(&streams[i], &op) == 1)
				if (links[i].size() < 3)
					links[i].emplace_back((const char *)op.packet, (size_t)op.bytes);
		}
	}
	for (ogg_stream_state &stream : streams)
		ogg_stream_clear(&stream);
	ogg_sync_clear(&oy);
	return links;
}

// The known library fault these files reproduce: libvorbis takes in all
// three headers of one link, then vorbis_synthesis_init refuses that link.
TEST(Corpus, SetupRefusedStreamsHaveAHeaderSetThatCannotBeSetUp)
{
	std::vector<std::string> files = entries(corpus_dir + "/lib-setup-init-refused", false);
	ASSERT_FALSE(files.empty());
	for (const std::string &file : files) {
		SCOPED_TRACE(file);
		int refused_links = 0;
		for (const std::vector<std::string> &headers :
		     header_packets(vt::read_file(corpus_dir + "/lib-setup-init-refused/" + file))) {
			ASSERT_EQ(headers.size(), 3u);
			vorbis_info vi;
			vorbis_comment vc;
			vorbis_info_init(&vi);
			vorbis_comment_init(&vc);
			for (size_t i = 0; i < headers.size(); i++) {
				ogg_packet op = {};
				op.packet = (unsigned char *)headers[i].data();
				op.bytes = (long)headers[i].size();
				op.b_o_s = i == 0;
				op.packetno = (ogg_int64_t)i;
				EXPECT_EQ(vorbis_synthesis_headerin(&vi, &vc, &op), 0) << "header " << i;
			}
			vorbis_dsp_state vd;
			if (vorbis_synthesis_init(&vd, &vi) != 0)
				refused_links++;
			vorbis_dsp_clear(&vd);
			vorbis_comment_clear(&vc);
			vorbis_info_clear(&vi);
		}
		EXPECT_EQ(refused_links, 1);
	}
}

// Decoding such a link is impossible, so both decoders end with status 1
// from a file and from a pipe, whatever they wrote before. Only easytap on a
// pipe meets a later such link inside libvorbisfile, whose decoding then
// divides by zero: where that does not trap (arm64), the link decodes to
// whatever the empty codebooks give and easytap ends normally.
TEST(Corpus, DecodersRefuseSetupRefusedStreams)
{
	for (const std::string &file : entries(corpus_dir + "/lib-setup-init-refused", false)) {
		std::string input = vt::read_file(corpus_dir + "/lib-setup-init-refused/" + file);
		for (const char *tool : {"pcmtap", "easytap"}) {
			for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
				SCOPED_TRACE(file + " " + tool + " " + vt::feed_name(feed));
				vt::RunOptions options;
				options.feed = feed;
				vt::RunResult result = vt::run_tool(tool, input, options);
				bool decodes_on = file == "setup_refused_second_link.ogg" &&
				                  std::string(tool) == "easytap" && feed == vt::Feed::Pipe &&
				                  !vt::integer_division_traps();
				EXPECT_EQ(result.signal, 0);
				EXPECT_EQ(result.status, decodes_on ? 0 : 1);
			}
		}
	}
}

} // namespace
