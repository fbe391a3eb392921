// SPDX-License-Identifier: ISC
// Preloaded into easytap, linkscan or jumpcheck (LD_PRELOAD) to make one
// libvorbisfile call, or the reading of standard input, misbehave once, so
// that the tests can show each check of the tools firing.
//
// Selected by the environment (nothing is changed when VT_FAULT is unset):
//   VT_FAULT        what misbehaves:
//                     seek_fail    the arming seek call itself returns VT_FAULT_VALUE
//                     seek_signal  the arming seek call raises signal VT_FAULT_VALUE
//                     raw_tell, pcm_tell, time_tell
//                                  the tell reports base + VT_FAULT_DELTA
//                     read_byte    ov_read works, then byte VT_FAULT_BYTE of its
//                                  output gets VT_FAULT_DELTA added
//                     read_fail    ov_read returns VT_FAULT_VALUE without decoding
//                     read_fail_ferror
//                                  the same, after setting stdin's error indicator
//                     pcm_total    ov_pcm_total reports base + VT_FAULT_DELTA
//                     null_offsets ov_open_callbacks leaves offsets and
//                                  dataoffsets of the record null
//   VT_FAULT_AFTER  name of a seek call (ov_raw_seek, ov_pcm_seek_page,
//                   ov_pcm_seek, ov_time_seek_page, ov_time_seek): the fault
//                   arms at that call's VT_FAULT_CALL-th use by the tool
//                   (1-based). Unset: armed from the start.
//   VT_FAULT_STOP   a later use of the same seek call (counted like
//                   VT_FAULT_CALL) that fails with VT_FAULT_VALUE, so that a
//                   run shows a harmless fault passing and then stops early
//   VT_FAULT_SKIP   calls of the faulty function let through once armed (0)
//   VT_FAULT_COUNT  consecutive calls that then misbehave (1)
//   VT_FAULT_BASE   for the tells: request (the arming seek's argument), real
//                   (what the library says), total (the whole stream's
//                   length: ov_raw_total, ov_pcm_total or ov_time_total of
//                   link -1), zero
//   VT_FAULT_DELTA  a number added to the base (a double for time_tell)
//   VT_FAULT_VALUE  result of a failing seek or read (default -3, OV_HOLE)
//   VT_FAULT_BYTE   index of the byte changed by read_byte (0)
//
// Only the tool's own calls count: libvorbisfile calls its exported
// functions through its PLT too (ov_time_seek uses ov_pcm_seek, for one),
// and those nested calls are passed through untouched.

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <type_traits>
#include <unistd.h>

#include <vorbis/vorbisfile.h>

namespace {

// Plain data only: the tool may call in before C++ constructors of this
// library have run, so the selection is read at the first call instead.
struct Fault {
	const char *kind;
	const char *after;
	long call;
	long stop;
	long skip;
	long count;
	const char *base;
	double delta;
	long value;
	long byte;
};

Fault fault;
bool selection_read;
bool armed;          // the arming seek has happened
long arming_calls;   // uses of the arming seek so far
long faulty_seen;    // calls of the faulty function since arming
double request;      // argument of the arming seek
int depth;           // nesting: nonzero inside a libvorbisfile call

long env_long(const char *name, long fallback)
{
	const char *text = getenv(name);
	return text && *text ? strtol(text, nullptr, 10) : fallback;
}

const char *env_text(const char *name, const char *fallback)
{
	const char *text = getenv(name);
	return text ? text : fallback;
}

void read_selection()
{
	if (selection_read)
		return;
	selection_read = true;
	fault.kind = env_text("VT_FAULT", "");
	fault.after = env_text("VT_FAULT_AFTER", "");
	fault.call = env_long("VT_FAULT_CALL", 1);
	fault.stop = env_long("VT_FAULT_STOP", 0);
	fault.skip = env_long("VT_FAULT_SKIP", 0);
	fault.count = env_long("VT_FAULT_COUNT", 1);
	fault.base = env_text("VT_FAULT_BASE", "real");
	fault.delta = strtod(env_text("VT_FAULT_DELTA", "0"), nullptr);
	fault.value = env_long("VT_FAULT_VALUE", OV_HOLE);
	fault.byte = env_long("VT_FAULT_BYTE", 0);
	armed = !*fault.after;
}

bool is(const char *text, const char *name)
{
	return strcmp(text, name) == 0;
}

template <typename F> F next(const char *name)
{
	static_assert(sizeof(F) == sizeof(void *), "function pointer");
	void *symbol = dlsym(RTLD_NEXT, name);
	if (!symbol) {
		fprintf(stderr, "vorbisfile_fault: no %s\n", name);
		abort();
	}
	F function;
	memcpy(&function, &symbol, sizeof function);
	return function;
}

// Called at the tool's own use of a seek: counts it and arms the fault at
// the chosen use. True when this very call is the one chosen.
bool seek_used(const char *name, double argument)
{
	read_selection();
	if (depth || !is(fault.after, name))
		return false;
	if (++arming_calls != fault.call)
		return false;
	armed = true;
	faulty_seen = 0;
	request = argument;
	return true;
}

// Called at the tool's own use of the function that `kind` disturbs: true
// when this call is to misbehave.
bool strikes(const char *kind)
{
	read_selection();
	if (!is(fault.kind, kind) || depth || !armed)
		return false;
	long index = faulty_seen++;
	return index >= fault.skip && index < fault.skip + fault.count;
}

// Leaves standard input with its error indicator set, the way a failing
// read(2) does: whatever is buffered is dropped, descriptor 0 becomes a
// directory and one real read is tried on it.
size_t break_stdin(size_t (*real_fread)(void *, size_t, size_t, FILE *))
{
	__fpurge(stdin);
	int directory = open("/", O_RDONLY | O_DIRECTORY);
	if (directory >= 0) {
		dup2(directory, 0);
		close(directory);
	}
	char scratch;
	return real_fread(&scratch, 1, 1, stdin);
}

template <typename Result, typename Real>
Result tell_with_fault(const char *kind, Real real, Result (*total)(OggVorbis_File *, int),
                       OggVorbis_File *vf)
{
	bool strike = strikes(kind);
	depth++;
	Result result = real(vf);
	Result base = result;
	if (strike) {
		if (is(fault.base, "request"))
			base = (Result)request;
		else if (is(fault.base, "total"))
			base = total(vf, -1);
		else if (is(fault.base, "zero"))
			base = 0;
	}
	depth--;
	if (!strike)
		return result;
	if constexpr (std::is_floating_point<Result>::value)
		return base + fault.delta;
	else
		return base + (Result)llround(fault.delta);
}

template <typename Position>
int seek_with_fault(const char *name, int (*real)(OggVorbis_File *, Position), OggVorbis_File *vf,
                    Position position)
{
	if (seek_used(name, (double)position)) {
		if (is(fault.kind, "seek_fail"))
			return (int)fault.value;
		if (is(fault.kind, "seek_signal"))
			raise((int)fault.value);
	}
	if (!depth && is(fault.after, name) && arming_calls == fault.stop)
		return (int)fault.value;
	depth++;
	int result = real(vf, position);
	depth--;
	return result;
}

} // namespace

extern "C" {

int ov_open_callbacks(void *datasource, OggVorbis_File *vf, const char *initial, long ibytes,
                      ov_callbacks callbacks)
{
	static auto real = next<int (*)(void *, OggVorbis_File *, const char *, long, ov_callbacks)>(
	    "ov_open_callbacks");
	depth++;
	int result = real(datasource, vf, initial, ibytes, callbacks);
	depth--;
	read_selection();
	if (result == 0 && is(fault.kind, "null_offsets")) {
		free(vf->offsets);
		free(vf->dataoffsets);
		vf->offsets = nullptr;
		vf->dataoffsets = nullptr;
	}
	return result;
}

int ov_raw_seek(OggVorbis_File *vf, ogg_int64_t position)
{
	static auto real = next<int (*)(OggVorbis_File *, ogg_int64_t)>("ov_raw_seek");
	return seek_with_fault("ov_raw_seek", real, vf, position);
}

int ov_pcm_seek_page(OggVorbis_File *vf, ogg_int64_t position)
{
	static auto real = next<int (*)(OggVorbis_File *, ogg_int64_t)>("ov_pcm_seek_page");
	return seek_with_fault("ov_pcm_seek_page", real, vf, position);
}

int ov_pcm_seek(OggVorbis_File *vf, ogg_int64_t position)
{
	static auto real = next<int (*)(OggVorbis_File *, ogg_int64_t)>("ov_pcm_seek");
	return seek_with_fault("ov_pcm_seek", real, vf, position);
}

int ov_time_seek_page(OggVorbis_File *vf, double position)
{
	static auto real = next<int (*)(OggVorbis_File *, double)>("ov_time_seek_page");
	return seek_with_fault("ov_time_seek_page", real, vf, position);
}

int ov_time_seek(OggVorbis_File *vf, double position)
{
	static auto real = next<int (*)(OggVorbis_File *, double)>("ov_time_seek");
	return seek_with_fault("ov_time_seek", real, vf, position);
}

ogg_int64_t ov_pcm_total(OggVorbis_File *vf, int link)
{
	static auto real = next<ogg_int64_t (*)(OggVorbis_File *, int)>("ov_pcm_total");
	bool strike = strikes("pcm_total");
	depth++;
	ogg_int64_t result = real(vf, link);
	depth--;
	if (!strike)
		return result;
	return (is(fault.base, "zero") ? 0 : result) + (ogg_int64_t)llround(fault.delta);
}

ogg_int64_t ov_raw_tell(OggVorbis_File *vf)
{
	static auto real = next<ogg_int64_t (*)(OggVorbis_File *)>("ov_raw_tell");
	static auto total = next<ogg_int64_t (*)(OggVorbis_File *, int)>("ov_raw_total");
	return tell_with_fault("raw_tell", real, total, vf);
}

ogg_int64_t ov_pcm_tell(OggVorbis_File *vf)
{
	static auto real = next<ogg_int64_t (*)(OggVorbis_File *)>("ov_pcm_tell");
	static auto total = next<ogg_int64_t (*)(OggVorbis_File *, int)>("ov_pcm_total");
	return tell_with_fault("pcm_tell", real, total, vf);
}

double ov_time_tell(OggVorbis_File *vf)
{
	static auto real = next<double (*)(OggVorbis_File *)>("ov_time_tell");
	static auto total = next<double (*)(OggVorbis_File *, int)>("ov_time_total");
	return tell_with_fault("time_tell", real, total, vf);
}

long ov_read(OggVorbis_File *vf, char *buffer, int length, int bigendianp, int word, int sgned,
             int *bitstream)
{
	static auto real = next<long (*)(OggVorbis_File *, char *, int, int, int, int, int *)>("ov_read");
	if (strikes("read_fail"))
		return fault.value;
	if (strikes("read_fail_ferror")) {
		static auto real_fread = next<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
		break_stdin(real_fread);
		return fault.value;
	}
	bool change = strikes("read_byte");
	depth++;
	long result = real(vf, buffer, length, bigendianp, word, sgned, bitstream);
	depth--;
	if (change && result > fault.byte)
		buffer[fault.byte] = (char)(buffer[fault.byte] + (int)llround(fault.delta));
	return result;
}

} // extern "C"
