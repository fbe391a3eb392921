// SPDX-License-Identifier: ISC
// Preloaded into jumpcheck (LD_PRELOAD) to make one libvorbisfile call die
// of a genuine fault, or never return, the way a damaged file can make the
// library do: the tests show what the tool then reports.
//
// Selected by the environment (nothing changes when VT_CRASH_CALL is unset):
//   VT_CRASH_CALL      ov_read, ov_raw_seek, ov_pcm_seek_page, ov_pcm_seek,
//                      ov_time_seek_page or ov_time_seek
//   VT_CRASH_AT        the tool's call of it that misbehaves, counted from 1
//   VT_CRASH_HOW       fpe (an integer division by zero), segv (a write
//                      through a null pointer), bus (SIGBUS raised), ill (a
//                      trap instruction) or hang (the call never returns)
//   VT_CRASH_ALARM_MS  when set, alarm(n) with n > 0 fires after n times this
//                      many milliseconds instead of n seconds, so that a hang
//                      is reported quickly
//
// libvorbisfile calls its own exported functions through its PLT (ov_time_seek
// uses ov_pcm_seek, the open of a seekable file ov_raw_seek); only the tool's
// outermost calls are counted.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

#include <vorbis/vorbisfile.h>

namespace {

int depth;  // libvorbisfile calls under way (nested ones pass through)
long calls; // outermost calls of the selected function so far

// Counts one outermost call of `name`; when it is the selected one, commits
// the selected fault and does not return.
void maybe_crash(const char *name)
{
	const char *selected = getenv("VT_CRASH_CALL");
	if (depth != 1 || selected == NULL || strcmp(selected, name) != 0)
		return;
	const char *at = getenv("VT_CRASH_AT");
	if (++calls != (at ? atol(at) : 1))
		return;
	const char *how = getenv("VT_CRASH_HOW");
	how = how ? how : "fpe";
	if (strcmp(how, "fpe") == 0) {
		// Both operands read at run time, so that a real division traps.
		volatile int dividend = 1000, zero = 0;
		volatile int quotient = dividend / zero;
		(void)quotient;
		// arm64 divides by zero without a trap; the library would then
		// meet the signal elsewhere, as it does on x86.
		raise(SIGFPE);
	} else if (strcmp(how, "segv") == 0) {
		*(volatile int *)NULL = 1;
	} else if (strcmp(how, "bus") == 0) {
		raise(SIGBUS);
	} else if (strcmp(how, "ill") == 0) {
#ifdef __aarch64__
		// __builtin_trap is a breakpoint there (SIGTRAP); this encoding
		// is permanently undefined.
		__asm__ volatile("udf #0");
#else
		__builtin_trap();
#endif
	}
	for (;;)
		pause();
}

template <typename Function>
Function real(const char *name)
{
	return (Function)dlsym(RTLD_NEXT, name);
}

} // namespace

extern "C" {

unsigned alarm(unsigned seconds)
{
	const char *scale = getenv("VT_CRASH_ALARM_MS");
	if (scale == NULL)
		return real<unsigned (*)(unsigned)>("alarm")(seconds);
	struct itimerval timer = {}, old = {};
	long ms = (long)seconds * atol(scale);
	timer.it_value.tv_sec = ms / 1000;
	timer.it_value.tv_usec = ms % 1000 * 1000;
	setitimer(ITIMER_REAL, &timer, &old);
	return (unsigned)old.it_value.tv_sec;
}

int ov_open_callbacks(void *source, OggVorbis_File *vf, const char *initial, long ibytes, ov_callbacks callbacks)
{
	depth++;
	int result = real<decltype(&ov_open_callbacks)>("ov_open_callbacks")(source, vf, initial, ibytes, callbacks);
	depth--;
	return result;
}

long ov_read(OggVorbis_File *vf, char *buffer, int length, int bigendianp, int word, int sgned, int *bitstream)
{
	depth++;
	maybe_crash("ov_read");
	long result = real<decltype(&ov_read)>("ov_read")(vf, buffer, length, bigendianp, word, sgned, bitstream);
	depth--;
	return result;
}

#define SEEK(name, type)                                           \
	int name(OggVorbis_File *vf, type target)                      \
	{                                                              \
		depth++;                                                   \
		maybe_crash(#name);                                        \
		int result = real<decltype(&name)>(#name)(vf, target);     \
		depth--;                                                   \
		return result;                                             \
	}

SEEK(ov_raw_seek, ogg_int64_t)
SEEK(ov_pcm_seek_page, ogg_int64_t)
SEEK(ov_pcm_seek, ogg_int64_t)
SEEK(ov_time_seek_page, double)
SEEK(ov_time_seek, double)

} // extern "C"
