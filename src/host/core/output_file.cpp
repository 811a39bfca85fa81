#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "host/message_text.h"

namespace host {

namespace {

constexpr int max_link_hops = 40;

std::string shown(const std::string& path) { return printable(path); }
std::string reason(const std::string& path, int error_number) {
  return shown(path) + ": " + std::strerror(error_number);
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The descriptor N a canonical /proc/PID/fd/N names, when PID is this process.
int own_descriptor(const std::string& path) {
  const std::string prefix = "/proc/" + std::to_string(getpid()) + "/fd/";
  if (!starts_with(path, prefix) || path.size() == prefix.size() || path.size() - prefix.size() > 9) return -1;
  int n = 0;
  for (std::size_t i = prefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return -1;
    n = n * 10 + (path[i] - '0');
  }
  return n;
}

// Named temporary files not yet renamed into place, removed if the run ends first.
std::mutex pending_mutex;
std::set<std::string>& pending_files() {
  static auto* files = new std::set<std::string>;  // outlives every static destructor
  return *files;
}
void remove_pending_at_exit() { remove_pending_temporary_files(); }

void add_pending(const std::string& path) {
  static const bool registered = [] { return std::atexit(remove_pending_at_exit) == 0; }();
  (void)registered;
  std::lock_guard lock(pending_mutex);
  pending_files().insert(path);
}
void forget_pending(const std::string& path) {
  std::lock_guard lock(pending_mutex);
  pending_files().erase(path);
}

// A short hidden name beside the target, so that a target's name of up to 255 bytes leaves room.
std::string temporary_name(const std::string& folder) {
  static thread_local std::mt19937 random(std::random_device{}());
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = folder == "/" ? "/.kp-" : folder + "/.kp-";
  for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

// A file in the folder that no one else can see: unnamed if the file system can, else under
// a temporary name (set in named). Returns the descriptor or -1 with errno set.
int make_temporary(const std::string& folder, std::string& named) {
  named.clear();
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name(folder);
    const int named_fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (named_fd >= 0) {
      named = candidate;
      add_pending(named);
      return named_fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Gives an unnamed temporary file the name `name`. Returns 0 or an errno value.
int link_unnamed(int fd, const std::string& name) {
  if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  // Without the privilege for AT_EMPTY_PATH, the descriptor's /proc entry names it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Splits a path into its folder ("." when none) and last name.
void split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace

void remove_pending_temporary_files() {
  std::lock_guard lock(pending_mutex);
  for (const std::string& path : pending_files()) unlink(path.c_str());
  pending_files().clear();
}

std::string resolve_output(const std::string& path, OutputTarget& target) {
  target = OutputTarget{};
  target.path = path;
  if (path.empty()) return "an empty file name";
  std::string current = path;
  bool special = false;  // the chain passed through /dev or /proc, where names are the kernel's
  for (int hop = 0;; ++hop) {
    if (hop > max_link_hops) return reason(path, ELOOP);
    std::string folder;
    std::string name;
    split(current, folder, name);
    char canonical[PATH_MAX];
    if (realpath(folder.c_str(), canonical) == nullptr) return reason(path, errno);
    folder = canonical;
    if (name.empty() || name == "." || name == "..") {
      struct stat info {};
      if (stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return reason(path, EISDIR);
      return reason(path, ENOENT);
    }
    const std::string full = (folder == "/" ? "" : folder) + "/" + name;
    if (starts_with(full, "/dev/") || starts_with(full, "/proc/")) special = true;
    struct stat link_info {};
    if (lstat(full.c_str(), &link_info) != 0) {
      if (errno != ENOENT) return reason(path, errno);
      if (hop > 0) return shown(path) + ": a symbolic link to nothing (" + shown(current) + " does not exist)";
      if (special) return reason(path, ENOENT);  // /dev and /proc names are not made here
      struct stat folder_info {};
      if (stat(folder.c_str(), &folder_info) != 0) return reason(path, errno);
      target.final_path = full;
      target.folder = folder;
      target.device = folder_info.st_dev;
      target.inode = folder_info.st_ino;
      target.new_name = name;
      return {};
    }
    // /proc's links (a descriptor's) are the kernel's own: what they reach is found by stat,
    // not by reading them as names.
    if (S_ISLNK(link_info.st_mode) && !starts_with(full, "/proc/")) {
      std::string link(PATH_MAX, '\0');
      const ssize_t length = readlink(full.c_str(), link.data(), link.size());
      if (length < 0) return reason(path, errno);
      link.resize(static_cast<std::size_t>(length));
      current = !link.empty() && link[0] == '/' ? link : (folder == "/" ? "" : folder) + "/" + link;
      continue;
    }
    struct stat info {};
    if (stat(full.c_str(), &info) != 0) {
      if (errno == ENOENT) return shown(path) + ": a symbolic link to nothing";
      return reason(path, errno);
    }
    if (S_ISDIR(info.st_mode)) return reason(path, EISDIR);
    target.final_path = full;
    target.folder = folder;
    target.exists = true;
    target.mode = info.st_mode;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    target.character_device = S_ISCHR(info.st_mode);
    target.in_place = special || !S_ISREG(info.st_mode);
    if (target.in_place) target.descriptor = own_descriptor(full);
    return {};
  }
}

bool same_file(const OutputTarget& a, const OutputTarget& b) {
  if (a.exists != b.exists || a.device != b.device || a.inode != b.inode) return false;
  if (a.exists) return !a.character_device;
  return a.new_name == b.new_name;
}

std::string check_writable(const std::string& path, OutputTarget* resolved) {
  OutputTarget local;
  OutputTarget& target = resolved != nullptr ? *resolved : local;
  if (auto error = resolve_output(path, target); !error.empty()) return error;
  if (target.descriptor >= 0) {
    const int flags = fcntl(target.descriptor, F_GETFL);
    if (flags < 0) return reason(path, errno);
    if ((flags & O_ACCMODE) == O_RDONLY) return reason(path, EBADF);
    return {};
  }
  if (target.exists && access(target.final_path.c_str(), W_OK) != 0) return reason(path, errno);
  if (target.in_place) return {};
  std::string named;
  const int fd = make_temporary(target.folder, named);
  if (fd < 0) {
    const int error_number = errno;
    if (target.exists) {
      return shown(path) +
             ": no temporary file can be made beside it to replace it whole: " + std::strerror(error_number);
    }
    return reason(path, error_number);
  }
  close(fd);
  if (!named.empty()) {
    unlink(named.c_str());
    forget_pending(named);
  }
  return {};
}

std::string write_file_atomically(const std::string& path, std::string_view content) {
  AtomicOutput out;
  if (auto error = out.open(path); !error.empty()) return error;
  out.write(content);
  return out.commit();
}

AtomicOutput::~AtomicOutput() { drop(); }

void AtomicOutput::drop() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  fd_ = -1;
  if (!temporary_path_.empty()) {
    unlink(temporary_path_.c_str());
    forget_pending(temporary_path_);
    temporary_path_.clear();
  }
}

void AtomicOutput::note_error(int error_number) {
  if (error_.empty()) error_ = reason(target_.path, error_number);
}

std::string AtomicOutput::open(const std::string& path) {
  drop();
  error_.clear();
  if (auto error = resolve_output(path, target_); !error.empty()) return error;
  if (target_.descriptor >= 0) {
    fd_ = fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 0);
  } else if (target_.in_place) {
    // As a shell's '>' does: a regular file reached through /dev or /proc is truncated.
    const int truncate = S_ISREG(target_.mode) ? O_TRUNC : 0;
    fd_ = ::open(target_.final_path.c_str(), O_WRONLY | O_CLOEXEC | truncate);
  } else {
    if (target_.exists && access(target_.final_path.c_str(), W_OK) != 0) return reason(path, errno);
    fd_ = make_temporary(target_.folder, temporary_path_);
    if (fd_ >= 0) {
      if (target_.exists) {
        // The replacement is the same file to its users: same mode, and owner and group
        // where this user may give them (a group alone, if not both).
        if (fchown(fd_, target_.owner, target_.group) != 0) {
          (void)!fchown(fd_, static_cast<uid_t>(-1), target_.group);
        }
        fchmod(fd_, target_.mode & 07777);
      } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
      }
    }
  }
  if (fd_ < 0) return reason(path, errno);
  start_offset_ = lseek(fd_, 0, SEEK_CUR);
  file_ = fdopen(fd_, "wb");
  if (file_ == nullptr) {
    const int error_number = errno;
    close(fd_);
    fd_ = -1;
    drop();
    return reason(path, error_number);
  }
  return {};
}

void AtomicOutput::write(std::string_view text) {
  if (file_ == nullptr || !error_.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) note_error(errno);
}

bool AtomicOutput::rewrite_start(std::string_view bytes) {
  if (file_ == nullptr || !error_.empty() || start_offset_ < 0) return false;
  if (std::fflush(file_) != 0) {
    note_error(errno);
    return false;
  }
  struct stat info {};
  const int flags = fcntl(fd_, F_GETFL);
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || (flags & O_APPEND) != 0) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, start_offset_ + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      note_error(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string AtomicOutput::commit() {
  if (file_ == nullptr) return shown(target_.path) + ": not open";
  if (error_.empty() && std::fflush(file_) != 0) note_error(errno);
  if (error_.empty() && !target_.in_place) {
    if (temporary_path_.empty()) {
      // Unnamed: name it in the folder (straight as the target when there is none yet), then
      // rename it over the target.
      int failed = target_.exists ? EEXIST : link_unnamed(fd_, target_.final_path);
      if (failed == EEXIST) {
        failed = EEXIST;
        for (int attempt = 0; attempt < 100 && failed == EEXIST; ++attempt) {
          const std::string name = temporary_name(target_.folder);
          failed = link_unnamed(fd_, name);
          if (failed == 0) {
            temporary_path_ = name;
            add_pending(name);
          }
        }
      }
      if (failed != 0) note_error(failed);
    }
    if (error_.empty() && !temporary_path_.empty()) {
      if (std::rename(temporary_path_.c_str(), target_.final_path.c_str()) != 0) {
        note_error(errno);
      } else {
        forget_pending(temporary_path_);
        temporary_path_.clear();
      }
    }
  }
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  fd_ = -1;
  if (!closed) note_error(errno);
  drop();
  return error_;
}

}  // namespace host
