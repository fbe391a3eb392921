// SPDX-License-Identifier: ISC
// linkscan: reports on the logical bitstreams (sections) of an Ogg Vorbis
// stream on standard input or in the file named: totals when the input is
// seekable, then one block of figures per section. The report and its
// failures go to standard output; only a command line that cannot be
// followed is reported on standard error.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include "command_line.h"

int main(int argc, char **argv)
{
	OggVorbis_File vf;
	struct command_line line;

	if (!command_line_read(argc, argv, &line))
		return 1;
	if (line.help || line.version) {
		if (line.help)
			fputs(command_line_usage, stdout);
		else
			printf("linkscan %s\nlibvorbis: %s\n", VT_VERSION, vorbis_version_string());
		return fflush(stdout) != 0 || ferror(stdout) ? 1 : 0;
	}
	// The file takes standard input's place: a regular file is then what
	// a redirection would have given.
	if (line.input != nullptr && freopen(line.input, "rb", stdin) == NULL) {
		fprintf(stderr, "Cannot open '%s': %s.\n", line.input, strerror(errno));
		return 1;
	}

	if (ov_open_callbacks(stdin, &vf, NULL, -1, OV_CALLBACKS_NOCLOSE) < 0) {
		puts("Could not open input as an OggVorbis file.\n");
		exit(1);
	}

	// libvorbis accepts some setup headers that it cannot decode with; a
	// report on such a stream would describe audio that nothing can play.
	for (int link = 0; link < ov_streams(&vf); link++) {
		vorbis_dsp_state trial;
		int refused = vorbis_synthesis_init(&trial, ov_info(&vf, link));
		vorbis_dsp_clear(&trial);
		if (refused) {
			puts("Vorbis decoder could not be set up for this bitstream.\n");
			exit(1);
		}
	}

	if (ov_seekable(&vf)) {
		printf("Input bitstream contained %ld logical bitstream section(s).\n", ov_streams(&vf));
		// long long: a long (32 bits on some hosts) wraps past 2^31
		// samples, which a small file at a low rate can declare.
		printf("Total bitstream samples: %lld\n\n", (long long)ov_pcm_total(&vf, -1));
		printf("Total bitstream playing time: %ld seconds\n\n", (long)ov_time_total(&vf, -1));
	} else {
		puts("Standard input was not seekable.\nFirst logical bitstream information:\n");
	}

	for (int i = 0; i < ov_streams(&vf); i++) {
		vorbis_info *vi = ov_info(&vf, i);
		printf("\tlogical bitstream section %d information:\n", i + 1);
		long serialno = ov_serialnumber(&vf, i);
		long bitrate = ov_bitrate(&vf, i);
		printf("\t\t%ldHz %d channels bitrate %ldkbps serial number=%ld\n",
		       vi->rate, vi->channels, bitrate / 1000, serialno);
		// The section offsets exist only when the input could be indexed.
		if (vf.offsets && vf.dataoffsets)
			printf("\t\theader length: %ld bytes\n", (long)(vf.dataoffsets[i] - vf.offsets[i]));
		else
			printf("\t\theader length: unknown (input not seekable)\n");
		printf("\t\tcompressed length: %ld bytes\n", (long)ov_raw_total(&vf, i));
		printf("\t\tplay time: %lds\n", (long)ov_time_total(&vf, i));
	}

	ov_clear(&vf);
	// The report is the product: a failed write must not pass as success.
	// Standard error stays silent, so the status alone tells.
	if (fflush(stdout) != 0 || ferror(stdout))
		exit(1);
	return 0;
}
