// SPDX-License-Identifier: ISC
// bench-bare-ovread: opens standard input through libvorbisfile as easytap
// does and calls ov_read with easytap's arguments (4,096 bytes, little-endian,
// 16-bit, signed) until it returns 0, dropping every result. The baseline of
// easytap in the benchmarks.

#include <cstdio>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

char pcmout[4096];

int main(void)
{
	OggVorbis_File vf;
	int section;

	if (ov_open_callbacks(stdin, &vf, NULL, 0, OV_CALLBACKS_NOCLOSE) < 0)
		return 1;
	while (ov_read(&vf, pcmout, sizeof pcmout, 0, 2, 1, &section) != 0)
		;
	ov_clear(&vf);
	return 0;
}
