// SPDX-License-Identifier: ISC
// The progress line on a terminal: the seconds of audio encoded, and where
// the input states its length the share done and the time left, redrawn in
// place at most four times a second and erased before the run's last
// lines. Only ever shown where standard error is a terminal.
#ifndef PCMPRESS_PROGRESS_H
#define PCMPRESS_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <ctime>

struct progress {
	struct timespec start, last; // when encoding began, when the line was drawn
	bool shown;                  // a line stands on the terminal
};

inline double progress_seconds(const struct timespec *from, const struct timespec *to)
{
	return (double)(to->tv_sec - from->tv_sec) + (double)(to->tv_nsec - from->tv_nsec) / 1e9;
}

inline void progress_start(struct progress *progress)
{
	clock_gettime(CLOCK_MONOTONIC, &progress->start);
	progress->last = progress->start;
	progress->shown = false;
}

// Draws the line for `done` of `length` frames (0: not stated) at `rate`,
// unless one was drawn less than a quarter of a second ago.
inline void progress_show(void *data, uint64_t done, uint64_t length, uint32_t rate)
{
	struct progress *progress = (struct progress *)data;
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (progress_seconds(&progress->last, &now) < 0.25 || rate == 0)
		return;
	progress->last = now;
	double audio = (double)done / rate;
	if (length != 0 && done <= length && done > 0) {
		double share = (double)done / (double)length;
		double left = progress_seconds(&progress->start, &now) * (1 - share) / share;
		fprintf(stderr, "\r\033[K%.1f s of audio encoded, %.0f%%, %.0f s left", audio, share * 100, left);
	} else {
		fprintf(stderr, "\r\033[K%.1f s of audio encoded", audio);
	}
	progress->shown = true;
}

// Erases the line, where one stands.
inline void progress_erase(void *data)
{
	struct progress *progress = (struct progress *)data;
	if (progress->shown)
		fputs("\r\033[K", stderr);
	progress->shown = false;
}

#endif
