#include "session_recorder.h"

#include <fcntl.h>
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

std::string clock_text(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

const char* machine_text(machine::GraphicsHardware graphics) {
  switch (graphics) {
    case machine::GraphicsHardware::Colour8: return "8";
    case machine::GraphicsHardware::None: return "none";
    case machine::GraphicsHardware::Colour16: break;
  }
  return "16";
}

}  // namespace

SessionRecorder::~SessionRecorder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SessionRecorder::open(const std::string& path, const Options& options, int clock_start_seconds) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return printable(path) + ": cannot be written (" + std::strerror(errno) + ")";
  std::string header = "# keyboard-practice " KP_VERSION " session, recorded by --record in the window.\n";
  header += "# Replay: keyboard-practice --headless --script FILE (options given there win over these).\n";
  header += "# Key events as they reached the machine, at machine ms on the program's own clock.\n";
  header += "# options: --clock " + clock_text(clock_start_seconds) + " --machine " + machine_text(options.graphics);
  if (!options.instant) header += " --paced";
  header += "\n";
  std::lock_guard lock(mutex_);
  write_all(header);
  if (!error_.empty()) return error_;
  return {};
}

void SessionRecorder::end_repeat_run() {
  if (!repeat_key_) return;
  kept_ += "repeat " + std::string(machine::key_name(*repeat_key_)) + " " + std::to_string(repeat_count_) + "\n";
  repeat_key_.reset();
  repeat_count_ = 0;
}

void SessionRecorder::on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  if (replay_ms > written_until_ms_) {
    end_repeat_run();
    kept_ += "wait " + std::to_string(replay_ms - written_until_ms_) + "\n";
    written_until_ms_ = replay_ms;
  }
  if (action == machine::KeyAction::Repeat) {
    if (repeat_key_ != code) {
      end_repeat_run();
      repeat_key_ = code;
    }
    ++repeat_count_;
    return;
  }
  end_repeat_run();
  kept_ += (action == machine::KeyAction::Down ? "down " : "up ") + std::string(machine::key_name(code)) + "\n";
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
  end_repeat_run();
  if (kept_.empty()) return;
  write_all(kept_);
  kept_.clear();
}

std::string SessionRecorder::finish(const std::string& how_it_ended) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return error_;
  end_repeat_run();
  kept_ += "# end: " + how_it_ended + "\n";
  write_all(kept_);
  kept_.clear();
  if (::close(fd_) != 0 && error_.empty()) {
    error_ = printable(path_) + ": cannot be written (" + std::strerror(errno) + ")";
  }
  fd_ = -1;
  return error_;
}

}  // namespace host::sdl
