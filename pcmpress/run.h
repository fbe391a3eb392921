// SPDX-License-Identifier: ISC
// One run of pcmpress, from the input's first byte to the stream's last
// page: what the input is, the walk of its container up to the samples,
// their layout, the encoder, the frames, the end, and the one outcome that
// says how it went. main runs it over standard input, the fuzz harness
// over bytes of its own.
#ifndef PCMPRESS_RUN_H
#define PCMPRESS_RUN_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "containers.h"
#include "encoder.h"
#include "flac.h"
#include "id3.h"
#include "layout.h"
#include "outcome.h"
#include "pcm.h"
#include "reader.h"
#include "recognise.h"
#include "tags.h"
#include "usertags.h"
#include "walk.h"

// What the command line asks of a run; zero but the serial number is the
// run without options.
struct run_options {
	int serial; // the stream's serial number
	struct encoder_setting setting;
	struct user_tags *user; // the comments and cover given (the cover moved into the header), NULL: none
	const char *input;      // the input file's name in messages, NULL: standard input
	// Told after each run of frames the encoder took: frames done, the
	// input's stated length in frames (0: not stated), the rate; and told to
	// erase its line before any other line goes to standard error.
	void (*progress)(void *data, uint64_t done, uint64_t length, uint32_t rate);
	void (*progress_erase)(void *data);
	void *progress_data;
};

// Where the stream goes: `page` takes each page as it is made; `frames`,
// when set, is shown each run of frames just before the encoder takes it;
// `flush`, at the end, puts out what is buffered and says whether every
// page was written.
struct page_sink {
	void (*page)(void *data, const ogg_page *page);
	void (*frames)(void *data, float *const *buffer, int count);
	bool (*flush)(void *data);
	void *data;
};

// How the run went: its outcome, what the input was, the layout its
// samples were encoded in (once it was made), and the line that says the
// outcome (empty where there is none to say). A stream that is out may come
// with notes, a line each, on what of the input it leaves out.
struct run_report {
	enum outcome outcome;
	enum input_kind kind;
	struct sample_layout layout;
	char line[320];
	std::vector<std::string> notes;
};

// The samples that a walk held, read in order.
struct run_held {
	const std::vector<unsigned char> *bytes;
	size_t at;
};

inline size_t run_held_read(void *data, unsigned char *into, size_t count, bool *)
{
	struct run_held *held = (struct run_held *)data;
	size_t left = held->bytes->size() - held->at, got = count < left ? count : left;
	memcpy(into, held->bytes->data() + held->at, got);
	held->at += got;
	return got;
}

// A note, of `format` and what follows it as printf has them.
inline std::string run_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string run_note(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	int length = vsnprintf(NULL, 0, format, arguments);
	va_end(arguments);
	std::vector<char> note(length > 0 ? (size_t)length + 1 : 1, '\0');
	va_start(arguments, format);
	vsnprintf(note.data(), note.size(), format, arguments);
	va_end(arguments);
	return note.data();
}

// Ends the report with `outcome`, its line made of what the walk stated
// and of the options; `loop` holds a loop refused.
inline void run_end(struct run_report *report, enum outcome outcome, const struct sound_format *sound,
                    const struct run_options *options, const struct outcome_facts *loop = NULL)
{
	struct outcome_facts facts = loop != NULL ? *loop : outcome_facts{};
	char setting[64];
	if (options->setting.kind == SETTING_QUALITY)
		snprintf(setting, sizeof setting, "quality %g", options->setting.quality);
	else
		snprintf(setting, sizeof setting, "%ld kbit/s", options->setting.kbps);
	facts.setting = setting;
	facts.input = options->input;
	facts.rate = sound->rate;
	if (report->kind < INPUT_ENCODED_KINDS)
		facts.container = container_of(report->kind)->name;
	else
		facts.phrase = signature_phrase(report->kind);
	facts.tail = containers_taken();
	facts.mask = sound->channel_mask;
	facts.channels = sound->channels;
	facts.compression = sound->compression;
	report->outcome = outcome;
	outcome_text(report->line, sizeof report->line, outcome, &facts);
}

// The frames of the input that it states it holds, where it states that:
// its sound data's size, or FLAC's total samples (0 there: unknown).
inline uint64_t run_length(const struct walk *walk, const struct sample_layout *layout)
{
	if (walk->flac != NULL)
		return walk->flac->streaminfo.total_samples;
	return walk->sound.limited ? walk->sound.data_bytes / layout->frame_bytes : 0;
}

// Whether the loop that the command line gives ends within the input's
// stated length, where it states one; else its facts into `loop`.
inline bool run_loop_fits(const struct walk *walk, const struct sample_layout *layout,
                          const struct run_options *options, struct outcome_facts *loop)
{
	uint64_t length = run_length(walk, layout);
	if (options->user == NULL || length == 0 ||
	    !usertags_loop(options->user, &walk->tags, &loop->loop_start, &loop->loop_length))
		return true;
	loop->length = length;
	return loop->loop_start <= length && loop->loop_length <= length - loop->loop_start;
}

// The frames of the samples into the encoder, from libFLAC or from the
// reader, until they end; then the stream's end. Whether anything of the
// audio was lost, each loss said. The progress is told after each run.
inline enum outcome run_frames(struct reader *in, struct walk *walk, const struct sample_layout *layout,
                               struct encoder *encoder, const struct run_options *options)
{
	uint64_t length = run_length(walk, layout);
	struct run_held held = {&walk->held, 0};
	struct reader held_reader;
	struct pcm_source pcm;
	if (walk->flac != NULL) {
		walk->flac->layout = *layout;
		walk->flac->before_line = options->progress_erase;
		walk->flac->before_line_data = options->progress_data;
	} else {
		reader_init(&held_reader, run_held_read, &held);
		pcm_open(&pcm, walk->held.empty() ? in : &held_reader, &walk->sound, layout);
	}
	while (walk->flac != NULL ? flac_put(walk->flac, encoder) : pcm_put(&pcm, encoder)) {
		encoder_pages(encoder);
		if (options->progress != NULL)
			options->progress(options->progress_data, encoder->taken, length, layout->rate);
	}
	if (in->failed)
		return FAILED_READ;
	encoder_finish(encoder);
	return walk->flac != NULL && flac_close(walk->flac) ? LOST_AUDIO : ENCODABLE;
}

// Encodes the input on `in` into one Ogg Vorbis stream put out to `sink`,
// and says in `report` how that went.
inline void pcmpress_run(struct reader *in, const struct page_sink *sink, const struct run_options *options,
                         struct run_report *report)
{
	struct walk walk = {};
	report->kind = recognise(in);
	if (report->kind == INPUT_ID3V2)
		report->kind = id3_front(in, &walk.front);
	if (report->kind >= INPUT_ENCODED_KINDS)
		return run_end(report, REFUSED_INPUT, &walk.sound, options);

	struct sample_layout &layout = report->layout;
	enum outcome outcome = container_of(report->kind)->walk(in, report->kind, &walk);
	if (outcome == ENCODABLE)
		outcome = layout_of(&walk.sound, &layout);
	struct outcome_facts loop = {};
	if (outcome == ENCODABLE && !run_loop_fits(&walk, &layout, options, &loop))
		outcome = REFUSED_LOOP;
	if (outcome != ENCODABLE) {
		if (walk.flac != NULL)
			flac_release(walk.flac);
		return run_end(report, outcome, &walk.sound, options, &loop);
	}

	std::vector<std::string> comments = {"ENCODER=pcmpress"};
	if (options->user != NULL)
		usertags_put(&walk.tags, options->user, &comments);
	else
		tags_put(&walk.tags, &comments);
	struct encoder encoder = {};
	encoder.page = sink->page;
	encoder.frames = sink->frames;
	encoder.sink = sink->data;
	if (!encoder_start(&encoder, &layout, &comments, options->serial, &options->setting)) {
		outcome = options->setting.kind == SETTING_DEFAULT ? FAILED_ENCODER : FAILED_SETTING;
	} else {
		outcome = run_frames(in, &walk, &layout, &encoder, options);
		encoder_clear(&encoder);
	}
	if (walk.flac != NULL)
		flac_release(walk.flac);
	if (walk.tags.bounded)
		report->notes.push_back(run_note("Tags beyond the first %zu fields or %u MiB were left out.", tags_fields_most,
		                                 (unsigned)(tags_bytes_most >> 20)));
	// From a pipe the comment header is out before the samples, and the
	// tags behind them can only be named.
	if (outcome == ENCODABLE && walk.tags.behind) {
		struct tags left = {};
		walk.tags.behind(in, &left);
		std::string names = tags_named(&left);
		if (!names.empty())
			report->notes.push_back(run_note(
			    "Tags behind the samples were left out (%s): give pcmpress the file itself to keep them.", names.c_str()));
	}
	if ((outcome == ENCODABLE || outcome == LOST_AUDIO) && !sink->flush(sink->data))
		outcome = FAILED_WRITE;
	run_end(report, outcome, &walk.sound, options);
}

#endif
