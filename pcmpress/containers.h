// SPDX-License-Identifier: ISC
// The containers that pcmpress takes, a row each: its kind, the name that
// the messages about its format use, the name under which the refusals
// list it, and its walker. A kind without its row does not compile.
#ifndef PCMPRESS_CONTAINERS_H
#define PCMPRESS_CONTAINERS_H

#include <string>

#include "aiff.h"
#include "au.h"
#include "bare.h"
#include "caf.h"
#include "flac.h"
#include "ircam.h"
#include "nist.h"
#include "svx.h"
#include "walk.h"
#include "wav.h"

struct container {
	enum input_kind kind;
	const char *name;
	const char *listed; // NULL: a form listed under another row's name, or not a file of samples
	walker walk;
};

inline constexpr struct container containers[] = {
    {INPUT_BARE, "WAV", NULL, bare_walk},
    {INPUT_WAV, "WAV", "WAV", wav_walk},
    {INPUT_RIFX, "WAV", NULL, wav_walk},
    {INPUT_AIFF, "AIFF", "AIFF", aiff_walk},
    {INPUT_AIFC, "AIFF-C", NULL, aiff_walk},
    {INPUT_CAF, "CAF", "CAF", caf_walk},
    {INPUT_WAVE64, "Wave64", "Wave64", wav_walk},
    {INPUT_AU, "AU", "AU", au_walk},
    {INPUT_8SVX, "8SVX", "8SVX", svx_walk},
    {INPUT_FLAC, "FLAC", NULL, flac_walk},
    {INPUT_OGG_FLAC, "FLAC", NULL, flac_walk},
    {INPUT_IRCAM, "IRCAM", "IRCAM", ircam_walk},
    {INPUT_NIST, "NIST SPHERE", "NIST SPHERE", nist_walk},
};

constexpr bool containers_in_kind_order()
{
	int row = 0;
	for (const auto &container : containers)
		if (container.kind != row++)
			return false;
	return row == INPUT_ENCODED_KINDS;
}
static_assert(containers_in_kind_order(), "containers[] must hold one row for each taken kind, in kind order");

// The row of a kind below INPUT_ENCODED_KINDS.
inline const struct container *container_of(enum input_kind kind)
{
	return &containers[kind];
}

// What pcmpress takes, as the refusals end: the files it lists by name,
// FLAC, and bare samples.
inline const char *containers_taken()
{
	static std::string taken;
	if (!taken.empty())
		return taken.c_str();
	std::vector<const char *> files;
	for (const auto &container : containers)
		if (container.listed != NULL)
			files.push_back(container.listed);
	taken = "pcmpress takes PCM in ";
	for (size_t i = 0; i < files.size(); i++)
		taken += std::string(i == 0 ? "" : i + 1 < files.size() ? ", " : " or ") + files[i];
	taken += " files, FLAC, or bare 16-bit stereo samples.";
	return taken.c_str();
}

#endif
