// SPDX-License-Identifier: ISC
// The command lines of the two tools that write text, linkscan and
// jumpcheck: help and version, every usage error's exact two lines, the
// input file named in place of standard input, options and the file in any
// order, "--", and jumpcheck's seek count, whose transcript is checked seek
// by seek against the C library's unseeded random sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include "fixtures.h"
#include "helpers.h"
#include "run.h"

namespace {

// The project's version as the top CMakeLists.txt sets it in project().
std::string project_version()
{
	std::string lists = vt::read_file(std::string(VT_SOURCE_DIR) + "/CMakeLists.txt");
	size_t project = lists.find("\nproject(");
	size_t version = lists.find(" VERSION ", project);
	EXPECT_NE(project, std::string::npos);
	EXPECT_NE(version, std::string::npos);
	if (project == std::string::npos || version == std::string::npos)
		return "";
	version += 9;
	return lists.substr(version, lists.find_first_of(" )", version) - version);
}

// A scratch folder holding the files a case names, removed at its end.
struct Scratch {
	std::string dir = vt::make_temp_dir();
	~Scratch() { vt::remove_tree(dir); }
	std::string put(const std::string &name, const std::string &bytes) const
	{
		vt::write_file(dir + "/" + name, bytes);
		return dir + "/" + name;
	}
};

// Runs `tool` with `args` in `workdir`, or in a scratch folder of its own
// (jumpcheck writes dump files where it runs), standard input `input` fed
// as `feed`.
vt::RunResult run(const std::string &tool, const std::vector<std::string> &args, const std::string &input = "",
                  vt::Feed feed = vt::Feed::File, const std::string &workdir = "")
{
	Scratch own;
	vt::RunOptions options;
	options.args = args;
	options.feed = feed;
	options.workdir = workdir.empty() ? own.dir : workdir;
	options.timeout_seconds = 120;
	// jumpcheck's decoded copy is never freed, by design.
	options.environment = vt::with_sanitizer_options({}, "ASAN_OPTIONS", "detect_leaks=0");
	return vt::run_tool(tool, input, options);
}

// A second of stereo noise: several audio pages, so that every seek mode
// has somewhere to go.
const std::string &song()
{
	static const std::string bytes = vt::encode_link(vt::noise_link(2, 44100, 44100, 0x50e6));
	return bytes;
}

// Two links: from a file linkscan reports both, from a pipe the first.
const std::string &chain()
{
	static const std::string bytes =
	    vt::encode_chain({vt::noise_link(2, 44100, 44100, 0x100), vt::noise_link(1, 22050, 22050, 0x200)});
	return bytes;
}

// ---------------------------------------------------------------------------
// Help and version

const char kLinkscanHelp[] = "Usage: linkscan [OPTION]... [FILE]\n"
                             "  -h, --help     show this help and exit\n"
                             "      --version  show the version and exit\n";
const char kJumpcheckHelp[] = "Usage: jumpcheck [OPTION]... [FILE]\n"
                              "  -n, --seeks=COUNT  seeks per phase (default 1000)\n"
                              "  -h, --help         show this help and exit\n"
                              "      --version      show the version and exit\n";

std::string help_of(const std::string &tool)
{
	return tool == "linkscan" ? kLinkscanHelp : kJumpcheckHelp;
}

class HelpAndVersion : public ::testing::TestWithParam<std::string> {};

// Standard input holds a stream the tool would report on: output that is
// the help alone shows that nothing was read. A file named beside the
// option is not opened either.
TEST_P(HelpAndVersion, HelpIsTheUsageOnStandardOutput)
{
	const std::string tool = GetParam();
	const std::vector<std::vector<std::string>> spellings = {
	    {"--help"}, {"-h"}, {"--he"}, {"missing.ogg", "-h"}, {"--help", "--version"}, {"-h", "--", "-h"}};
	for (const auto &args : spellings) {
		vt::RunResult result = run(tool, args, song());
		EXPECT_EQ(result.status, 0) << args[0];
		EXPECT_EQ(result.out, help_of(tool)) << args[0];
		EXPECT_EQ(result.err, "") << args[0];
	}
}

TEST_P(HelpAndVersion, VersionNamesTheToolAndLibvorbis)
{
	const std::string tool = GetParam();
	const std::string expected = tool + " " + project_version() + "\nlibvorbis: " + vorbis_version_string() + "\n";
	ASSERT_NE(project_version(), "");
	for (const auto &args : std::vector<std::vector<std::string>>{{"--version"}, {"--vers"}, {"missing.ogg", "--version"}}) {
		vt::RunResult result = run(tool, args, song());
		EXPECT_EQ(result.status, 0) << args[0];
		EXPECT_EQ(result.out, expected) << args[0];
		EXPECT_EQ(result.err, "") << args[0];
	}
}

// No variable of the environment steers the command line: with
// POSIXLY_CORRECT set, glibc's getopt would otherwise stop at the file and
// take the option after it for a second file.
TEST_P(HelpAndVersion, OptionAfterTheFileEvenWithPosixlyCorrect)
{
	vt::RunOptions options;
	options.args = {"song.ogg", "--help"};
	options.environment = {"POSIXLY_CORRECT=1"};
	vt::RunResult result = vt::run_tool(GetParam(), song(), options);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, help_of(GetParam()));
	EXPECT_EQ(result.err, "");
}

// The texts are the product of these runs: one that standard output does
// not take is no success.
TEST_P(HelpAndVersion, TextThatCannotBeWrittenFails)
{
	for (const char *option : {"--help", "--version"}) {
		vt::RunOptions options;
		options.args = {option};
		options.stdout_to_dev_full = true;
		vt::RunResult result = vt::run_tool(GetParam(), song(), options);
		EXPECT_EQ(result.status, 1) << option;
		EXPECT_EQ(result.err, "") << option;
	}
}

INSTANTIATE_TEST_SUITE_P(Options, HelpAndVersion, ::testing::Values("linkscan", "jumpcheck"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// ---------------------------------------------------------------------------
// Usage errors

struct UsageCase {
	const char *label;
	const char *tool; // nullptr: both tools
	std::vector<std::string> args;
	std::string problem;
};

const UsageCase kUsageCases[] = {
    {"UnknownLong", nullptr, {"--foo"}, "Unknown option '--foo'."},
    {"UnknownLongWithValue", nullptr, {"--foo=bar"}, "Unknown option '--foo'."},
    {"UnknownShort", nullptr, {"-x"}, "Unknown option '-x'."},
    {"UnknownShortInAGroup", nullptr, {"-hx"}, "Unknown option '-x'."},
    {"LongWithOneDash", nullptr, {"-help"}, "Unknown option '-e'."},
    {"UnknownAfterHelp", nullptr, {"--help", "--foo"}, "Unknown option '--foo'."},
    {"UnknownAfterFile", nullptr, {"song.ogg", "-q"}, "Unknown option '-q'."},
    {"HelpWithValue", nullptr, {"--help=x"}, "Option '--help' takes no value."},
    {"HelpAbbreviatedWithValue", nullptr, {"--he=1"}, "Option '--he' takes no value."},
    {"VersionWithValue", nullptr, {"--version=2"}, "Option '--version' takes no value."},
    {"VersionWithEmptyValue", nullptr, {"--version="}, "Option '--version' takes no value."},
    {"TwoFiles", nullptr, {"a.ogg", "b.ogg"}, "Only one input file can be given."},
    {"TwoFilesAroundOptionEnd", nullptr, {"a.ogg", "--", "b.ogg"}, "Only one input file can be given."},
    {"TwoFilesAfterOptionEnd", nullptr, {"--", "a.ogg", "b.ogg"}, "Only one input file can be given."},
    {"StandardInputTwice", nullptr, {"-", "-"}, "Only one input file can be given."},
    {"StandardInputAndFile", nullptr, {"-", "a.ogg"}, "Only one input file can be given."},
    {"CountOfTheOtherTool", "linkscan", {"-n", "5"}, "Unknown option '-n'."},
    {"SeeksOfTheOtherTool", "linkscan", {"--seeks=5"}, "Unknown option '--seeks'."},
    {"CountAtTheEnd", "jumpcheck", {"-n"}, "Option '-n' needs a value."},
    {"CountAtTheEndOfAGroup", "jumpcheck", {"-hn"}, "Option '-n' needs a value."},
    {"CountAfterFile", "jumpcheck", {"song.ogg", "-n"}, "Option '-n' needs a value."},
    {"SeeksAtTheEnd", "jumpcheck", {"--seeks"}, "Option '--seeks' needs a value."},
    {"SeeksAbbreviatedAtTheEnd", "jumpcheck", {"--se"}, "Option '--se' needs a value."},
    {"SeeksThenFileThenUnknown", "jumpcheck", {"--seeks=3", "song.ogg", "--foo"}, "Unknown option '--foo'."},
};

struct UsageRun {
	std::string tool;
	UsageCase usage;
};

std::vector<UsageRun> usage_runs()
{
	std::vector<UsageRun> runs;
	for (const UsageCase &usage : kUsageCases)
		for (const char *tool : {"linkscan", "jumpcheck"})
			if (usage.tool == nullptr || usage.tool == std::string(tool))
				runs.push_back({tool, usage});
	return runs;
}

class UsageError : public ::testing::TestWithParam<UsageRun> {};

// Standard input holds a stream, and the files named are in the working
// folder: a report, a transcript or an open would show in the output.
TEST_P(UsageError, TwoLinesOnStandardErrorAndNothingRead)
{
	const UsageRun &param = GetParam();
	Scratch scratch;
	for (const char *name : {"song.ogg", "a.ogg", "b.ogg"})
		scratch.put(name, song());
	vt::RunResult result = run(param.tool, param.usage.args, song(), vt::Feed::File, scratch.dir);
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.out, "");
	EXPECT_EQ(result.err, param.usage.problem + "\nTry '" + param.tool + " --help'.\n");
}

INSTANTIATE_TEST_SUITE_P(Options, UsageError, ::testing::ValuesIn(usage_runs()),
                         [](const ::testing::TestParamInfo<UsageRun> &info) {
	                         return info.param.tool + "_" + info.param.usage.label;
                         });

// ---------------------------------------------------------------------------
// The count of jumpcheck's seeks

struct CountCase {
	const char *label;
	std::string count;
};

const CountCase kMalformedCounts[] = {
    {"Empty", ""},
    {"Letters", "abc"},
    {"Zero", "0"},
    {"Zeros", "000"},
    {"Negative", "-5"},
    {"Plus", "+5"},
    {"LeadingBlank", " 5"},
    {"TrailingBlank", "5 "},
    {"TrailingJunk", "5x"},
    {"LeadingJunk", "x5"},
    {"Decimal", "1.5"},
    {"Exponent", "1e3"},
    {"Hexadecimal", "0x10"},
    {"OneTooMany", "10000001"},
    {"BeyondInt", "4294967297"},
    {"BeyondLong", "99999999999999999999"},
};

class MalformedCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(MalformedCount, IsAUsageError)
{
	const std::string count = GetParam().count;
	const std::string expected =
	    "Invalid seek count '" + count + "': give a whole number from 1 to 10000000.\nTry 'jumpcheck --help'.\n";
	for (const auto &args : std::vector<std::vector<std::string>>{
	         {"-n", count}, {"--seeks=" + count}, {"--seeks", count}, {"-n" + count}, {"--se=" + count}}) {
		if (count.empty() && args.size() == 1 && args[0] == "-n")
			continue; // "-n" alone is the missing value
		vt::RunResult result = run("jumpcheck", args, song());
		EXPECT_EQ(result.status, 1) << args[0];
		EXPECT_EQ(result.out, "") << args[0];
		EXPECT_EQ(result.err, expected) << args[0];
	}
}

INSTANTIATE_TEST_SUITE_P(Jumpcheck, MalformedCount, ::testing::ValuesIn(kMalformedCounts),
                         [](const ::testing::TestParamInfo<CountCase> &info) { return info.param.label; });

// A count that passes goes on to the input: here one libvorbisfile refuses,
// so that even ten million seeks cost nothing.
TEST(JumpcheckOptions, CountsFromOneToTenMillionAreTaken)
{
	for (const char *count : {"1", "10000000", "0000007", "9999999"}) {
		vt::RunResult result = run("jumpcheck", {"-n", count}, "not an Ogg stream");
		EXPECT_EQ(result.status, 1) << count;
		EXPECT_EQ(result.out, "") << count;
		EXPECT_EQ(result.err, "Could not open input as an OggVorbis file.\n\n") << count;
	}
}

// What jumpcheck writes from the end of loading on, for `seeks` seeks a
// phase over `bytes`: every phase draws its targets from the unseeded
// random sequence, after the phases before it.
std::string seek_phases(const std::string &bytes, int seeks)
{
	OggVorbis_File vf;
	FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
	if (!file || ov_open_callbacks(file, &vf, nullptr, -1, OV_CALLBACKS_NOCLOSE) < 0) {
		ADD_FAILURE() << "libvorbisfile cannot open the fixture";
		if (file)
			fclose(file);
		return "";
	}
	const long end = (long)vf.end;
	const long frames = (long)ov_pcm_total(&vf, -1);
	const double duration = ov_time_total(&vf, -1);
	ov_clear(&vf);
	fclose(file);

	srand(1); // what an unseeded generator starts from
	std::string text = vt::format("\rtesting raw seeking to random places in %ld bytes....\n", end);
	for (int k = 0; k < seeks; k++)
		text += vt::format("\r\t%d [raw position %ld]...     ", k, (long)(int64_t)(rand() / 2147483647.0 * end));
	text += "\r";
	for (const char *mode : {"page", "exact"}) {
		text += vt::format("testing pcm %s seeking to random places in %ld samples....\n", mode, frames);
		for (int k = 0; k < seeks; k++)
			text += vt::format("\r\t%d [pcm position %ld]...     ", k,
			                   (long)(int64_t)(rand() / 2147483647.0 * (double)frames));
		text += "\r";
	}
	for (const char *mode : {"page", "exact"}) {
		text += vt::format("testing time %s seeking to random places in %f seconds....\n", mode, duration);
		for (int k = 0; k < seeks; k++)
			text += vt::format("\r\t%d [time position %f]...     ", k, rand() / 2147483647.0 * duration);
		text += "\r";
	}
	// The last phase's carriage return begins the line that clears it.
	return text + std::string(43, ' ') + "\nOK.\n\n";
}

// The transcript after its loading lines, which the count does not touch.
std::string after_loading(const std::string &transcript)
{
	size_t phases = transcript.find("\rtesting raw seeking");
	EXPECT_NE(phases, std::string::npos);
	EXPECT_TRUE(vt::starts_with(transcript, "\rloading.... ["));
	return phases == std::string::npos ? "" : transcript.substr(phases);
}

class SeekCount : public ::testing::TestWithParam<int> {};

TEST_P(SeekCount, SetsTheSeeksOfEveryPhase)
{
	const int seeks = GetParam();
	vt::RunResult result = run("jumpcheck", {"-n", std::to_string(seeks)}, song());
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, "");
	EXPECT_EQ(after_loading(result.err), seek_phases(song(), seeks));
	// The last seek of each phase is the count's, and none beyond it.
	EXPECT_NE(result.err.find(vt::format("\r\t%d [time position ", seeks - 1)), std::string::npos);
	EXPECT_EQ(result.err.find(vt::format("\r\t%d [", seeks)), std::string::npos);
}

// Counts whose seeks all pass on the song with libvorbisfile 1.3.7. Some
// counts (5, 15, 50, 100, ...) give a page seek by samples to within the
// first audio page right after a byte seek near the end, and the library
// decodes there other data than from the start: jumpcheck rightly fails.
INSTANTIATE_TEST_SUITE_P(Jumpcheck, SeekCount, ::testing::Values(1, 40),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param); });

// The count and the file in any order and spelling give the same run.
TEST(JumpcheckOptions, CountAndFileInAnyOrder)
{
	Scratch scratch;
	const std::string path = scratch.put("song.ogg", song());
	const std::string expected = seek_phases(song(), 7);
	const std::vector<std::vector<std::string>> spellings = {
	    {"-n", "7", path}, {path, "-n", "7"},     {"--seeks=7", path},    {"--seeks", "7", path},
	    {"-n7", path},     {"--se=7", path},      {"-n", "7", "--", path}, {path, "--seeks=7"},
	    {"-", "-n", "7"},  {"-n", "07", "-"}};
	for (const auto &args : spellings) {
		// The spellings with "-" read the song from standard input, the
		// others find an empty file there.
		bool from_stdin = args.back() == "-" || args.front() == "-";
		vt::RunResult result = run("jumpcheck", args, from_stdin ? song() : "", vt::Feed::File, scratch.dir);
		EXPECT_EQ(result.status, 0) << args[0] << " " << args[1];
		EXPECT_EQ(after_loading(result.err), expected) << args[0] << " " << args[1];
	}
}

// ---------------------------------------------------------------------------
// The file operand

// A full pass at the default count from the file named, standard input a
// pipe that holds nothing: the loading of the redirected file, then 1000
// seeks a phase. (One full pass: under emulation it takes a while.)
TEST(JumpcheckOptions, FileOperandPassesAsARedirectedFile)
{
	Scratch scratch;
	const std::string path = scratch.put("song.ogg", song());
	vt::RunResult redirected = run("jumpcheck", {"-n", "1"}, song(), vt::Feed::File, scratch.dir);
	ASSERT_EQ(redirected.status, 0);
	const std::string loading = redirected.err.substr(0, redirected.err.find("\rtesting raw seeking"));

	vt::RunResult named = run("jumpcheck", {path}, "", vt::Feed::Pipe, scratch.dir);
	EXPECT_EQ(named.status, 0);
	EXPECT_EQ(named.out, "");
	EXPECT_TRUE(vt::starts_with(named.err, loading)) << "the loading lines differ";
	EXPECT_TRUE(after_loading(named.err) == seek_phases(song(), 1000)) << "the seek phases differ";
}

// Standard input empty, or a pipe holding the song: the file named is read
// all the same, and seeked in.
TEST(JumpcheckOptions, FileOperandIsReadWhateverStandardInputIs)
{
	Scratch scratch;
	const std::string path = scratch.put("song.ogg", song());
	vt::RunResult redirected = run("jumpcheck", {"-n", "4"}, song());
	ASSERT_EQ(redirected.status, 0);
	for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
		vt::RunResult named = run("jumpcheck", {"-n", "4", path}, feed == vt::Feed::Pipe ? song() : "", feed);
		EXPECT_EQ(named.status, 0) << vt::feed_name(feed);
		EXPECT_EQ(named.err, redirected.err) << vt::feed_name(feed);
	}
}

TEST(JumpcheckOptions, DashIsStandardInput)
{
	vt::RunResult piped = run("jumpcheck", {"-"}, song(), vt::Feed::Pipe);
	EXPECT_EQ(piped.status, 0);
	EXPECT_EQ(piped.err, "Standard input was not seekable.\n");

	vt::RunResult redirected = run("jumpcheck", {"-n", "3", "-"}, song());
	EXPECT_EQ(redirected.status, 0);
	EXPECT_EQ(after_loading(redirected.err), seek_phases(song(), 3));
}

// "--" ends the options: a file called "-n" is read.
TEST(JumpcheckOptions, FileNamedLikeAnOptionAfterTheEndOfOptions)
{
	Scratch scratch;
	scratch.put("-n", song());
	vt::RunResult result = run("jumpcheck", {"-n", "3", "--", "-n"}, "", vt::Feed::File, scratch.dir);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(after_loading(result.err), seek_phases(song(), 3));
}

TEST(LinkscanOptions, FileOperandReportsAsARedirectedFile)
{
	Scratch scratch;
	const std::string path = scratch.put("chain.ogg", chain());
	vt::RunResult redirected = run("linkscan", {}, chain());
	ASSERT_EQ(redirected.status, 0);
	ASSERT_TRUE(vt::starts_with(redirected.out, "Input bitstream contained 2 logical bitstream section(s).\n"));

	const std::vector<std::vector<std::string>> spellings = {{path}, {"--", path}, {"-"}, {"--", "-"}};
	for (const auto &args : spellings) {
		bool from_stdin = args.back() == "-";
		for (vt::Feed feed : {vt::Feed::File, vt::Feed::Pipe}) {
			if (from_stdin && feed == vt::Feed::Pipe)
				continue; // the pipe's own report, below
			vt::RunResult result = run("linkscan", args, from_stdin ? chain() : "", feed);
			EXPECT_EQ(result.status, 0) << args.back() << " " << vt::feed_name(feed);
			EXPECT_EQ(result.out, redirected.out) << args.back() << " " << vt::feed_name(feed);
			EXPECT_EQ(result.err, "") << args.back() << " " << vt::feed_name(feed);
		}
	}
}

TEST(LinkscanOptions, DashReadsAPipeAsTheBareRunDoes)
{
	vt::RunResult bare = run("linkscan", {}, chain(), vt::Feed::Pipe);
	ASSERT_TRUE(vt::starts_with(bare.out, "Standard input was not seekable.\n"));
	vt::RunResult dash = run("linkscan", {"-"}, chain(), vt::Feed::Pipe);
	EXPECT_EQ(dash.status, bare.status);
	EXPECT_EQ(dash.out, bare.out);
	EXPECT_EQ(dash.err, "");
}

TEST(LinkscanOptions, FileNamedLikeAnOptionAfterTheEndOfOptions)
{
	Scratch scratch;
	scratch.put("-h", chain());
	vt::RunResult redirected = run("linkscan", {}, chain());
	vt::RunResult result = run("linkscan", {"--", "-h"}, "", vt::Feed::File, scratch.dir);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, redirected.out);
}

// A folder opens but cannot be read: as when it is redirected, libvorbisfile
// finds no stream, and linkscan says so on standard output.
TEST(LinkscanOptions, FolderOperandFailsAsARedirectedFolder)
{
	Scratch scratch;
	vt::RunResult redirected = run("linkscan", {}, "", vt::Feed::Directory);
	// Standard input holds a chain, which an operand left aside would show.
	vt::RunResult named = run("linkscan", {scratch.dir}, chain(), vt::Feed::File);
	EXPECT_EQ(named.status, 1);
	EXPECT_EQ(named.out, "Could not open input as an OggVorbis file.\n\n");
	EXPECT_EQ(named.out, redirected.out);
	EXPECT_EQ(named.err, "");
}

class MissingFile : public ::testing::TestWithParam<std::string> {};

// One line on standard error naming the file and the system's reason;
// standard output stays empty for both tools, linkscan's reports included.
TEST_P(MissingFile, IsNamedWithTheSystemsReason)
{
	Scratch scratch;
	for (const std::string &name : {scratch.dir + "/missing.ogg", std::string("missing one.ogg")}) {
		std::vector<std::string> args = {name};
		if (GetParam() == "jumpcheck")
			args = {"-n", "2", name};
		vt::RunResult result = run(GetParam(), args, song(), vt::Feed::File, scratch.dir);
		EXPECT_EQ(result.status, 1) << name;
		EXPECT_EQ(result.out, "") << name;
		EXPECT_EQ(result.err, "Cannot open '" + name + "': No such file or directory.\n") << name;
	}
}

INSTANTIATE_TEST_SUITE_P(Options, MissingFile, ::testing::Values("linkscan", "jumpcheck"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

} // namespace
