// bench-measure REPS INPUT PROGRAM [ARG...]: runs PROGRAM REPS times with
// standard input read from the file INPUT (so it is seekable) and standard
// output and standard error thrown away, and prints one line: the median
// CPU time of a run (user + system, seconds) and the largest peak resident
// set of the runs (KiB), both as the kernel accounts them for the child.
// A run that does not exit with status 0 ends the measurement with status 1.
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

} // namespace

int main(int argc, char **argv)
{
	int reps = argc >= 4 ? atoi(argv[1]) : 0;
	if (reps < 1 || reps > 1000) {
		fprintf(stderr, "usage: bench-measure REPS INPUT PROGRAM [ARG...] (1 <= REPS <= 1000)\n");
		return 2;
	}
	static double seconds[1000];
	long peakkib = 0;

	for (int run = 0; run < reps; run++) {
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 0, argv[2], O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		pid_t child;
		int failed = posix_spawn(&child, argv[3], &actions, NULL, argv + 3, environ);
		posix_spawn_file_actions_destroy(&actions);
		if (failed != 0) {
			fprintf(stderr, "bench-measure: cannot run %s: %s\n", argv[3], strerror(failed));
			return 1;
		}
		int status;
		struct rusage usage;
		if (wait4(child, &status, 0, &usage) != child) {
			perror("bench-measure: wait4");
			return 1;
		}
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			fprintf(stderr, "bench-measure: %s < %s did not exit with status 0\n", argv[3],
			        argv[2]);
			return 1;
		}
		seconds[run] = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
		               usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
		if (usage.ru_maxrss > peakkib)
			peakkib = usage.ru_maxrss;
	}
	qsort(seconds, reps, sizeof *seconds, compare_doubles);
	double median = reps % 2 ? seconds[reps / 2] : (seconds[reps / 2 - 1] + seconds[reps / 2]) / 2;
	printf("%.4f %ld\n", median, peakkib);
	return 0;
}
