// SPDX-License-Identifier: ISC
// pcmpress's walk over a byte string, for its unit tests: the walk as the
// run drives it (recognise(), the ID3v2 tag in front, the container's
// walker up to the first sample) with what it stated and where it left
// the reader; the same over a sparse stream of any length that is never
// stored; the 60-byte search that pcmpress did before the walk, which
// bare samples must still start where it started them; the tool's encoder
// shown the frames that the PCM source puts after the walk; and the checks
// that each container's tests run over their own table of files: walked up
// to their samples whole and cut anywhere, sox's piped header copy, sizes
// near 2^64 skipped by reading. Header-only, with GoogleTest's assertions.
#ifndef TESTS_SUPPORT_PCMPRESS_WALK_H
#define TESTS_SUPPORT_PCMPRESS_WALK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "pcmpress/containers.h"
#include "pcmpress/encoder.h"
#include "pcmpress/id3.h"
#include "pcmpress/layout.h"
#include "pcmpress/pcm.h"
#include "pcmpress/reader.h"
#include "pcmpress/recognise.h"
#include "pcmpress/walk.h"
#include "pcmpress_input.h"
#include "sound_fields.h"
#include "wav.h"

// The search as pcmpress did it before the walk, on `input`: 30 probes of
// two bytes at the even offsets below 60, each compared whatever the read
// returned, and 6 more bytes after a match. Returns the bytes consumed.
inline long search_before_the_walk(const std::string &input)
{
	FILE *in = input.empty() ? fopen("/dev/null", "rb") : fmemopen((void *)input.data(), input.size(), "rb");
	if (!in)
		return -1;
	signed char readbuffer[8];
	readbuffer[0] = 0;
	for (int probes = 0; probes < 30; probes++) {
		if (feof(in) || ferror(in))
			break;
		size_t unexamined = fread(readbuffer, 1, 2, in);
		if (readbuffer[0] == 'd' && readbuffer[1] == 'a') {
			unexamined = fread(readbuffer, 1, 6, in);
			break;
		}
		(void)unexamined;
	}
	long consumed = ftell(in);
	fclose(in);
	return consumed;
}

// The walk as pcmpress drives it: what recognise() tells the input is (what
// stands behind an ID3v2 tag, which id3_front() takes), then that kind's
// walker up to the first sample. FLAC, Ogg FLAC, 8SVX and the kinds refused
// are not walked.
struct Walked {
	enum input_kind kind;
	enum outcome outcome;      // the walker's; ENCODABLE where none walked
	struct sound_format sound; // as the walker stated it
	uint64_t taken;            // where the reader stands: the first sample
	size_t ahead;              // the bytes read beyond it, in the look-ahead
	std::string rest;          // all that the reader delivers from there on
	struct tags tags;          // what the walker found of them
};

inline void walk_reader(struct reader &in, Walked &walked)
{
	struct walk walk = {};
	walked.kind = recognise(&in);
	if (walked.kind == INPUT_ID3V2)
		walked.kind = id3_front(&in, &walk.front);
	walked.outcome = ENCODABLE;
	if (walked.kind < INPUT_ENCODED_KINDS && walked.kind != INPUT_8SVX && walked.kind != INPUT_FLAC &&
	    walked.kind != INPUT_OGG_FLAC) {
		walked.outcome = container_of(walked.kind)->walk(&in, walked.kind, &walk);
		walked.sound = walk.sound;
		walked.tags = walk.tags;
	}
	walked.taken = in.taken;
	walked.ahead = in.ahead_count;
}

// The walk over all of `input`, then the rest of it read through the reader.
inline Walked walk(const std::string &input)
{
	Walked walked = {};
	StringInput source{input};
	struct reader in = string_reader(source);
	walk_reader(in, walked);
	walked.rest = reader_rest(in);
	return walked;
}

// A stream of `length` bytes that holds `pieces` at their offsets and zero
// bytes elsewhere, read without ever being stored; it counts its reads and
// keeps the largest count asked, and after `most_reads` reads ends, so that
// a walk that never ends fails.
struct SparseInput {
	uint64_t length;
	std::map<uint64_t, std::string> pieces;
	uint64_t most_reads = UINT64_MAX;
	uint64_t at = 0;
	uint64_t reads = 0;
	size_t largest = 0;

	size_t read(unsigned char *into, size_t count)
	{
		reads++;
		largest = std::max(largest, count);
		if (at >= length || reads > most_reads)
			return 0;
		if (count > length - at)
			count = (size_t)(length - at);
		memset(into, 0, count);
		for (const auto &piece : pieces) {
			uint64_t begin = std::max(piece.first, at), end = std::min(piece.first + piece.second.size(), at + count);
			if (begin < end)
				memcpy(into + (begin - at), piece.second.data() + (begin - piece.first), (size_t)(end - begin));
		}
		at += count;
		return count;
	}
};

inline size_t sparse_read(void *source, unsigned char *into, size_t count, bool *failed)
{
	*failed = false;
	return ((SparseInput *)source)->read(into, count);
}

// The walk over `input`, which is left where the walk left it.
inline Walked walk_sparse(SparseInput &input)
{
	Walked walked = {};
	struct reader in;
	reader_init(&in, sparse_read, &input);
	walk_reader(in, walked);
	return walked;
}


inline void drop_page(void *, const ogg_page *)
{
}

// The tool's encoder set up for `layout`, its pages dropped, each run of
// frames shown to `frames` with `sink`; let go at the end of the scope.
struct FrameWatcher {
	struct encoder encoder = {};
	std::vector<std::string> comments;
	bool started;

	FrameWatcher(const struct sample_layout &layout, void (*frames)(void *, float *const *, int), void *sink)
	{
		encoder.page = drop_page;
		encoder.frames = frames;
		encoder.sink = sink;
		started = encoder_start(&encoder, &layout, &comments, 1, NULL);
	}
	~FrameWatcher()
	{
		if (started)
			encoder_clear(&encoder);
	}
};

// ---------------------------------------------------------------------------
// A container's files, each built byte by byte from the layout of its
// format up to its samples, walked whole and cut anywhere

struct HeaderWalkCase {
	const char *name;
	std::string input; // the file up to its samples
	enum input_kind container;
	bool format_seen;
	struct wav_stated stated;  // WAV, RIFX and Wave64
	struct sound_fields sound; // the others
	bool limited;
	uint64_t data_left;
	std::string after; // what follows as samples, when not kWalkedSamples
};

inline HeaderWalkCase wav_case(const char *name, const std::string &input, enum input_kind container,
                               bool format_seen, struct wav_stated stated, bool limited, uint64_t data_left,
                               const std::string &after = "")
{
	return {name, input, container, format_seen, stated, {}, limited, data_left, after};
}

inline HeaderWalkCase sound_case(const char *name, const std::string &input, enum input_kind container,
                                 bool format_seen, struct sound_fields sound, bool limited, uint64_t data_left,
                                 const std::string &after = "")
{
	return {name, input, container, format_seen, {}, sound, limited, data_left, after};
}

// The samples that follow each file; the walk must not take them.
inline const std::string kWalkedSamples = "SAMPLES!";

// The walk of `file`, which is c.input and what follows it, stopped where
// the samples start and delivers the rest of the file from there. A WAV
// form tells in its format fields whether it had a "fmt " chunk; AIFF, CAF
// and AU are refused without a format chunk, and then fill no sound format,
// so that there is no end of their sound data to compare.
inline void expect_walked_as(const Walked &walked, const HeaderWalkCase &c, const std::string &file)
{
	EXPECT_EQ(walked.kind, c.container);
	EXPECT_EQ(walked.taken, c.input.size());
	EXPECT_TRUE(walked.rest == file.substr(c.input.size())) << "the bytes delivered";
	bool wav_form = c.container == INPUT_WAV || c.container == INPUT_RIFX || c.container == INPUT_WAVE64;
	ASSERT_EQ(walked.outcome != REFUSED_NO_FORMAT, c.format_seen);
	if (c.format_seen && wav_form) {
		expect_wav_stated(walked.outcome, walked.sound, c.stated);
	} else if (c.format_seen) {
		expect_sound(walked.sound, c.sound);
	}
	if (wav_form || c.format_seen) {
		EXPECT_EQ(walked.sound.limited, c.limited);
		EXPECT_EQ(walked.sound.data_bytes, c.data_left);
	}
}

// Each file followed by samples: the walk stops where they start, with the
// container's format fields and where its sound data ends.
inline void expect_each_walked_up_to_its_samples(const std::vector<HeaderWalkCase> &cases)
{
	for (const HeaderWalkCase &c : cases) {
		SCOPED_TRACE(c.name);
		std::string file = c.input + (c.after.empty() ? kWalkedSamples : c.after);
		expect_walked_as(walk(file), c, file);
	}
}

// Each file cut after every byte: the walk ends at the end of the input,
// never past it, and before its samples the same as on the whole file. Cut
// before the bytes that tell what it is, it is bare samples, which start
// where the search before the walk started them. The first failure ends
// the check.
inline void expect_each_cut_anywhere_to_end_where_the_input_does(const std::vector<HeaderWalkCase> &cases)
{
	for (const HeaderWalkCase &c : cases) {
		SCOPED_TRACE(c.name);
		std::string file = c.input + (c.after.empty() ? kWalkedSamples : c.after);
		for (size_t length = 0; length <= file.size(); length++) {
			SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
			const std::string cut = file.substr(0, length);
			Walked walked = walk(cut);
			if (walked.kind == c.container) {
				ASSERT_EQ(walked.taken, std::min(length, c.input.size()));
			} else {
				ASSERT_EQ(walked.kind, INPUT_BARE);
				ASSERT_LT(length, c.input.size());
				ASSERT_EQ(walked.taken, (uint64_t)search_before_the_walk(cut));
			}
			ASSERT_TRUE(walked.rest == cut.substr((size_t)walked.taken)) << "the bytes delivered";
			if (length >= c.input.size()) {
				expect_walked_as(walked, c, cut);
				if (::testing::Test::HasFailure())
					return;
			}
		}
	}
}

// ---------------------------------------------------------------------------
// sox's CAF and Wave64 written to a pipe: the header, the same header again
// where the samples begin, the samples, and the header a third time. The
// walk goes through the copy to the samples, states their size unknown and
// the header's length as the trailer; the samples are put into the encoder
// to the end of the input, but for a trailing copy of the header.

// `count` bytes of samples, every 16-bit value its own, none of them
// beginning as a header does.
inline std::string numbered_samples(size_t count)
{
	std::string bytes;
	for (size_t i = 0; bytes.size() < count; i++)
		bytes += le_bytes((i * 7 + 1) & 0x7fff, 2);
	bytes.resize(count);
	return bytes;
}

struct CopiedHeaderCase {
	const char *name;
	enum input_kind kind;
	std::string header; // of 16-bit stereo, little-endian
	size_t samples;     // bytes of samples between the copies
	std::string behind; // what follows them: the header's third copy, or other bytes
	size_t delivered;   // the bytes of samples put into the encoder
};

// Keeps the first channel of every frame put into the encoder.
inline void keep_left(void *sink, float *const *buffer, int count)
{
	std::vector<float> *left = (std::vector<float> *)sink;
	left->insert(left->end(), buffer[0], buffer[0] + count);
}

inline void expect_each_copied_header_walked_and_its_trailing_copy_not_encoded(const std::vector<CopiedHeaderCase> &cases)
{
	for (const CopiedHeaderCase &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string samples = numbered_samples(c.samples);
		const std::string file = c.header + c.header + samples + c.behind;
		StringInput input{file};
		struct reader in = string_reader(input);
		Walked walked = {};
		walk_reader(in, walked);
		ASSERT_EQ(walked.kind, c.kind);
		ASSERT_EQ(walked.outcome, ENCODABLE);
		EXPECT_EQ(walked.taken, 2 * c.header.size()) << "not at the first sample";
		EXPECT_FALSE(walked.sound.limited);
		EXPECT_EQ(walked.sound.data_bytes, 0u);
		EXPECT_EQ(walked.sound.trailer, c.header.size());
		EXPECT_EQ(std::string((const char *)walked.sound.trailer_head, 16), file.substr(0, 16));

		struct sample_layout layout;
		ASSERT_EQ(layout_of(&walked.sound, &layout), ENCODABLE);
		struct pcm_source pcm;
		pcm_open(&pcm, &in, &walked.sound, &layout);
		std::vector<float> left;
		{
			FrameWatcher watcher(pcm.layout, keep_left, &left);
			ASSERT_TRUE(watcher.started);
			while (pcm_put(&pcm, &watcher.encoder)) {
			}
		}

		// The left samples of the bytes delivered, in order.
		const std::string delivered = (samples + c.behind).substr(0, c.delivered);
		std::vector<float> expected;
		for (size_t at = 0; at + 4 <= delivered.size(); at += 4)
			expected.push_back((float)(int16_t)le_at(delivered, at, 2) / 32768);
		EXPECT_EQ(left.size(), expected.size());
		EXPECT_TRUE(left == expected) << "not the samples, in order";
		EXPECT_EQ(input.at, file.size());
	}
}

// ---------------------------------------------------------------------------
// Sizes near 2^64

// A file whose chunk or offset states a size near 2^64 (or 4 GiB past the
// input's end) in `pieces`, over a sparse input of `length` bytes: the walk
// skips by reading, 4,096 bytes at most a time, and ends at `end`.
struct HugeCase {
	const char *name;
	std::string head;
	uint64_t length;
	uint64_t end;
	std::map<uint64_t, std::string> more; // pieces further on
};

inline void expect_each_huge_size_skipped_by_reading(const std::vector<HugeCase> &cases)
{
	for (const HugeCase &c : cases) {
		SCOPED_TRACE(c.name);
		SparseInput input;
		input.length = c.length;
		input.pieces = c.more;
		input.pieces[0] = c.head;
		input.most_reads = c.length / 4096 + 20;
		Walked walked = walk_sparse(input);
		EXPECT_EQ(walked.taken, c.end);
		EXPECT_LE(input.largest, reader_room);
		EXPECT_LE(input.reads, c.length / 4096 + 20);
	}
}

#endif
