#include "session_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/message_text.h"

#ifndef KP_VERSION
#error "KP_VERSION (the project's version) is set by the build"
#endif

namespace host::sdl {

SessionRecorder::~SessionRecorder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SessionRecorder::open(const std::string& path, const Options& options, int clock_start_seconds) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return printable(path) + ": cannot be written (" + std::strerror(errno) + ")";
  const std::string header = session_script_header(KP_VERSION, "--record in the window", clock_start_seconds,
                                                   options.graphics, !options.instant);
  std::lock_guard lock(mutex_);
  write_all(header);
  if (!error_.empty()) return error_;
  return {};
}

void SessionRecorder::on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  lines_.add(action, code, replay_ms);
}

void SessionRecorder::write_all(const std::string& text) {
  std::size_t done = 0;
  while (error_.empty() && done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = printable(path_) + ": cannot be written (" + std::strerror(n < 0 ? errno : ENOSPC) + ")";
      break;
    }
    done += static_cast<std::size_t>(n);
  }
}

void SessionRecorder::flush() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  const std::string lines = lines_.take();
  if (!lines.empty()) write_all(lines);
}

std::string SessionRecorder::finish(const std::string& how_it_ended) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return error_;
  write_all(lines_.take() + "# end: " + how_it_ended + "\n");
  if (::close(fd_) != 0 && error_.empty()) {
    error_ = printable(path_) + ": cannot be written (" + std::strerror(errno) + ")";
  }
  fd_ = -1;
  return error_;
}

}  // namespace host::sdl
