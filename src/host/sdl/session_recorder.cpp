#include "session_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/message_text.h"

#ifndef KP_VERSION
#error "KP_VERSION (the project's version) is set by the build"
#endif

namespace host::sdl {

namespace {

// Where the next write lands in a regular file (at its end when it is opened for appending,
// as a shell's '>>' opens our standard output), or -1 where that is not known.
off_t write_position(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_size : -1;
  }
  return lseek(fd, 0, SEEK_CUR);
}

}  // namespace

std::string SessionRecorder::open(const std::string& path, const Options& options, int clock_start_seconds) {
  std::lock_guard lock(mutex_);
  failed_ = false;
  if (auto error = file_.open(path); !error.empty()) return error;
  const std::string header = session_script_header(KP_VERSION, "--record in the window", clock_start_seconds,
                                                   options.graphics, !options.instant);
  // The header goes into a replacement before it takes the file's name: a file that cannot
  // take it is left as it was.
  std::size_t done = 0;
  while (done < header.size()) {
    const ssize_t n = ::write(file_.fd(), header.data() + done, header.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string error = file_.reason(n < 0 ? errno : ENOSPC);
      file_.close();
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (auto error = file_.place(); !error.empty()) {
    file_.close();
    return error;
  }
  return {};
}

bool SessionRecorder::is_open() const {
  std::lock_guard lock(mutex_);
  return file_.is_open();
}

bool SessionRecorder::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void SessionRecorder::on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) {
  std::lock_guard lock(mutex_);
  if (!file_.is_open()) return;
  lines_.add(action, code, replay_ms);
}

bool SessionRecorder::write_lines(const std::string& text) {
  const int fd = file_.fd();
  const off_t start = file_.regular() ? write_position(fd) : -1;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error_number = n < 0 ? errno : ENOSPC;
      // What was written of the last line is taken back: the file ends at a whole line.
      const std::size_t whole = done == 0 ? 0 : text.rfind('\n', done - 1) + 1;
      if (start >= 0 && done > whole) (void)!ftruncate(fd, start + static_cast<off_t>(whole));
      std::fprintf(stderr,
                   "keyboard-practice: %s; the recording stops here, at its last whole line, and the "
                   "session goes on\n",
                   file_.reason(error_number).c_str());
      file_.close();
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SessionRecorder::flush() {
  std::lock_guard lock(mutex_);
  if (!file_.is_open()) return;
  const std::string lines = lines_.take();
  if (!lines.empty()) write_lines(lines);
}

void SessionRecorder::finish(const std::string& how_it_ended) {
  std::lock_guard lock(mutex_);
  if (!file_.is_open()) return;
  if (!write_lines(lines_.take() + "# end: " + how_it_ended + "\n")) return;
  if (auto error = file_.close(); !error.empty()) {
    std::fprintf(stderr, "keyboard-practice: %s\n", error.c_str());
    failed_ = true;
  }
}

}  // namespace host::sdl
