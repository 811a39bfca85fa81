#pragma once
// One child-proof window at a time for a user on a display: each --kiosk window holds a lock
// file for every display its environment names (the Wayland display and its XWayland are one
// desktop), in $XDG_RUNTIME_DIR (else in a folder of the user's own under /tmp). The lock is
// flock's, so it goes with the process however it ends: a file left by a crash locks nothing.
#include <string>
#include <vector>

namespace host::sdl {

// The lock file's name for a display as the environment names it: WAYLAND_DISPLAY's value
// (a name, or a path) or DISPLAY's (":0", ":0.0" and "unix:0" are one display). Only letters,
// digits, '.', '-' and '_' are kept; "" for an empty name.
std::string wayland_display_lock_name(const std::string& wayland_display);
std::string x_display_lock_name(const std::string& x_display);

class KioskLock {
 public:
  enum class Outcome {
    Taken,          // this process holds the lock of every display named
    HeldElsewhere,  // another child-proof window holds one of them
    Failed,         // the lock files could not be made: no lock is held
  };

  KioskLock() = default;
  ~KioskLock();
  KioskLock(const KioskLock&) = delete;
  KioskLock& operator=(const KioskLock&) = delete;

  // Takes the locks named (lock file names, as above) in the folder. message gets the line
  // for the user: who holds the lock, or why none could be made.
  Outcome take(const std::string& folder, const std::vector<std::string>& names, std::string& message);
  // Lets every lock go.
  void release();

 private:
  std::vector<int> fds_;
};

// Where the lock files go: $XDG_RUNTIME_DIR when it is an absolute path, else a folder of
// this user's own, made if missing (/tmp/keyboard-practice-UID, mode 0700, checked to be
// ours). "" and the reason in error when there is none to be had.
std::string kiosk_lock_folder(std::string& error);

}  // namespace host::sdl
