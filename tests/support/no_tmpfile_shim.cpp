// Loaded with LD_PRELOAD into the program under test: open() with O_TMPFILE fails with
// EOPNOTSUPP, as on a file system that cannot make unnamed files, so the program falls back
// to named temporary files. Every other open goes to the C library's own.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

// One open function: the mode argument is there when the flags create a file; O_TMPFILE
// fails, the rest goes to the next library's function of that name.
template <typename... Leading>
int open_without_unnamed_files(const char* name, va_list& rest, int flags, Leading... leading) {
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const auto mode = (flags & O_CREAT) != 0 || unnamed ? static_cast<mode_t>(va_arg(rest, int)) : mode_t{0};
  if (unnamed) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using Open = int (*)(Leading..., int, ...);
  const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
  return next(leading..., flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_without_unnamed_files("open", rest, flags, path);
  va_end(rest);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_without_unnamed_files("open64", rest, flags, path);
  va_end(rest);
  return fd;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_without_unnamed_files("openat", rest, flags, folder, path);
  va_end(rest);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_without_unnamed_files("openat64", rest, flags, folder, path);
  va_end(rest);
  return fd;
}

}  // extern "C"
