// SPDX-License-Identifier: ISC
// jumpcheck: the full pass, its exact transcript, the inputs it refuses, and
// every check made to fail once through the preloaded vorbisfile_fault
// library, with the exact message that each failure prints.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "fixtures.h"
#include "groups.h"
#include "helpers.h"
#include "run.h"

namespace {

// Equality of two long texts, reported as the first difference with a
// little context instead of both texts whole.
::testing::AssertionResult same_text(const std::string &actual, const std::string &expected)
{
	if (actual == expected)
		return ::testing::AssertionSuccess();
	size_t at = 0;
	while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
		at++;
	size_t from = at > 120 ? at - 120 : 0;
	auto show = [](std::string text) {
		std::string shown;
		for (char c : text)
			shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
		return shown;
	};
	return ::testing::AssertionFailure()
	       << "texts differ at byte " << at << " (lengths " << actual.size() << " and " << expected.size()
	       << ")\n  actual:   ..." << show(actual.substr(from, 240)) << "\n  expected: ..."
	       << show(expected.substr(from, 240));
}

const char *const kSeekCalls[5] = {"ov_raw_seek", "ov_pcm_seek_page", "ov_pcm_seek", "ov_time_seek_page",
                                   "ov_time_seek"};

// What jumpcheck prints for one input, worked out in this process with the
// same libvorbisfile calls and the C library's unseeded random sequence.
struct Model {
	int64_t byte_length = 0;      // the record's `end`
	int64_t declared_frames = 0;  // ov_pcm_total before loading
	int64_t framecount = 0;       // after loading
	double duration = 0;
	std::string refcopy;          // the decoded copy, 8-bit stereo
	std::vector<std::string> loading; // the loading lines, one per read
	double targets[5][1000];      // per phase and iteration
	std::string headers[5];
	std::string progress[5][1000];

	// Standard error up to and including the progress line of iteration k
	// of `phase`.
	std::string until(int phase, int k) const
	{
		std::string text;
		for (const std::string &line : loading)
			text += line;
		for (int p = 0; p <= phase; p++) {
			text += headers[p];
			int last = p == phase ? k : 999;
			for (int i = 0; i <= last; i++)
				text += progress[p][i];
			if (p < phase)
				text += "\r";
		}
		return text;
	}

	std::string full_pass() const
	{
		return until(4, 999) + "\r" + std::string(43, ' ') + "\nOK.\n\n";
	}
};

// Opens `bytes` in this process as a seekable file. Returns the FILE to
// close after ov_clear.
FILE *open_in_process(const std::string &bytes, OggVorbis_File &vf)
{
	FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
	if (!file || ov_open_callbacks(file, &vf, nullptr, -1, OV_CALLBACKS_NOCLOSE) < 0) {
		ADD_FAILURE() << "libvorbisfile cannot open the fixture";
		if (file)
			fclose(file);
		return nullptr;
	}
	return file;
}

// `extra_frames` is added to the length that ov_pcm_total declares, as the
// pcm_total fault does for the tool.
Model model_of(const std::string &bytes, int64_t extra_frames = 0)
{
	Model model;
	OggVorbis_File vf;
	FILE *file = open_in_process(bytes, vf);
	if (!file)
		return model;
	model.byte_length = vf.end;
	model.declared_frames = ov_pcm_total(&vf, -1) + extra_frames;
	model.framecount = model.declared_frames;
	model.duration = ov_time_total(&vf, -1);

	model.refcopy.assign((size_t)(2 * model.framecount), '\0');
	int64_t loaded = 0;
	int section;
	while (loaded < 2 * model.framecount) {
		int64_t missing = 2 * model.framecount - loaded;
		long n = ov_read(&vf, &model.refcopy[(size_t)loaded], (int)std::min<int64_t>(missing, INT_MAX - 1), 1,
		                 1, 1, &section);
		if (n < 0) {
			ADD_FAILURE() << "fixture does not decode cleanly";
			break;
		}
		if (n == 0)
			model.framecount = loaded / 2;
		else
			loaded += n;
		model.loading.push_back(vt::format("\rloading.... [%ld left]              ", (long)(2 * model.framecount - loaded)));
	}
	model.refcopy.resize((size_t)loaded);
	ov_clear(&vf);
	fclose(file);

	model.headers[0] = vt::format("\rtesting raw seeking to random places in %ld bytes....\n", (long)model.byte_length);
	model.headers[1] = vt::format("testing pcm page seeking to random places in %ld samples....\n", (long)model.framecount);
	model.headers[2] = vt::format("testing pcm exact seeking to random places in %ld samples....\n", (long)model.framecount);
	model.headers[3] = vt::format("testing time page seeking to random places in %f seconds....\n", model.duration);
	model.headers[4] = vt::format("testing time exact seeking to random places in %f seconds....\n", model.duration);

	// The tool never seeds the generator: its sequence is the one of seed 1.
	srand(1);
	for (int phase = 0; phase < 5; phase++) {
		for (int k = 0; k < 1000; k++) {
			double r = rand() / 2147483647.0;
			double target;
			if (phase == 0)
				target = (double)(int64_t)(r * (double)model.byte_length);
			else if (phase <= 2)
				target = (double)(int64_t)(r * (double)model.framecount);
			else
				target = r * model.duration;
			model.targets[phase][k] = target;
			if (phase == 0)
				model.progress[phase][k] = vt::format("\r\t%d [raw position %ld]...     ", k, (long)target);
			else if (phase <= 2)
				model.progress[phase][k] = vt::format("\r\t%d [pcm position %ld]...     ", k, (long)target);
			else
				model.progress[phase][k] = vt::format("\r\t%d [time position %f]...     ", k, target);
		}
	}
	return model;
}

// Runs jumpcheck in a fresh working directory, which the caller may inspect
// and must remove.
struct Run {
	vt::RunResult result;
	std::string workdir;
	~Run() { vt::remove_tree(workdir); }
};

// `directories` are made in the working directory first, and `full_devices`
// there name /dev/full: they open, but no write to them succeeds.
std::unique_ptr<Run> run_jumpcheck(const std::string &input, vt::RunOptions options = {},
                                   const std::vector<std::string> &directories = {},
                                   const std::vector<std::string> &full_devices = {})
{
	auto run = std::make_unique<Run>();
	// The decoded copy is held until the process ends and never freed, by
	// design; a sanitizer build must not count it as a leak.
	options.environment = vt::with_sanitizer_options(options.environment, "ASAN_OPTIONS", "detect_leaks=0");
	run->workdir = vt::make_temp_dir();
	for (const std::string &name : directories)
		mkdir((run->workdir + "/" + name).c_str(), 0755);
	for (const std::string &name : full_devices)
		EXPECT_EQ(symlink("/dev/full", (run->workdir + "/" + name).c_str()), 0);
	options.workdir = run->workdir;
	options.timeout_seconds = 60;
	run->result = vt::run_tool("jumpcheck", input, options);
	return run;
}

std::vector<std::string> files_in(const std::string &dir)
{
	std::vector<std::string> names;
	std::unique_ptr<FILE, int (*)(FILE *)> listing(popen(("ls -A " + dir).c_str(), "r"), pclose);
	char line[256];
	while (listing && fgets(line, sizeof line, listing.get())) {
		std::string name = line;
		name.erase(name.find_last_not_of('\n') + 1);
		names.push_back(name);
	}
	return names;
}

// A dump file's lines as numbers.
std::vector<int> dump_values(const std::string &path)
{
	std::vector<int> values;
	std::istringstream lines(vt::read_file(path));
	std::string line;
	while (std::getline(lines, line))
		values.push_back(std::stoi(line));
	return values;
}

vt::LinkPlan stereo(long rate, double seconds, uint32_t serial)
{
	return vt::noise_link(2, rate, (long)(rate * seconds), serial);
}

// The small stereo file that most cases use, and its model.
const int64_t kStereoFrames = 44100;

const std::string &stereo_file()
{
	static const std::string bytes = vt::encode_link(stereo(44100, 1.0, 0x5eed));
	return bytes;
}

const Model &stereo_model()
{
	static const Model model = model_of(stereo_file());
	return model;
}

TEST(Jumpcheck, FullPassPrintsTheWholeTranscriptAndOk)
{
	const Model &model = stereo_model();
	ASSERT_EQ(model.framecount, kStereoFrames);  // the frames the fixture encoded
	auto run = run_jumpcheck(stereo_file());
	EXPECT_EQ(run->result.status, 0);
	EXPECT_EQ(run->result.out, "");
	EXPECT_TRUE(same_text(run->result.err, model.full_pass()));
	EXPECT_EQ(files_in(run->workdir), std::vector<std::string>{});

	// The figures in the headers are the file's own.
	EXPECT_NE(run->result.err.find(vt::format("in %ld bytes....\n", (long)stereo_file().size())), std::string::npos);
	EXPECT_NE(run->result.err.find("pcm page seeking to random places in 44100 samples....\n"), std::string::npos);
	EXPECT_NE(run->result.err.find("time exact seeking to random places in 1.000000 seconds....\n"),
	          std::string::npos);
	size_t progress_lines = 0;
	for (size_t at = 0; (at = run->result.err.find("]...     ", at)) != std::string::npos; at++)
		progress_lines++;
	EXPECT_EQ(progress_lines, 5000u);
}

TEST(Jumpcheck, TwoRunsDrawTheSameTargets)
{
	auto first = run_jumpcheck(stereo_file());
	auto second = run_jumpcheck(stereo_file());
	EXPECT_EQ(first->result.status, 0);
	EXPECT_EQ(second->result.status, 0);
	EXPECT_TRUE(same_text(second->result.err, first->result.err));
}

TEST(Jumpcheck, AllStereoChainOfTwoRatesPasses)
{
	std::string chain = vt::encode_chain({stereo(44100, 1.0, 0x100), stereo(22050, 1.0, 0x200)});
	Model model = model_of(chain);
	ASSERT_EQ(model.framecount, 44100 + 22050);
	ASSERT_DOUBLE_EQ(model.duration, 2.0);
	auto run = run_jumpcheck(chain);
	EXPECT_EQ(run->result.status, 0);
	EXPECT_EQ(run->result.out, "");
	EXPECT_TRUE(same_text(run->result.err, model.full_pass()));
	EXPECT_EQ(files_in(run->workdir), std::vector<std::string>{});
}

TEST(Jumpcheck, PipeInputIsNotSeekable)
{
	vt::RunOptions pipe;
	pipe.feed = vt::Feed::Pipe;
	auto run = run_jumpcheck(stereo_file(), pipe);
	EXPECT_EQ(run->result.status, 0);
	EXPECT_EQ(run->result.err, "Standard input was not seekable.\n");
	EXPECT_EQ(run->result.out, "");
	EXPECT_EQ(files_in(run->workdir), std::vector<std::string>{});
}

// Any channel count but two, in any link, is refused before anything is
// loaded or compared: no dump file is written.
TEST(Jumpcheck, ALinkThatIsNotStereoIsRefusedBeforeLoading)
{
	auto with_channels = [](int channels, uint32_t serial) {
		vt::LinkPlan link = stereo(44100, 0.5, serial);
		link.channels = channels;
		return link;
	};
	const std::vector<std::pair<const char *, std::vector<vt::LinkPlan>>> inputs = {
	    {"mono", {with_channels(1, 0x300)}},
	    {"mono then stereo", {with_channels(1, 0x300), stereo(44100, 0.5, 0x301)}},
	    {"stereo then mono", {stereo(44100, 0.5, 0x302), with_channels(1, 0x300)}},
	    {"stereo, stereo, mono", {stereo(22050, 0.5, 0x303), stereo(44100, 0.5, 0x304), with_channels(1, 0x300)}},
	    {"three channels", {with_channels(3, 0x305)}},
	    {"six channels", {with_channels(6, 0x306)}},
	    {"stereo then six channels", {stereo(44100, 0.5, 0x307), with_channels(6, 0x308)}},
	};
	for (const auto &input : inputs) {
		SCOPED_TRACE(input.first);
		auto run = run_jumpcheck(vt::encode_chain(input.second));
		EXPECT_EQ(run->result.status, 1);
		EXPECT_EQ(run->result.err, "Sorry; right now jumpcheck can only use Vorbis files\n"
		                           "that are entirely stereo.\n\n");
		EXPECT_EQ(run->result.out, "");
		EXPECT_EQ(files_in(run->workdir), std::vector<std::string>{});
	}
}

// A declared length beyond what the stream decodes to: loading ends early
// and the sample phases use the frames that were loaded.
TEST(Jumpcheck, EarlyEndWhileLoadingLowersTheFrameCount)
{
	Model model = model_of(stereo_file(), 5000);
	ASSERT_EQ(model.declared_frames, kStereoFrames + 5000);
	ASSERT_EQ(model.framecount, kStereoFrames);
	ASSERT_FALSE(model.loading.empty());
	EXPECT_EQ(model.loading.back(), "\rloading.... [0 left]              ");

	vt::RunOptions options;
	options.environment = vt::with_vorbisfile_fault({"VT_FAULT=pcm_total", "VT_FAULT_DELTA=5000"});
	auto run = run_jumpcheck(stereo_file(), options);
	EXPECT_EQ(run->result.status, 0);
	EXPECT_TRUE(same_text(run->result.err, model.full_pass()));
	EXPECT_NE(run->result.err.find("testing pcm exact seeking to random places in 44100 samples....\n"),
	          std::string::npos);
}

// jumpcheck run on the stereo file with its last granule position set to
// the given frame count, with an allocator that may return null under ASan.
std::string run_with_declared_length(int64_t frames, int *status)
{
	std::string bytes = stereo_file();
	std::vector<vt::Page> pages = vt::parse_pages(bytes);
	vt::set_page_granule(bytes, pages.back(), frames);
	vt::RunOptions options;
	options.environment = vt::with_sanitizer_options({}, "ASAN_OPTIONS", "allocator_may_return_null=1");
	auto run = run_jumpcheck(bytes, options);
	*status = run->result.status;
	// A sanitizer build says first that it returned null.
	std::string err = run->result.err;
	if (err.rfind("==", 0) == 0 && err.find("==WARNING: AddressSanitizer failed to allocate 0x") != std::string::npos)
		err.erase(0, err.find('\n') + 1);
	return err;
}

// A declared length whose copy fits in size_t but cannot be allocated: 2^49
// bytes on a 64-bit machine, the whole address space on a 32-bit one. The
// allocation fails before anything is loaded.
TEST(Jumpcheck, CopyThatCannotBeAllocated)
{
	int64_t frames = sizeof(size_t) >= 8 ? int64_t(1) << 48 : int64_t(SIZE_MAX / 2);
	int status = -1;
	EXPECT_EQ(run_with_declared_length(frames, &status), "Out of memory for the decoded copy of the input.\n");
	EXPECT_EQ(status, 1);
}

// A declared length whose copy does not even fit in size_t: reachable only
// where size_t is 32 bits wide (a 64-bit one holds twice any int64 count).
TEST(Jumpcheck, CopyLargerThanTheAddressSpace)
{
	if (sizeof(size_t) >= 8)
		GTEST_SKIP() << "a 64-bit size_t holds the copy of any frame count";
	int status = -1;
	EXPECT_EQ(run_with_declared_length(int64_t(1) << 40, &status), "Input is too long to be held in memory.\n");
	EXPECT_EQ(status, 1);
}

// One library result made wrong at one chosen iteration of one phase: the
// fault arms at the (k+1)-th call of that phase's seek.
struct FaultCase {
	const char *name;
	int phase;
	int k;
	std::vector<std::string> settings;
	// The message that follows the progress line, from the drawn target;
	// none when the fault is harmless: then the run is stopped by a failing
	// seek two iterations later, which shows that iteration k passed.
	std::function<std::string(const Model &, double target)> message;
};

std::string seek_failed(const Model &, double) { return "seek failed: -138\n"; }

std::string mismatch(const Model &, double) { return "data position after seek doesn't match pcm position\n"; }

const std::vector<FaultCase> &fault_cases()
{
	static const std::vector<FaultCase> cases = {
	    {"raw seek fails", 0, 3, {"VT_FAULT=seek_fail", "VT_FAULT_VALUE=-138"}, seek_failed},
	    {"pcm page seek fails", 1, 500, {"VT_FAULT=seek_fail", "VT_FAULT_VALUE=-138"}, seek_failed},
	    {"pcm exact seek fails", 2, 999, {"VT_FAULT=seek_fail", "VT_FAULT_VALUE=-138"}, seek_failed},
	    {"time page seek fails", 3, 0, {"VT_FAULT=seek_fail", "VT_FAULT_VALUE=-138"}, seek_failed},
	    {"time exact seek fails", 4, 250, {"VT_FAULT=seek_fail", "VT_FAULT_VALUE=-138"}, seek_failed},

	    // A fault inside the library is reported with where the run stood.
	    {"arithmetic fault in a pcm exact seek", 2, 5, {"VT_FAULT=seek_signal", "VT_FAULT_VALUE=8"},
	     [](const Model &, double t) {
		     return vt::format("libvorbisfile fault: arithmetic exception (SIGFPE) in phase pcm exact, iteration 5, "
		                   "target %ld\n",
		                   (long)t);
	     }},
	    {"memory fault in a time page seek", 3, 7, {"VT_FAULT=seek_signal", "VT_FAULT_VALUE=11"},
	     [](const Model &, double t) {
		     return vt::format("libvorbisfile fault: invalid memory access (SIGSEGV) in phase time page, iteration 7, "
		                   "target %f\n",
		                   t);
	     }},

	    {"raw tell one byte early", 0, 41, {"VT_FAULT=raw_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=-1"},
	     [](const Model &, double t) {
		     return vt::format("raw position out of tolerance: requested %ld, got %ld\n", (long)t, (long)t - 1);
	     }},
	    {"raw tell at the request", 0, 41, {"VT_FAULT=raw_tell", "VT_FAULT_BASE=request"}, nullptr},

	    {"pcm tell one frame late after a page seek", 1, 77,
	     {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=1"},
	     [](const Model &, double t) {
		     return vt::format("pcm position out of tolerance: requested %ld, got %ld\n", (long)t, (long)t + 1);
	     }},
	    {"pcm tell at the request after a page seek", 1, 77, {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=request"},
	     nullptr},
	    {"pcm tell beyond the end after a page seek", 1, 600,
	     {"VT_FAULT=pcm_tell", "VT_FAULT_SKIP=1", "VT_FAULT_BASE=total", "VT_FAULT_DELTA=1"},
	     [](const Model &m, double) { return vt::format("pcm position out of bounds: got %ld\n", (long)m.framecount + 1); }},

	    {"exact pcm tell one frame late", 2, 12, {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=1"},
	     [](const Model &, double t) {
		     return vt::format("Declared position didn't perfectly match request: %ld != %ld\n", (long)t,
		                   (long)t + 1);
	     }},
	    {"exact pcm tell one frame early", 2, 13,
	     {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=-1"},
	     [](const Model &, double t) {
		     return vt::format("Declared position didn't perfectly match request: %ld != %ld\n", (long)t,
		                   (long)t - 1);
	     }},
	    {"pcm tell late in the check after an exact seek", 2, 14,
	     {"VT_FAULT=pcm_tell", "VT_FAULT_SKIP=1", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=1"},
	     [](const Model &, double t) {
		     return vt::format("pcm position out of tolerance: requested %ld, got %ld\n", (long)t, (long)t + 1);
	     }},

	    {"pcm tell beyond the end after a raw seek", 0, 10,
	     {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=total", "VT_FAULT_DELTA=1"},
	     [](const Model &m, double) { return vt::format("pcm position out of bounds: got %ld\n", (long)m.framecount + 1); }},
	    {"pcm tell at the end after a raw seek", 0, 10, {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=total"}, nullptr},
	    {"negative pcm tell after a time page seek", 3, 20,
	     {"VT_FAULT=pcm_tell", "VT_FAULT_BASE=zero", "VT_FAULT_DELTA=-1"},
	     [](const Model &, double) { return std::string("pcm position out of bounds: got -1\n"); }},

	    {"time tell late after a time page seek", 3, 300,
	     {"VT_FAULT=time_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=0.25"},
	     [](const Model &, double t) {
		     return vt::format("time position out of tolerance: requested %f, got %f\n", t, t + 0.25);
	     }},
	    {"exact time tell half a second late", 4, 30,
	     {"VT_FAULT=time_tell", "VT_FAULT_COUNT=2", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=0.5"},
	     [](const Model &, double t) {
		     return vt::format("time position out of tolerance: requested %f, got %f\n", t, t + 0.5);
	     }},
	    {"exact time tell one second late", 4, 31,
	     {"VT_FAULT=time_tell", "VT_FAULT_COUNT=2", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=1"},
	     [](const Model &, double t) {
		     return vt::format("time position out of tolerance: requested %f, got %f\n", t, t + 1.0);
	     }},
	    {"exact time tell one second early", 4, 32,
	     {"VT_FAULT=time_tell", "VT_FAULT_COUNT=2", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=-1"}, nullptr},
	    {"exact time tell beyond the window", 4, 33,
	     {"VT_FAULT=time_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=1.5"},
	     [](const Model &, double t) {
		     return vt::format("Declared position didn't perfectly match request: %f != %f\n", t, t + 1.5);
	     }},
	    {"exact time tell before the window", 4, 34,
	     {"VT_FAULT=time_tell", "VT_FAULT_BASE=request", "VT_FAULT_DELTA=-1.5"},
	     [](const Model &, double t) {
		     return vt::format("Declared position didn't perfectly match request: %f != %f\n", t, t - 1.5);
	     }},

	    {"byte changed after a raw seek", 0, 100, {"VT_FAULT=read_byte", "VT_FAULT_BYTE=0", "VT_FAULT_DELTA=1"},
	     mismatch},
	    {"byte changed after a pcm page seek", 1, 100, {"VT_FAULT=read_byte", "VT_FAULT_BYTE=7", "VT_FAULT_DELTA=1"},
	     mismatch},
	    {"byte changed after a time exact seek", 4, 100,
	     {"VT_FAULT=read_byte", "VT_FAULT_BYTE=3", "VT_FAULT_DELTA=-1"}, mismatch},
	};
	return cases;
}

void PrintTo(const FaultCase &fault, std::ostream *out)
{
	*out << fault.name;
}

class LibraryFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LibraryFault, ExactOutcome)
{
	const Model &model = stereo_model();
	const FaultCase &fault = GetParam();
	{
		std::vector<std::string> settings = fault.settings;
		settings.push_back(std::string("VT_FAULT_AFTER=") + kSeekCalls[fault.phase]);
		settings.push_back("VT_FAULT_CALL=" + std::to_string(fault.k + 1));
		if (!fault.message) {
			settings.push_back("VT_FAULT_STOP=" + std::to_string(fault.k + 3));
			settings.push_back("VT_FAULT_VALUE=-138");
		}
		vt::RunOptions options;
		options.environment = vt::with_vorbisfile_fault(settings);
		auto run = run_jumpcheck(stereo_file(), options);
		if (!fault.message) {
			EXPECT_EQ(run->result.status, 1);
			EXPECT_TRUE(same_text(run->result.err, model.until(fault.phase, fault.k + 2) + "seek failed: -138\n"));
			return;
		}
		double target = model.targets[fault.phase][fault.k];
		EXPECT_EQ(run->result.status, 1);
		EXPECT_TRUE(same_text(run->result.err, model.until(fault.phase, fault.k) + fault.message(model, target)));
		EXPECT_EQ(run->result.out, "");
	}
}

INSTANTIATE_TEST_SUITE_P(Jumpcheck, LibraryFault, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
	                         std::string name = info.param.name;
	                         for (char &c : name)
		                         if (!isalnum((unsigned char)c))
			                         c = '_';
	                         return name;
                         });

// The first exact sample seek whose target lies in the first half, so that
// a whole read follows it.
int early_exact_iteration(const Model &model)
{
	for (int k = 0; k < 1000; k++)
		if (model.targets[2][k] > 0 && model.targets[2][k] < model.framecount / 2)
			return k;
	return -1;
}

// What a fresh decoder reads after an exact seek to `frame`, as jumpcheck
// reads it: one call for 4096 bytes of 8-bit signed stereo. With `raw`,
// after a seek to byte `frame` instead, and `*landed` is the frame where
// the read began.
std::string read_after_seek(const std::string &bytes, int64_t frame, bool raw = false, int64_t *landed = nullptr)
{
	OggVorbis_File vf;
	FILE *file = open_in_process(bytes, vf);
	if (!file)
		return "";
	std::string chunk(4096, '\0');
	int section;
	EXPECT_EQ(raw ? ov_raw_seek(&vf, frame) : ov_pcm_seek(&vf, frame), 0);
	if (landed)
		*landed = ov_pcm_tell(&vf);
	long n = ov_read(&vf, &chunk[0], 4096, 1, 1, 1, &section);
	chunk.resize(n > 0 ? (size_t)n : 0);
	ov_clear(&vf);
	fclose(file);
	return chunk;
}

std::vector<int> signed_values(const std::string &bytes)
{
	std::vector<int> values;
	for (char byte : bytes)
		values.push_back((signed char)byte);
	return values;
}

TEST(Jumpcheck, MismatchDumpsBothByteRuns)
{
	const Model &model = stereo_model();
	int k = early_exact_iteration(model);
	ASSERT_GE(k, 0);
	int64_t target = (int64_t)model.targets[2][k];
	std::string read = read_after_seek(stereo_file(), target);
	ASSERT_GT(read.size(), 2u);
	const size_t changed = read.size() / 2 + 1;
	vt::RunOptions options;
	options.environment = vt::with_vorbisfile_fault({"VT_FAULT=read_byte", "VT_FAULT_AFTER=ov_pcm_seek",
	                                  "VT_FAULT_CALL=" + std::to_string(k + 1),
	                                  "VT_FAULT_BYTE=" + std::to_string(changed), "VT_FAULT_DELTA=1"});
	auto run = run_jumpcheck(stereo_file(), options);
	EXPECT_EQ(run->result.status, 1);
	EXPECT_TRUE(same_text(run->result.err,
	                      model.until(2, k) + "data position after seek doesn't match pcm position\n"));

	std::vector<int> decoded = signed_values(read);
	decoded[changed] = (signed char)(decoded[changed] + 1);
	std::vector<int> reference = signed_values(model.refcopy.substr((size_t)(2 * target), read.size()));

	std::vector<int> a = dump_values(run->workdir + "/a.m");
	std::vector<int> b = dump_values(run->workdir + "/b.m");
	EXPECT_EQ(a.size(), read.size());
	EXPECT_EQ(a, decoded);
	EXPECT_EQ(b, reference);
	ASSERT_EQ(a.size(), b.size());
	std::vector<size_t> differing;
	for (size_t i = 0; i < a.size(); i++)
		if (a[i] != b[i])
			differing.push_back(i);
	EXPECT_EQ(differing, std::vector<size_t>{changed});
	// Bytes are written as signed values.
	EXPECT_TRUE(std::any_of(b.begin(), b.end(), [](int v) { return v < 0; }));
}

// The library's data differs from the copy in the last byte of a read
// only: the comparison must take in every byte read, up to that one. A raw
// seek early in the first phase, so the run stays short.
TEST(Jumpcheck, MismatchInTheLastByteOfARead)
{
	const Model &model = stereo_model();
	int k = 0;
	while (k < 1000 && model.targets[0][k] >= model.byte_length / 2)
		k++;
	ASSERT_LT(k, 1000);
	int64_t landed = -1;
	std::string read = read_after_seek(stereo_file(), (int64_t)model.targets[0][k], true, &landed);
	ASSERT_GT(read.size(), 2u);
	// The whole read lies within the copy, so all of it is compared.
	ASSERT_LE(2 * landed + (int64_t)read.size(), 2 * model.framecount);
	const size_t last = read.size() - 1;
	vt::RunOptions options;
	options.environment = vt::with_vorbisfile_fault({"VT_FAULT=read_byte", "VT_FAULT_AFTER=ov_raw_seek",
	                                                 "VT_FAULT_CALL=" + std::to_string(k + 1),
	                                                 "VT_FAULT_BYTE=" + std::to_string(last), "VT_FAULT_DELTA=1"});
	auto run = run_jumpcheck(stereo_file(), options);
	EXPECT_EQ(run->result.status, 1);
	EXPECT_TRUE(same_text(run->result.err,
	                      model.until(0, k) + "data position after seek doesn't match pcm position\n"));
	std::vector<int> a = dump_values(run->workdir + "/a.m");
	std::vector<int> b = dump_values(run->workdir + "/b.m");
	ASSERT_EQ(a.size(), read.size());
	ASSERT_EQ(b.size(), read.size());
	EXPECT_EQ(b, signed_values(model.refcopy.substr((size_t)(2 * landed), read.size())));
	EXPECT_EQ(std::vector<int>(a.begin(), a.end() - 1), std::vector<int>(b.begin(), b.end() - 1));
	EXPECT_EQ(a[last], (int)(signed char)(b[last] + 1));
}

// A file of two grouped links, all its audio stereo: video first in the
// first link, then a Skeleton-like stream and video that outlasts the
// audio. jumpcheck passes, with libvorbisfile's own figures.
TEST(Jumpcheck, GroupedChainPasses)
{
	std::string grouped =
	        vt::group({vt::other_stream(0x601, vt::theora_first_packet(), 4), vt::encode_link(stereo(44100, 0.6, 0x100))}) +
	        vt::group({vt::skeleton_stream(0x701), vt::encode_link(stereo(22050, 0.6, 0x200)),
	                   vt::other_stream(0x602, vt::theora_first_packet(), 30)});
	Model model = model_of(grouped);
	ASSERT_EQ(model.framecount, 26460 + 13230);
	auto run = run_jumpcheck(grouped);
	EXPECT_EQ(run->result.status, 0);
	EXPECT_EQ(run->result.out, "");
	EXPECT_TRUE(same_text(run->result.err, model.full_pass()));
	EXPECT_EQ(files_in(run->workdir), std::vector<std::string>{});
}

// A dump file that cannot be opened (a directory in the way, even for
// root) or whose writes and close fail (it names /dev/full) is reported;
// the other dump file is written all the same.
TEST(Jumpcheck, DumpFileThatCannotBeWritten)
{
	const Model &model = stereo_model();
	int k = early_exact_iteration(model);
	ASSERT_GE(k, 0);
	int64_t target = (int64_t)model.targets[2][k];
	std::string read = read_after_seek(stereo_file(), target);
	std::vector<int> reference = signed_values(model.refcopy.substr((size_t)(2 * target), read.size()));

	struct Case {
		std::string name;
		bool full_device; // else a directory
		const char *message;
	};
	const Case cases[] = {
	    {"a.m", false, "Could not create dump file a.m.\n"},
	    {"b.m", false, "Could not create dump file b.m.\n"},
	    {"a.m", true, "Could not write dump file a.m.\n"},
	    {"b.m", true, "Could not write dump file b.m.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		vt::RunOptions options;
		options.environment = vt::with_vorbisfile_fault({"VT_FAULT=read_byte", "VT_FAULT_AFTER=ov_pcm_seek",
		                                  "VT_FAULT_CALL=" + std::to_string(k + 1), "VT_FAULT_DELTA=1"});
		std::vector<std::string> blocked = {c.name}, none;
		auto run = run_jumpcheck(stereo_file(), options, c.full_device ? none : blocked,
		                         c.full_device ? blocked : none);
		EXPECT_EQ(run->result.status, 1);
		EXPECT_TRUE(same_text(run->result.err, model.until(2, k) +
		                                           "data position after seek doesn't match pcm position\n" +
		                                           c.message));
		std::string other = c.name == "a.m" ? "b.m" : "a.m";
		std::vector<int> written = dump_values(run->workdir + "/" + other);
		EXPECT_EQ(written.size(), read.size());
		if (other == "b.m") {
			EXPECT_EQ(written, reference);
		}
	}
}

// ov_read failing while the copy is loaded, without the decoder moving on.
TEST(Jumpcheck, LoadingGivesUpOnADecoderThatKeepsFailing)
{
	const Model &model = stereo_model();
	const std::string giving_up = "\nDecoder keeps failing while loading; giving up.\n";
	struct Case {
		int skip;   // good reads first
		int count;  // failing reads in a row
		bool gives_up;
	};
	// The first failure marks the place; the hundredth after it that finds
	// the decoder still there gives up: 101 in a row, 100 are passed over.
	for (Case c : {Case{0, 101, true}, Case{5, 101, true}, Case{5, 150, true}, Case{0, 100, false},
	               Case{5, 100, false}, Case{5, 1, false}}) {
		SCOPED_TRACE("skip " + std::to_string(c.skip) + ", fail " + std::to_string(c.count));
		vt::RunOptions options;
		options.environment = vt::with_vorbisfile_fault({"VT_FAULT=read_fail", "VT_FAULT_SKIP=" + std::to_string(c.skip),
		                                  "VT_FAULT_COUNT=" + std::to_string(c.count)});
		auto run = run_jumpcheck(stereo_file(), options);
		if (!c.gives_up) {
			EXPECT_EQ(run->result.status, 0);
			EXPECT_TRUE(same_text(run->result.err, model.full_pass()));
			continue;
		}
		std::string expected;
		for (int i = 0; i < c.skip; i++)
			expected += model.loading[(size_t)i];
		EXPECT_EQ(run->result.status, 1);
		EXPECT_EQ(run->result.err, expected + giving_up);
	}
}

} // namespace
