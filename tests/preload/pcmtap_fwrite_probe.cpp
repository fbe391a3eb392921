// SPDX-License-Identifier: ISC
// Preloaded into a tool to log, in order, every write call it makes to
// standard output and standard error, to the file named by VT_PROBE_LOG:
//   "out <size> <count>\n"      for fwrite(..., size, count, stdout)
//   "err <length> <bytes>\n"    for text written to stderr (the bytes raw)
// The calls are then passed on unchanged. The compiler turns
// fprintf(stderr, "fixed text") into fwrite and may use fputs or fputc, so
// all of these are caught.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int log_fd = -2;

void log_bytes(const std::string &line)
{
	if (log_fd == -2) {
		const char *path = getenv("VT_PROBE_LOG");
		log_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
	}
	if (log_fd < 0)
		return;
	size_t done = 0;
	while (done < line.size()) {
		ssize_t n = write(log_fd, line.data() + done, line.size() - done);
		if (n <= 0)
			return;
		done += (size_t)n;
	}
}

void log_err(const char *text, size_t length)
{
	log_bytes("err " + std::to_string(length) + " " + std::string(text, length) + "\n");
}

template <typename F> F real(const char *name)
{
	return (F)dlsym(RTLD_NEXT, name);
}

} // namespace

extern "C" {

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
	static auto next = real<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
	if (stream == stdout)
		log_bytes("out " + std::to_string(size) + " " + std::to_string(count) + "\n");
	else if (stream == stderr)
		log_err((const char *)data, size * count);
	return next(data, size, count, stream);
}

int fputs(const char *text, FILE *stream)
{
	static auto next = real<int (*)(const char *, FILE *)>("fputs");
	if (stream == stderr)
		log_err(text, strlen(text));
	return next(text, stream);
}

int fputc(int c, FILE *stream)
{
	static auto next = real<int (*)(int, FILE *)>("fputc");
	if (stream == stderr) {
		char byte = (char)c;
		log_err(&byte, 1);
	}
	return next(c, stream);
}

int vfprintf(FILE *stream, const char *format, va_list args)
{
	static auto next = real<int (*)(FILE *, const char *, va_list)>("vfprintf");
	if (stream == stderr) {
		va_list copy;
		va_copy(copy, args);
		char text[4096];
		int n = vsnprintf(text, sizeof text, format, copy);
		va_end(copy);
		if (n > 0)
			log_err(text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
	}
	return next(stream, format, args);
}

int fprintf(FILE *stream, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	int n = vfprintf(stream, format, args);
	va_end(args);
	return n;
}

int __fprintf_chk(FILE *stream, int, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	int n = vfprintf(stream, format, args);
	va_end(args);
	return n;
}

} // extern "C"
