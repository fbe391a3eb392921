// SPDX-License-Identifier: ISC
// bench-bare-seek: what jumpcheck asks of libvorbisfile, without a check or a
// message. It opens the seekable stereo file on standard input, decodes it
// whole into a copy of 8-bit samples (2 bytes a frame), then makes the same
// 5,000 seeks as jumpcheck (the unseeded rand() draws, in the same five
// phases), with the same tell calls and one 4,096-byte read after each.
// The baseline of jumpcheck in the benchmarks.

#include <cstdio>
#include <cstdlib>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

namespace {

// The calls jumpcheck's check routine makes after every seek; which position
// tell it starts with depends on the phase.
void tell_and_read(OggVorbis_File *vf, int phase)
{
	static char checkbuffer[4096];
	int section;
	if (phase == 0)
		ov_raw_tell(vf);
	else if (phase <= 2)
		ov_pcm_tell(vf);
	else
		ov_time_tell(vf);
	ov_pcm_tell(vf);
	ov_read(vf, checkbuffer, sizeof checkbuffer, 1, 1, 1, &section);
}

} // namespace

int main(void)
{
	OggVorbis_File vf;
	int section;

	if (ov_open_callbacks(stdin, &vf, NULL, -1, OV_CALLBACKS_NOCLOSE) < 0)
		return 1;
	if (ov_seekable(&vf) == 0)
		return 1;
	for (int link = 0; link < vf.links; link++)
		ov_info(&vf, link);
	ogg_int64_t framecount = ov_pcm_total(&vf, -1);
	double duration = ov_time_total(&vf, -1);
	char *refcopy = (char *)malloc(2 * (size_t)framecount + 1);
	if (refcopy == NULL)
		return 1;

	ogg_int64_t loaded = 0;
	while (loaded < 2 * framecount) {
		long bytes = ov_read(&vf, refcopy + loaded, (int)(2 * framecount - loaded), 1, 1, 1,
		                     &section);
		if (bytes == 0)
			framecount = loaded / 2;
		else if (bytes > 0)
			loaded += bytes;
	}

	for (int k = 0; k < 1000; k++) {
		ov_raw_seek(&vf, (ogg_int64_t)(rand() / 2147483647.0 * (double)vf.end));
		tell_and_read(&vf, 0);
	}
	for (int k = 0; k < 1000; k++) {
		ov_pcm_seek_page(&vf, (ogg_int64_t)(rand() / 2147483647.0 * (double)framecount));
		tell_and_read(&vf, 1);
	}
	for (int k = 0; k < 1000; k++) {
		ov_pcm_seek(&vf, (ogg_int64_t)(rand() / 2147483647.0 * (double)framecount));
		ov_pcm_tell(&vf);
		tell_and_read(&vf, 2);
	}
	for (int k = 0; k < 1000; k++) {
		ov_time_seek_page(&vf, rand() / 2147483647.0 * duration);
		tell_and_read(&vf, 3);
	}
	for (int k = 0; k < 1000; k++) {
		ov_time_seek(&vf, rand() / 2147483647.0 * duration);
		ov_time_tell(&vf);
		tell_and_read(&vf, 4);
	}

	ov_clear(&vf);
	return 0;
}
