// Preloaded into the program by measure-sound.sh: every fwrite reaches its file at once, so
// that the stream that SDL's disk audio driver writes after each callback can be watched
// buffer by buffer (stdio would hold it back in 4 KB pieces).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static size_t (*real_fwrite)(const void*, size_t, size_t, FILE*) = NULL;
  if (real_fwrite == NULL) real_fwrite = (size_t(*)(const void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fwrite");
  const size_t written = real_fwrite(data, size, count, stream);
  fflush(stream);
  return written;
}
