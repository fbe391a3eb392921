// SPDX-License-Identifier: ISC
// bench-measure REPS INPUT PROGRAM...: runs each PROGRAM (a path, then its
// arguments, if any, each after one blank) REPS
// times, taking turns so that a change in the machine's load falls on all of
// them alike, with standard input read from the file INPUT (so it is
// seekable) and standard output and standard error thrown away. Prints one
// line with three figures per PROGRAM: the median and the least CPU time of
// its runs (user + system, seconds; the least is the run the other load on
// the machine disturbed least) and the largest peak resident set of its runs
// (KiB), all as the kernel accounts them for the child. A run that does not exit with
// status 0 ends the measurement with status 1.
//
// The kernel carries the peak resident set of the process image that a child
// replaces over into the child's figure, so this program keeps its own small:
// no C++ library, nothing allocated.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

int compare_doubles(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;
	return x < y ? -1 : x > y;
}


// Runs `program` once as described above; stores its CPU seconds and peak
// resident set. Returns 0, or 1 after a message.
int run_once(const char *program, const char *input, double *seconds, long *peakkib)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	// The path and its arguments, split at the blanks of a copy.
	static char words[4096];
	char *childargv[16];
	int count = 0;
	snprintf(words, sizeof words, "%s", program);
	for (char *word = strtok(words, " "); word != NULL && count < 15; word = strtok(NULL, " "))
		childargv[count++] = word;
	childargv[count] = NULL;
	pid_t child;
	int failed = posix_spawn(&child, childargv[0], &actions, NULL, childargv, environ);
	posix_spawn_file_actions_destroy(&actions);
	if (failed != 0) {
		fprintf(stderr, "bench-measure: cannot run %s: %s\n", program, strerror(failed));
		return 1;
	}
	int status;
	struct rusage usage;
	if (wait4(child, &status, 0, &usage) != child) {
		perror("bench-measure: wait4");
		return 1;
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "bench-measure: %s < %s did not exit with status 0\n", program, input);
		return 1;
	}
	*seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
	           usage.ru_stime.tv_usec / 1e6;
	*peakkib = usage.ru_maxrss;
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	int reps = argc >= 4 ? atoi(argv[1]) : 0;
	int programs = argc - 3;
	if (reps < 1 || reps > 100 || programs > 8) {
		fprintf(stderr, "usage: bench-measure REPS INPUT PROGRAM... "
		                "(1 <= REPS <= 100, at most 8 programs)\n");
		return 2;
	}
	static double seconds[8][100];
	long peakkib[8] = {0};

	for (int run = 0; run < reps; run++) {
		for (int p = 0; p < programs; p++) {
			long kib;
			if (run_once(argv[3 + p], argv[2], &seconds[p][run], &kib) != 0)
				return 1;
			if (kib > peakkib[p])
				peakkib[p] = kib;
		}
	}
	for (int p = 0; p < programs; p++) {
		double *times = seconds[p];
		qsort(times, reps, sizeof *times, compare_doubles);
		double median = reps % 2 ? times[reps / 2] : (times[reps / 2 - 1] + times[reps / 2]) / 2;
		printf("%s%.4f %.4f %ld", p ? " " : "", median, times[0], peakkib[p]);
	}
	printf("\n");
	return 0;
}
