// SPDX-License-Identifier: ISC
// easytap's library path, in process: open (a seekable file, then a pipe),
// the per-link set-up guard, the report calls and the ov_read loop with the
// tool's stall guard. Output is decoded and dropped.
#include <cstdlib>

#include "fuzz_support.h"

namespace {

char pcmout[4096];

// One run of the tool over the input. `file` is the seekable stand-in for
// standard input, or NULL to read the bytes as from a pipe.
void decode(const uint8_t *data, size_t size, FILE *file)
{
	OggVorbis_File vf;
	fz::Source source = {data, size, 0};
	int opened = file ? ov_open_callbacks(file, &vf, NULL, 0, OV_CALLBACKS_NOCLOSE)
	                  : ov_open_callbacks(&source, &vf, NULL, 0, fz::unseekable_callbacks);
	fz::note(file ? 10 : 20, opened);
	if (opened < 0)
		return;
	if (!fz::links_decodable(&vf)) {
		ov_clear(&vf);
		return;
	}

	size_t report = 0;
	for (char **comment = ov_comment(&vf, -1)->user_comments; *comment; comment++)
		report += strlen(*comment);
	vorbis_info *vi = ov_info(&vf, -1);
	fz::note(11, vi->channels);
	fz::note(12, vi->rate);
	fz::note(13, ov_pcm_total(&vf, -1));
	report += strlen(ov_comment(&vf, -1)->vendor);
	fz::note(14, (long long)report);

	int section = 0, lastsection = 0;
	int stalled = 0;
	ogg_int64_t lastoffset = -1;
	for (;;) {
		long bytes = ov_read(&vf, pcmout, sizeof pcmout, 0, 2, 1, &section);
		fz::note(file ? 15 : 25, bytes);
		if (bytes > (long)sizeof pcmout)
			abort();
		if (bytes == 0)
			break;
		if (bytes < 0) {
			// From a pipe the set-up guard cannot run ahead of time; the
			// library's first refusal of a link is where the tool's signal
			// guard takes over (the retry would divide by zero).
			if (!file && bytes == OV_EBADLINK)
				break;
			ogg_int64_t offset = ov_raw_tell(&vf);
			stalled = offset == lastoffset ? stalled + 1 : 0;
			lastoffset = offset;
			if (stalled >= 100)
				break;
			continue;
		}
		stalled = 0;
		if (section != lastsection) {
			fz::note(16, section);
			lastsection = section;
		}
	}
	ov_clear(&vf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *file = fz::open_seekable(data, size);
	if (file) {
		decode(data, size, file);
		fclose(file);
	}
	decode(data, size, NULL);
	return 0;
}
