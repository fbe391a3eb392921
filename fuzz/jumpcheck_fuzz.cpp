// SPDX-License-Identifier: ISC
// jumpcheck's library path, in process, on seekable input: open, the stereo
// test, the per-link set-up guard, loading the decoded copy (with the tool's
// stall guard), then a few dozen seeks of each of the five kinds, each
// followed by the tells and the one read of the tool's checks. A failed
// check ends the run as it ends the tool; it is library behaviour, not a
// finding. Only crashes, sanitizer reports and hangs are.
#include <climits>
#include <cstdlib>

#include "fuzz_support.h"

namespace {

enum { SEEKS_PER_PHASE = 24 };

// Far below what the tool would allocate; enough for every seed.
const ogg_int64_t most_frames = 1 << 24;

// The tool's checks after a seek; returns 0 where the tool would fail.
int verify(OggVorbis_File *vf, ogg_int64_t rawpos, ogg_int64_t pcmpos, double timepos,
           ogg_int64_t framecount, const signed char *refcopy)
{
	signed char checkbuffer[4096];
	int section;

	if (rawpos != -1) {
		ogg_int64_t rawtell = ov_raw_tell(vf);
		fz::note(60, rawtell - rawpos);
		if (rawtell < rawpos)
			return 0;
	}
	if (pcmpos != -1) {
		ogg_int64_t pcmtell = ov_pcm_tell(vf);
		fz::note(61, pcmtell - pcmpos);
		if (pcmtell > pcmpos)
			return 0;
	}
	if (timepos != -1.0) {
		double timetell = ov_time_tell(vf);
		fz::note(62, timetell > timepos ? 1 : timetell < timepos ? -1 : 0);
		if (timetell > timepos)
			return 0;
	}
	ogg_int64_t position = ov_pcm_tell(vf);
	if (position < 0 || position > framecount) {
		fz::note(63, -1);
		return 0;
	}
	long bytes = ov_read(vf, (char *)checkbuffer, sizeof checkbuffer, 1, 1, 1, &section);
	fz::note(64, bytes);
	if (bytes > (long)sizeof checkbuffer)
		abort();
	if (bytes <= 0)
		return 1;
	const signed char *reference = refcopy + 2 * position;
	ogg_int64_t available = 2 * framecount - 2 * position;
	long compared = bytes < available ? bytes : (long)available;
	for (long j = 0; j < compared; j++) {
		if (checkbuffer[j] != reference[j]) {
			fz::note(65, j);
			return 0;
		}
	}
	return 1;
}

// The tool never seeds rand(), so it draws the sequence of seed 1: 1,000
// targets a phase. The harness draws the same sequence, makes the first
// SEEKS_PER_PHASE seeks of each phase and skips the rest of its draws, so
// each phase starts with the tool's own targets.
int next_draw()
{
	return rand();
}

void skip_draws(int made)
{
	for (int k = made; k < 1000; k++)
		rand();
}

void run(OggVorbis_File *vf)
{
	int section;
	for (int link = 0; link < vf->links; link++)
		if (ov_info(vf, link)->channels != 2)
			return;
	if (!fz::links_decodable(vf))
		return;

	ogg_int64_t framecount = ov_pcm_total(vf, -1);
	double duration = ov_time_total(vf, -1);
	fz::note(51, framecount);
	if (framecount < 0 || framecount > most_frames)
		return;
	signed char *refcopy = (signed char *)malloc(2 * (size_t)framecount + 1);

	ogg_int64_t loaded = 0;
	ogg_int64_t lastoffset = -1;
	int stalled = 0;
	while (loaded < 2 * framecount) {
		ogg_int64_t missing = 2 * framecount - loaded;
		int request = missing < INT_MAX ? (int)missing : INT_MAX - 1;
		long bytes = ov_read(vf, (char *)refcopy + loaded, request, 1, 1, 1, &section);
		fz::note(52, bytes);
		if (bytes > request)
			abort();
		if (bytes < 0) {
			ogg_int64_t offset = ov_raw_tell(vf);
			stalled = offset == lastoffset ? stalled + 1 : 0;
			lastoffset = offset;
			if (stalled >= 100) {
				free(refcopy);
				return;
			}
			continue;
		}
		stalled = 0;
		if (bytes == 0)
			framecount = loaded / 2;
		else
			loaded += bytes;
	}

	srand(1);
	int k;
	for (k = 0; k < SEEKS_PER_PHASE; k++) {
		ogg_int64_t target = (ogg_int64_t)(next_draw() / 2147483647.0 * (double)vf->end);
		int result = ov_raw_seek(vf, target);
		fz::note(53, result);
		if (result < 0 || !verify(vf, target, -1, -1.0, framecount, refcopy))
			goto done;
	}
	skip_draws(k);
	for (k = 0; k < SEEKS_PER_PHASE; k++) {
		ogg_int64_t target = (ogg_int64_t)(next_draw() / 2147483647.0 * (double)framecount);
		int result = ov_pcm_seek_page(vf, target);
		fz::note(54, result);
		if (result < 0 || !verify(vf, -1, target, -1.0, framecount, refcopy))
			goto done;
	}
	skip_draws(k);
	for (k = 0; k < SEEKS_PER_PHASE; k++) {
		ogg_int64_t target = (ogg_int64_t)(next_draw() / 2147483647.0 * (double)framecount);
		int result = ov_pcm_seek(vf, target);
		fz::note(55, result);
		if (result < 0)
			goto done;
		ogg_int64_t position = ov_pcm_tell(vf);
		fz::note(56, position - target);
		if (position != target || !verify(vf, -1, target, -1.0, framecount, refcopy))
			goto done;
	}
	skip_draws(k);
	for (k = 0; k < SEEKS_PER_PHASE; k++) {
		double target = next_draw() / 2147483647.0 * duration;
		int result = ov_time_seek_page(vf, target);
		fz::note(57, result);
		if (result < 0 || !verify(vf, -1, -1, target, framecount, refcopy))
			goto done;
	}
	skip_draws(k);
	for (k = 0; k < SEEKS_PER_PHASE; k++) {
		double target = next_draw() / 2147483647.0 * duration;
		int result = ov_time_seek(vf, target);
		fz::note(58, result);
		if (result < 0)
			goto done;
		double position = ov_time_tell(vf);
		if (position < target - 1.0 || position > target + 1.0 ||
		    !verify(vf, -1, -1, target, framecount, refcopy))
			goto done;
	}
	fz::note(59, 1);
done:
	free(refcopy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *file = fz::open_seekable(data, size);
	if (!file)
		return 0;
	OggVorbis_File vf;
	int opened = ov_open_callbacks(file, &vf, NULL, -1, OV_CALLBACKS_NOCLOSE);
	fz::note(50, opened);
	if (opened == 0) {
		// From a pipe the tool stops at once; only seekable input matters.
		if (ov_seekable(&vf))
			run(&vf);
		ov_clear(&vf);
	}
	fclose(file);
	return 0;
}
