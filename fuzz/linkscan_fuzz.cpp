// SPDX-License-Identifier: ISC
// linkscan's library path, in process: open (a seekable file, then a pipe),
// the per-link set-up guard, and every query of the report, including the
// reads of the record's offsets and dataoffsets.
#include "fuzz_support.h"

namespace {

void scan(const uint8_t *data, size_t size, FILE *file)
{
	OggVorbis_File vf;
	fz::Source source = {data, size, 0};
	int opened = file ? ov_open_callbacks(file, &vf, NULL, -1, OV_CALLBACKS_NOCLOSE)
	                  : ov_open_callbacks(&source, &vf, NULL, -1, fz::unseekable_callbacks);
	fz::note(file ? 30 : 40, opened);
	if (opened < 0)
		return;
	if (!fz::links_decodable(&vf)) {
		ov_clear(&vf);
		return;
	}

	unsigned base = file ? 31 : 41;
	if (ov_seekable(&vf)) {
		fz::note(base, ov_streams(&vf));
		fz::note(base + 1, ov_pcm_total(&vf, -1));
		fz::note(base + 2, (long long)ov_time_total(&vf, -1));
	}
	for (int i = 0; i < ov_streams(&vf); i++) {
		vorbis_info *vi = ov_info(&vf, i);
		fz::note(base + 3, vi->rate);
		fz::note(base + 4, vi->channels);
		fz::note(base + 5, ov_serialnumber(&vf, i) & 0xffff);
		fz::note(base + 6, ov_bitrate(&vf, i) / 1000);
		if (vf.offsets && vf.dataoffsets)
			fz::note(base + 7, vf.dataoffsets[i] - vf.offsets[i]);
		fz::note(base + 8, ov_raw_total(&vf, i));
		fz::note(base + 9, (long long)ov_time_total(&vf, i));
	}
	ov_clear(&vf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *file = fz::open_seekable(data, size);
	if (file) {
		scan(data, size, file);
		fclose(file);
	}
	scan(data, size, NULL);
	return 0;
}
