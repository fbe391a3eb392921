// SPDX-License-Identifier: ISC
// bench-maketags SHAPE COUNT: writes to standard output a file of 0.1 s of
// 16-bit stereo silence at 22,050 Hz with COUNT tags of the given shape,
// the ones that a hostile sender makes:
//   aiff  an AIFF file of COUNT text chunks (ANNO) in front of an "ID3 "
//         chunk of COUNT TXXX frames, each a few bytes
//   wav   a WAV file whose "id3 " chunk holds COUNT minimal TXXX frames of
//         19 bytes (COUNT up to some 880,000 within the 16 MiB of a chunk)
// The same arguments give the same bytes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound_headers.h"
#include "wav.h"

namespace {

const uint32_t rate = 22050;

std::string txxx(size_t i)
{
	char description[16];
	snprintf(description, sizeof description, "x%05zu", i % 100000);
	return id3_frame(3, "TXXX", std::string(1, '\0') + description + std::string(1, '\0') + "v");
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3 || (strcmp(argv[1], "aiff") != 0 && strcmp(argv[1], "wav") != 0)) {
		fprintf(stderr, "usage: bench-maketags aiff|wav COUNT\n");
		return 2;
	}
	size_t count = strtoul(argv[2], NULL, 10);
	const std::string silence(rate / 10 * 4, '\0');
	std::string frames, file;
	for (size_t i = 0; i < count; i++)
		frames += txxx(i);
	if (strcmp(argv[1], "aiff") == 0) {
		std::string chunks = iff_chunk("COMM", be_bytes(2, 2) + be_bytes(rate / 10, 4) + be_bytes(16, 2) +
		                                           aiff_extended(rate));
		for (size_t i = 0; i < count; i++)
			chunks += iff_chunk("ANNO", "c" + std::to_string(i));
		chunks += iff_chunk("ID3 ", id3_tag(3, frames)) + iff_chunk("SSND", std::string(8, '\0') + silence);
		file = "FORM" + be_bytes(4 + chunks.size(), 4) + "AIFF" + chunks;
	} else {
		std::string tag = id3_tag(3, frames);
		file = wav_header((uint32_t)silence.size(), 2, rate, "id3 " + le_bytes(tag.size(), 4) + tag +
		                                                         std::string(tag.size() & 1, '\0')) +
		       silence;
	}
	if (fwrite(file.data(), 1, file.size(), stdout) != file.size() || fflush(stdout) != 0) {
		fprintf(stderr, "bench-maketags: error writing standard output\n");
		return 1;
	}
	return 0;
}
