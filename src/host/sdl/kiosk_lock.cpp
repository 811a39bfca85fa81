/*
 * Turns display names into lock file names, then locks one file for each with flock without
 * waiting. The lock lives in the open descriptor, so fds_ is the whole state: keeping a descriptor
 * holds a display, closing it lets go. Taking is all or nothing, since a failure on one name
 * releases those already locked. The files stay on disk after release, and only the flock counts.
 */
#include "host/sdl/kiosk_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host::sdl {

namespace {

// Two parts of 100 with the fixed prefixes and suffix make at most 240 characters, within Linux's
// 255 for a file name.
constexpr std::size_t longest_name = 100;

// A '/' becomes '_' too, so a display given as a path stays one file name: "/run/a" gives
// "_run_a".
std::string file_name_safe(const std::string& text) {
  std::string safe;
  for (const char c : text) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    safe.push_back(kept ? c : '_');
    if (safe.size() == longest_name) break;
  }
  return safe;
}

// The pid that the holder wrote into its lock file, or "" if it cannot be read.
std::string holder_of(int fd) {
  char text[32] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return {};
  std::string pid(text, static_cast<std::size_t>(got));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  for (const char c : pid) {
    // Text that is not a plain number gives "", and the message then leaves the process out.
    if (c < '0' || c > '9') return {};
  }
  return pid;
}

}  // namespace

std::string wayland_display_lock_name(const std::string& wayland_display) {
  if (wayland_display.empty()) return {};
  return "wayland-display-" + file_name_safe(wayland_display);
}

std::string x_display_lock_name(const std::string& x_display) {
  // The last colon splits host from number: "box:10.0" gives "x-display-box-10", and ":0.1" gives
  // "x-display-0".
  const auto colon = x_display.rfind(':');
  if (x_display.empty()) return {};
  if (colon == std::string::npos) return "x-display-" + file_name_safe(x_display);
  std::string host = x_display.substr(0, colon);
  if (host == "unix" || host == "localhost") host.clear();  // the local server's socket
  std::string number = x_display.substr(colon + 1);
  if (const auto dot = number.find('.'); dot != std::string::npos) number.resize(dot);  // the screen
  return "x-display-" + (host.empty() ? "" : file_name_safe(host) + "-") + file_name_safe(number);
}

KioskLock::~KioskLock() { release(); }

void KioskLock::release() {
  for (const int fd : fds_) close(fd);  // closing the file lets its lock go
  fds_.clear();
}

KioskLock::Outcome KioskLock::take(const std::string& folder, const std::vector<std::string>& names,
                                   std::string& message) {
  // flock counts a second open of a file as a rival even within one process, so locks from an
  // earlier take must go first, and the names must differ.
  release();
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string path = folder;
    path += "/keyboard-practice-kiosk-";
    path += name;
    path += ".lock";
    // There is no O_TRUNC, because the file may hold another holder's pid until the lock is won.
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and with it the
    // lock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      message = "cannot make the lock file " + path + ": " + std::strerror(errno);
      release();
      return Outcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      const std::string holder = held ? holder_of(fd) : std::string();
      message = held ? "a child-proof window is already open on this display" +
                           (holder.empty() ? std::string() : " (process " + holder + ")") +
                           "; only one may be open at a time"
                     : "cannot lock " + path + ": " + std::strerror(errno);
      // This descriptor is not in fds_ yet, so release() would miss it.
      close(fd);
      release();
      return held ? Outcome::HeldElsewhere : Outcome::Failed;
    }
    // The holder's pid, for the message of a window refused later.
    const std::string pid = std::to_string(getpid()) + "\n";
    // A failure only leaves the pid out of that message.
    [[maybe_unused]] const bool written =
        ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    fds_.push_back(fd);
  }
  return Outcome::Taken;
}

std::string kiosk_lock_folder(std::string& error) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') return runtime;
  const uid_t uid = getuid();
  std::string folder = "/tmp/keyboard-practice-" + std::to_string(uid);
  // A folder that already exists is fine here; the check below decides whether it may be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return {};
  }
  // Someone else's folder, or a link planted in its place, is not used.
  struct stat status {};
  // lstat looks at a link itself, so a link fails S_ISDIR. Any group or other permission bit
  // refuses the folder, as 0755 would.
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != uid ||
      (status.st_mode & 077) != 0) {
    error = folder + " is not a folder of this user's own (mode 0700)";
    return {};
  }
  return folder;
}

}  // namespace host::sdl
