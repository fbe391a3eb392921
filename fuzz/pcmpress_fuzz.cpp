// SPDX-License-Identifier: ISC
// pcmpress's own run, pcmpress_run() as main calls it, over the fuzz
// bytes: once as a pipe (a reader without a seek function), once as a
// regular file (main's seek), each with a page sink that collects the
// pages and sees every run of frames just before the encoder takes it.
// What it checks stands in the files of pcmpress_checks/, one concern
// each: the reader's rules, every sample fed against the input bytes, the
// libFLAC reference decode, and what was written. None of them knows the
// containers: a new one is fuzzed as it stands in containers[]. Anything
// amiss aborts with a line saying which rule broke.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <dlfcn.h>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/pcmpress_checks/flac_reference.h"
#include "fuzz/pcmpress_checks/output_checks.h"
#include "fuzz/pcmpress_checks/reader_checks.h"
#include "fuzz/pcmpress_checks/sample_oracle.h"
#include "pcmpress/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// libvorbis's own, with the arrays it hands to the tool filled with NaN
// first, so that a cell a conversion leaves alone is told from one it
// wrote; not where libvorbis asks for room itself at the end of the
// stream. The executable's definition comes before the library's.
extern "C" float **vorbis_analysis_buffer(vorbis_dsp_state *dsp, int vals)
{
	typedef float **(*buffer_function)(vorbis_dsp_state *, int);
	static const buffer_function library = (buffer_function)dlsym(RTLD_NEXT, "vorbis_analysis_buffer");
	if (library == NULL)
		fail("libvorbis's vorbis_analysis_buffer not found behind the harness's");
	float **buffer = library(dsp, vals);
	Dl_info caller, harness;
	if (buffer != NULL && dladdr(__builtin_return_address(0), &caller) != 0 &&
	    dladdr((void *)LLVMFuzzerTestOneInput, &harness) != 0 && caller.dli_fbase == harness.dli_fbase)
		for (int c = 0; c < dsp->vi->channels; c++)
			for (int i = 0; i < vals; i++)
				buffer[c][i] = NAN;
	return buffer;
}

namespace {

// One run of the tool, and what the harness tracks beside it.
struct Run {
	Input input;
	struct reader in;
	struct run_report report;
	std::string stream;
	int channels; // of the identification header
	long rate;
	Fed fed;
	FlacReference flac;
	uint64_t frames, hash; // every sample fed, in order
};

void collect_page(void *sink, const ogg_page *page)
{
	Run *run = (Run *)sink;
	fz::note(90, page->body_len);
	if (run->stream.empty())
		read_id_header(page, &run->channels, &run->rate);
	run->stream.append((const char *)page->header, (size_t)page->header_len);
	run->stream.append((const char *)page->body, (size_t)page->body_len);
}

void on_frames(void *sink, float *const *buffer, int count)
{
	Run *run = (Run *)sink;
	fz::note(101, count);
	if (count <= 0 || run->stream.empty())
		fail("a run of %d frames, %zu bytes of stream out before it", count, run->stream.size());
	check_reader(run->input, "a run of frames");
	// From the first frame on, every read is of samples: the bytes looked
	// at are served first.
	run->input.serving = true;
	if (run->flac.active)
		flac_check_run(&run->flac, buffer, count, run->channels);
	else
		// The frames come in the stream's channel count, which the
		// identification header stated before the first of them.
		run->fed.channels = run->channels, fed_record(&run->fed, buffer, count, run->in.taken, run->input.size);
	for (int c = 0; c < run->channels; c++)
		for (int i = 0; i < count; i++) {
			uint32_t bits;
			memcpy(&bits, &buffer[c][i], 4);
			run->hash = (run->hash ^ bits) * 0x100000001b3ull;
		}
	run->frames += (uint64_t)count;
}

bool flush_pages(void *)
{
	return true;
}

// main's run over the input, as a pipe or as a regular file, and the
// checks of what it did.
void run_once(Run *run, const uint8_t *data, size_t size, bool seekable)
{
	run->input = {data, size, 0, 0, 0, false, false, seekable, NULL};
	run->hash = 0xcbf29ce484222325ull;
	reader_over(&run->in, &run->input);
	flac_reference_start(&run->flac, data, size);
	struct page_sink sink = {collect_page, on_frames, flush_pages, run};
	struct run_options options = {};
	options.serial = 1234;
	pcmpress_run(&run->in, &sink, &options, &run->report);
	check_reader(run->input, "the end");
	unpoison(run->in.ahead, sizeof run->in.ahead);
	enum outcome outcome = run->report.outcome;
	fz::note(92, outcome);
	fz::note(95, run->report.kind);
	if (outcome == FAILED_READ || outcome == FAILED_WRITE)
		fail("\"%s\" where no read or write failed", run->report.line);
	bool written = outcome == ENCODABLE || outcome == LOST_AUDIO;
	if ((run->report.line[0] == '\0') != written)
		fail("outcome %d with the line \"%s\"", outcome, run->report.line);
	if (!written) {
		// Refused: the tool says why and writes nothing.
		if (!run->stream.empty())
			fail("\"%s\", and %zu bytes written", run->report.line, run->stream.size());
		flac_reference_clear(&run->flac);
		return;
	}
	fz::note(94, run->channels);
	std::vector<std::string> comments = check_stream(run->stream, run->channels, run->rate, run->frames);
	bool bounded = false;
	for (const std::string &note : run->report.notes)
		bounded = bounded || note.compare(0, 20, "Tags beyond the firs") == 0;
	check_comments(comments, run->flac, bounded);
	if (run->flac.active) {
		flac_check_end(&run->flac, outcome == LOST_AUDIO, run->channels, run->rate);
	} else {
		if (outcome == LOST_AUDIO)
			fail("audio lost from an input that is not FLAC");
		check_samples_explained(run->fed, run->report.layout, data, size);
	}
	flac_reference_clear(&run->flac);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::unique_ptr<Run> pipe(new Run()), file(new Run());
	run_once(pipe.get(), data, size, false);
	// Tags behind the samples, which only a regular file lets the walk go
	// back for, change the comment header alone: the audio is the same.
	run_once(file.get(), data, size, true);
	fz::note(109, (long long)file->input.seeks);
	if (file->report.outcome != pipe->report.outcome || file->report.kind != pipe->report.kind ||
	    file->frames != pipe->frames || file->hash != pipe->hash || file->channels != pipe->channels ||
	    file->rate != pipe->rate)
		fail("as a regular file (%zu seeks): outcome %d, kind %d, %llu frames in %d channels at %ld Hz; as a pipe "
		     "%d, %d, %llu, %d, %ld, or other samples",
		     file->input.seeks, file->report.outcome, file->report.kind, (unsigned long long)file->frames,
		     file->channels, file->rate, pipe->report.outcome, pipe->report.kind, (unsigned long long)pipe->frames,
		     pipe->channels, pipe->rate);
	return 0;
}
