// Loaded with LD_PRELOAD into the program under test: open() with O_TMPFILE fails with
// EOPNOTSUPP, as on a file system that cannot make unnamed files, so the program falls back
// to named temporary files. Every other open goes to the C library's own.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument, there when the flags create a file.
mode_t mode_of(int flags, va_list& rest) {
  return (flags & O_CREAT) != 0 || unnamed(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_of(flags, rest);
  va_end(rest);
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const Open real = next<Open>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_of(flags, rest);
  va_end(rest);
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const Open real = next<Open>("open64");
  return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_of(flags, rest);
  va_end(rest);
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const OpenAt real = next<OpenAt>("openat");
  return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = mode_of(flags, rest);
  va_end(rest);
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const OpenAt real = next<OpenAt>("openat64");
  return real(folder, path, flags, mode);
}

}  // extern "C"
