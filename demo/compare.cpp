// SPDX-License-Identifier: ISC
// demo-compare WAV RAW: compares a 44-byte-header 16-bit WAV with raw 16-bit
// little-endian PCM of the same layout. Prints the frame counts and the
// signal-to-noise ratio of RAW against WAV over the frames both hold.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool load(const char *path, std::vector<unsigned char> &bytes)
{
	FILE *file = fopen(path, "rb");
	if (!file)
		return false;
	unsigned char chunk[65536];
	size_t count;
	while ((count = fread(chunk, 1, sizeof chunk, file)) > 0)
		bytes.insert(bytes.end(), chunk, chunk + count);
	bool ok = !ferror(file);
	fclose(file);
	return ok;
}

int sample(const std::vector<unsigned char> &bytes, size_t offset)
{
	return (int16_t)(uint16_t)(bytes[offset] | bytes[offset + 1] << 8);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned char> wav, raw;
	if (argc != 3 || !load(argv[1], wav) || !load(argv[2], raw) || wav.size() < 44) {
		fprintf(stderr, "usage: demo-compare WAV RAW (both readable)\n");
		return 1;
	}
	size_t inframes = (wav.size() - 44) / 4, outframes = raw.size() / 4;
	size_t common = inframes < outframes ? inframes : outframes;
	double signal = 0, noise = 0;
	for (size_t i = 0; i < common * 2; i++) {
		double in = sample(wav, 44 + 2 * i), out = sample(raw, 2 * i);
		signal += in * in;
		noise += (in - out) * (in - out);
	}
	printf("input frames    %zu\n", inframes);
	printf("decoded frames  %zu\n", outframes);
	if (noise > 0)
		printf("SNR             %.1f dB\n", 10 * std::log10(signal / noise));
	else
		printf("SNR             exact\n");
	return 0;
}
