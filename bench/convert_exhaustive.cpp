// SPDX-License-Identifier: ISC
// Every one of the 2^32 float bit patterns through pcmtap's dispatched
// conversion, compared with the one-sample rule: first in mono chunks of
// one vector block (8 frames), where a clip flag can hide behind few
// neighbours, then in stereo chunks of 2,048 frames through the interleaving
// layout. Prints the first difference, or the count checked. Not a test:
// it takes minutes natively and far longer under emulation.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pcmtap/convert.h"

namespace {

// Fills `samples` with the patterns from `first` on, in order.
void fill(std::vector<float> &samples, uint64_t first)
{
	for (size_t i = 0; i < samples.size(); i++) {
		uint32_t bits = (uint32_t)(first + i);
		memcpy(&samples[i], &bits, sizeof bits);
	}
}

// 0 when both conversions agree on the chunk, else 1 after a report.
int compare(float *const *pcm, int channels, int frames, uint64_t first)
{
	static int16_t fast[4096], rule[4096];
	int fastclipped = convert_chunk(pcm, channels, frames, fast);
	int ruleclipped = convert_chunk_scalar(pcm, channels, frames, rule);
	if (memcmp(fast, rule, sizeof(int16_t) * channels * frames) == 0 && fastclipped == ruleclipped)
		return 0;
	fprintf(stderr, "convert_exhaustive: %d channel(s), %d frames from pattern %08llx: "
	                "outputs %s, clip flag %d against %d\n",
	        channels, frames, (unsigned long long)first,
	        memcmp(fast, rule, sizeof(int16_t) * channels * frames) ? "differ" : "agree",
	        fastclipped, ruleclipped);
	return 1;
}

} // namespace

int main()
{
	std::vector<float> block(8);
	for (uint64_t first = 0; first < (1ull << 32); first += 8) {
		fill(block, first);
		float *mono = block.data();
		if (compare(&mono, 1, 8, first))
			return 1;
	}
	std::vector<float> both(4096);
	for (uint64_t first = 0; first < (1ull << 32); first += 4096) {
		fill(both, first);
		float *stereo[2] = {both.data(), both.data() + 2048};
		if (compare(stereo, 2, 2048, first))
			return 1;
	}
	printf("convert_exhaustive: all %llu patterns agree, mono blocks and stereo chunks\n",
	       1ull << 32);
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "convert_exhaustive: cannot write the result\n");
		return 1;
	}
	return 0;
}
