#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "host/message_text.h"

namespace host {

namespace {

constexpr int max_link_hops = 40;
constexpr std::size_t longest_link = 4096;
// The kernel's numbers: /proc's file system, and the capability to act as any file's owner.
constexpr long proc_file_system = 0x9fa0;
constexpr int capability_fowner = 3;
// Flags that statx() reports: an immutable or append-only file, the root of a mount.
constexpr uint64_t attribute_immutable = 0x10;
constexpr uint64_t attribute_append = 0x20;
constexpr uint64_t attribute_mount_root = 0x2000;

std::string shown(const std::string& path) { return printable(path); }
std::string reason(const std::string& path, int error_number) {
  return shown(path) + ": " + std::strerror(error_number);
}

// ---- Named temporary files not yet renamed into place, removed if the run ends first.

struct PendingFile {
  int folder = -1;
  std::string name;
};
std::mutex pending_mutex;
std::vector<PendingFile>& pending_files() {
  static auto* files = new std::vector<PendingFile>;  // outlives every static destructor
  return *files;
}
void remove_pending_at_exit() { remove_pending_temporary_files(); }

void add_pending(int folder, const std::string& name) {
  static const bool registered = [] { return std::atexit(remove_pending_at_exit) == 0; }();
  (void)registered;
  std::lock_guard lock(pending_mutex);
  pending_files().push_back({folder, name});
}
void forget_pending(int folder, const std::string& name) {
  std::lock_guard lock(pending_mutex);
  auto& files = pending_files();
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const PendingFile& file) { return file.folder == folder && file.name == name; }),
              files.end());
}

// A short hidden name, so that a target's name of up to 255 bytes leaves room beside it.
std::string temporary_name() {
  static thread_local std::mt19937 random(std::random_device{}());
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".kp-";
  for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

// A file in the folder that no one else can see: unnamed if the file system can, else under
// a temporary name (set in named). Returns the descriptor or -1 with errno set.
int make_temporary(int folder, std::string& named) {
  named.clear();
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name();
    const int named_fd = openat(folder, candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (named_fd >= 0) {
      named = candidate;
      add_pending(folder, named);
      return named_fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void remove_temporary(int folder, const std::string& named) {
  if (named.empty()) return;
  unlinkat(folder, named.c_str(), 0);
  forget_pending(folder, named);
}

// Gives an unnamed temporary file a name in the folder. Returns 0 or an errno value.
int link_unnamed(int fd, int folder, const std::string& name) {
  if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  // Without the privilege for AT_EMPTY_PATH, the descriptor's /proc entry names it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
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

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder is this process's (or this thread's) list of open descriptors.
bool own_descriptor_folder(int folder) {
  struct statfs system {};
  if (fstatfs(folder, &system) != 0 || system.f_type != proc_file_system) return false;
  struct stat info {};
  if (fstat(folder, &info) != 0) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat list {};
    if (stat(own, &list) == 0 && same_inode(info, list)) return true;
  }
  return false;
}

// The descriptor a name in such a folder stands for, or -1.
int descriptor_number(const std::string& name) {
  if (name.empty() || name.size() > 9) return -1;
  int n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool on_proc(int folder) {
  struct statfs system {};
  return fstatfs(folder, &system) == 0 && system.f_type == proc_file_system;
}

// The kernel's own link in /proc to a regular file (another process's descriptor, say): the
// path it gives, when that names the same file now.
std::string path_behind_proc_link(int folder, const std::string& name, const struct stat& info) {
  std::string text(longest_link, '\0');
  const ssize_t length = readlinkat(folder, name.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) return {};
  text.resize(static_cast<std::size_t>(length));
  struct stat behind {};
  if (text[0] != '/' || stat(text.c_str(), &behind) != 0 || !same_inode(info, behind)) return {};
  return text;
}

void fill_identity(OutputTarget& target, const struct stat& info) {
  target.exists = true;
  target.mode = info.st_mode;
  target.owner = info.st_uid;
  target.group = info.st_gid;
  target.device = info.st_dev;
  target.inode = info.st_ino;
  target.character_device = S_ISCHR(info.st_mode);
}

// Whether this process has the capability in its effective set (as /proc tells).
bool has_capability(int capability) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const uint64_t effective = std::strtoull(line.c_str() + 7, nullptr, 16);
    return ((effective >> capability) & 1) != 0;
  }
  return false;
}

// The file's statx() attributes that the file system reports (none where statx is missing).
uint64_t statx_attributes(int folder, const char* name) {
#ifdef STATX_BASIC_STATS
  struct statx info {};
  if (statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH, STATX_BASIC_STATS, &info) != 0) return 0;
  return info.stx_attributes & info.stx_attributes_mask;
#else
  (void)folder;
  (void)name;
  return 0;
#endif
}

// Opens the existing regular file for writing as a shell's '>' would, but without emptying
// it: what would refuse the shell (permissions, an immutable or append-only file, a running
// program, a read-only file system) refuses it here. Returns the descriptor, or -1 with the
// reason set.
int try_for_writing(const OutputTarget& target, std::string& why) {
  const int fd =
      openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  const int error_number = errno;
  why = reason(target.path, error_number);
  if (error_number == EPERM) {
    const uint64_t attributes = statx_attributes(target.folder.get(), target.name.c_str());
    if ((attributes & attribute_immutable) != 0) why += " (the file is immutable)";
    if ((attributes & attribute_append) != 0) why += " (the file is append-only)";
  } else if (error_number == ETXTBSY) {
    why += " (a program that is running)";
  }
  return -1;
}

// Whether the folder lets a new file be renamed over the existing one (a temporary file has
// been made in it already).
bool rename_allowed(const OutputTarget& target) {
  const int folder = target.folder.get();
  struct stat folder_info {};
  if (fstat(folder, &folder_info) != 0) return false;
  // In a sticky folder only the file's owner, the folder's, or a privileged user replaces it.
  if ((folder_info.st_mode & S_ISVTX) != 0 && target.owner != geteuid() && folder_info.st_uid != geteuid() &&
      !has_capability(capability_fowner)) {
    return false;
  }
  if ((statx_attributes(folder, "") & (attribute_append | attribute_immutable)) != 0) return false;
  // A file mounted over another (a bind mount) cannot be renamed over.
  return (statx_attributes(folder, target.name.c_str()) & attribute_mount_root) == 0;
}

// Decides, for a resolved target, whether it can be written and how. For a file to replace,
// `existing` gets the file opened for writing (for its attributes), when asked for.
std::string plan(OutputTarget& target, int* existing) {
  if (existing != nullptr) *existing = -1;
  if (target.way == OutputWay::Descriptor) {
    const int flags = fcntl(target.descriptor, F_GETFL);
    if (flags < 0) return reason(target.path, errno);
    if ((flags & O_ACCMODE) == O_RDONLY) return reason(target.path, EBADF);
    return {};
  }
  if (target.way == OutputWay::InPlace) {
    if (faccessat(target.folder.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0) return reason(target.path, errno);
    return {};
  }
  int fd = -1;
  if (target.exists) {
    std::string why;
    fd = try_for_writing(target, why);
    if (fd < 0) return why;
  } else if (on_proc(target.folder.get())) {
    return reason(target.path, ENOENT);  // /proc's names are the kernel's
  }
  std::string named;
  const int trial = make_temporary(target.folder.get(), named);
  const int trial_error = errno;
  if (trial >= 0) {
    ::close(trial);
    remove_temporary(target.folder.get(), named);
  }
  if (!target.exists) {
    if (trial < 0) return reason(target.path, trial_error);
    return {};
  }
  if (trial < 0 && trial_error != EACCES && trial_error != EPERM) {
    // A full disk, say: writing in place would empty the file and fail as well.
    ::close(fd);
    return shown(target.path) +
           ": no temporary file can be made beside it to replace it whole: " + std::strerror(trial_error);
  }
  if (trial < 0 || !rename_allowed(target)) target.way = OutputWay::InPlace;
  if (existing != nullptr) {
    *existing = fd;
  } else {
    ::close(fd);
  }
  return {};
}

// The extended attributes of a file (POSIX ACLs among them): names, then values.
std::vector<std::pair<std::string, std::string>> attributes_of(int fd) {
  std::vector<std::pair<std::string, std::string>> attributes;
  const ssize_t list_size = flistxattr(fd, nullptr, 0);
  if (list_size <= 0) return attributes;
  std::string names(static_cast<std::size_t>(list_size), '\0');
  const ssize_t got = flistxattr(fd, names.data(), names.size());
  if (got <= 0) return attributes;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    const ssize_t value_size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (value_size < 0) continue;
    std::string value(static_cast<std::size_t>(value_size), '\0');
    const ssize_t value_got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (value_got < 0) continue;
    value.resize(static_cast<std::size_t>(value_got));
    attributes.emplace_back(name, std::move(value));
  }
  return attributes;
}

// Makes the replacement the same file to its users as the old one: owner and group where
// this user may give them (a group alone, if not both), the extended attributes and ACL it
// may set, and the mode.
void copy_attributes(int from, const OutputTarget& target, int to) {
  if (fchown(to, target.owner, target.group) != 0) (void)!fchown(to, static_cast<uid_t>(-1), target.group);
  const auto old_attributes = attributes_of(from);
  // An ACL the new file took from its folder's default ACL, where the old file had none.
  constexpr const char* access_acl = "system.posix_acl_access";
  const bool old_acl = std::any_of(old_attributes.begin(), old_attributes.end(),
                                   [&](const auto& attribute) { return attribute.first == access_acl; });
  if (!old_acl) fremovexattr(to, access_acl);
  for (const auto& [name, value] : old_attributes) fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  fchmod(to, target.mode & 07777);
}

}  // namespace

SharedDescriptor::SharedDescriptor(int fd)
    : holder_(new int(fd), [](const int* held) {
        if (*held >= 0) ::close(*held);
        delete held;
      }) {}

void remove_pending_temporary_files() {
  std::lock_guard lock(pending_mutex);
  for (const PendingFile& file : pending_files()) unlinkat(file.folder, file.name.c_str(), 0);
  pending_files().clear();
}

std::string resolve_output(const std::string& path, OutputTarget& target) {
  target = OutputTarget{};
  target.path = path;
  if (path.empty()) return "an empty file name";
  std::string current = path;
  SharedDescriptor base;  // the folder a relative `current` starts from; none: the working folder
  for (int hop = 0;; ++hop) {
    if (hop > max_link_hops) return reason(path, ELOOP);
    std::string folder_path;
    std::string name;
    split(current, folder_path, name);
    const int start = base.get() >= 0 ? base.get() : AT_FDCWD;
    if (name.empty() || name == "." || name == "..") {
      struct stat info {};
      if (fstatat(start, current.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) return reason(path, EISDIR);
      return reason(path, ENOENT);
    }
    const int folder_fd = openat(start, folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return reason(path, errno);
    const SharedDescriptor folder(folder_fd);
    struct stat link_info {};
    if (fstatat(folder_fd, name.c_str(), &link_info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return reason(path, errno);
      if (hop > 0) return shown(path) + ": a symbolic link to nothing (" + shown(current) + " does not exist)";
      struct stat folder_info {};
      if (fstat(folder_fd, &folder_info) != 0) return reason(path, errno);
      target.folder = folder;
      target.name = name;
      target.device = folder_info.st_dev;
      target.inode = folder_info.st_ino;
      return {};
    }
    if (S_ISLNK(link_info.st_mode) && on_proc(folder_fd)) {
      // /proc's links (a descriptor's) are the kernel's own: what they reach is found by stat.
      struct stat info {};
      if (fstatat(folder_fd, name.c_str(), &info, 0) != 0) {
        if (errno == ENOENT) return shown(path) + ": a symbolic link to nothing";
        return reason(path, errno);
      }
      if (S_ISDIR(info.st_mode)) return reason(path, EISDIR);
      if (const int own = descriptor_number(name); own >= 0 && own_descriptor_folder(folder_fd)) {
        fill_identity(target, info);
        target.way = OutputWay::Descriptor;
        target.descriptor = own;
        return {};
      }
      if (S_ISREG(info.st_mode)) {
        // Another process's file: replaced where it is, when its name is known.
        if (std::string behind = path_behind_proc_link(folder_fd, name, info); !behind.empty()) {
          current = std::move(behind);
          base = SharedDescriptor();
          continue;
        }
      }
      fill_identity(target, info);
      target.folder = folder;
      target.name = name;
      target.way = OutputWay::InPlace;
      return {};
    }
    if (S_ISLNK(link_info.st_mode)) {
      std::string link(longest_link, '\0');
      const ssize_t length = readlinkat(folder_fd, name.c_str(), link.data(), link.size());
      if (length < 0) return reason(path, errno);
      link.resize(static_cast<std::size_t>(length));
      // A relative link goes on from the link's own folder.
      base = !link.empty() && link[0] == '/' ? SharedDescriptor() : folder;
      current = link;
      continue;
    }
    if (S_ISDIR(link_info.st_mode)) return reason(path, EISDIR);
    fill_identity(target, link_info);
    target.folder = folder;
    target.name = name;
    target.way = S_ISREG(link_info.st_mode) ? OutputWay::Replace : OutputWay::InPlace;
    return {};
  }
}

bool same_file(const OutputTarget& a, const OutputTarget& b) {
  if (a.exists != b.exists || a.device != b.device || a.inode != b.inode) return false;
  if (a.exists) return !a.character_device;
  return a.name == b.name;
}

std::string check_writable(const std::string& path, OutputTarget* resolved) {
  OutputTarget local;
  OutputTarget& target = resolved != nullptr ? *resolved : local;
  if (auto error = resolve_output(path, target); !error.empty()) return error;
  return plan(target, nullptr);
}

std::string check_outputs(std::vector<NamedOutput>& outputs, const OutputTarget* input, const std::string& input_what) {
  for (NamedOutput& output : outputs) {
    if (auto error = check_writable(output.path, &output.target); !error.empty()) return error;
  }
  // The first output to land in each file, by the file's identity (character devices, such
  // as /dev/null, take any number).
  std::map<std::tuple<bool, dev_t, ino_t, std::string_view>, std::size_t> first_in_file;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedOutput& output = outputs[i];
    if (input != nullptr && same_file(*input, output.target)) {
      return output.what + " " + shown(output.path) + " is " + input_what;
    }
    if (output.target.exists && output.target.character_device) continue;
    const std::string_view name = output.target.exists ? std::string_view() : std::string_view(output.target.name);
    const auto [at, first] =
        first_in_file.try_emplace({output.target.exists, output.target.device, output.target.inode, name}, i);
    if (first) continue;
    const NamedOutput& earlier = outputs[at->second];
    if (earlier.what == output.what && output.may_repeat) continue;
    return earlier.what + " " + shown(earlier.path) + " and " + output.what + " " + shown(output.path) +
           " name the same file";
  }
  return {};
}

std::string write_file_atomically(const std::string& path, std::string_view content) {
  AtomicOutput out;
  if (auto error = out.open(path); !error.empty()) return error;
  out.write(content);
  return out.commit();
}

// ---- OutputFile

OutputFile::~OutputFile() { drop(); }

std::string OutputFile::reason(int error_number) const { return host::reason(target_.path, error_number); }

void OutputFile::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  remove_temporary(target_.folder.get(), temporary_name_);
  temporary_name_.clear();
}

std::string OutputFile::open(const std::string& path) {
  drop();
  placed_ = false;
  regular_ = false;
  if (auto error = resolve_output(path, target_); !error.empty()) return error;
  int existing = -1;
  if (auto error = plan(target_, &existing); !error.empty()) return error;
  switch (target_.way) {
    case OutputWay::Descriptor: fd_ = fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 0); break;
    case OutputWay::InPlace: {
      if (existing >= 0) ::close(existing);
      // As a shell's '>' does: a regular file is emptied first.
      const int truncate = S_ISREG(target_.mode) ? O_TRUNC : 0;
      fd_ = openat(target_.folder.get(), target_.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
      break;
    }
    case OutputWay::Replace:
      fd_ = make_temporary(target_.folder.get(), temporary_name_);
      if (fd_ >= 0) {
        if (existing >= 0) {
          copy_attributes(existing, target_, fd_);
        } else {
          const mode_t mask = umask(0);
          umask(mask);
          fchmod(fd_, 0666 & ~mask);
        }
      }
      break;
  }
  const int error_number = errno;
  if (existing >= 0 && target_.way == OutputWay::Replace) ::close(existing);
  if (fd_ < 0) return reason(error_number);
  struct stat info {};
  regular_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  return {};
}

std::string OutputFile::place() {
  if (fd_ < 0) return shown(target_.path) + ": not open";
  if (target_.way != OutputWay::Replace || placed_) return {};
  const int folder = target_.folder.get();
  int failed = 0;
  if (temporary_name_.empty()) {
    // Unnamed: name it in the folder (straight as the target when there is none yet), then
    // rename it over the target.
    failed = target_.exists ? EEXIST : link_unnamed(fd_, folder, target_.name);
    for (int attempt = 0; attempt < 100 && failed == EEXIST; ++attempt) {
      const std::string name = temporary_name();
      failed = link_unnamed(fd_, folder, name);
      if (failed == 0) {
        temporary_name_ = name;
        add_pending(folder, name);
      }
    }
  }
  if (failed == 0 && !temporary_name_.empty()) {
    if (renameat(folder, temporary_name_.c_str(), folder, target_.name.c_str()) != 0) {
      failed = errno;
    } else {
      forget_pending(folder, temporary_name_);
      temporary_name_.clear();
    }
  }
  if (failed != 0) return reason(failed);
  placed_ = true;
  return {};
}

std::string OutputFile::close() {
  if (fd_ < 0) return {};
  const int result = ::close(fd_);
  const int error_number = errno;
  fd_ = -1;
  drop();
  return result == 0 ? std::string() : reason(error_number);
}

// ---- AtomicOutput

AtomicOutput::~AtomicOutput() { drop(); }

void AtomicOutput::drop() {
  if (stream_ != nullptr) {
    // The stream owns the descriptor: the file is told it is closed already.
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

void AtomicOutput::note_error(int error_number) {
  if (error_.empty()) error_ = file_.reason(error_number);
}

std::string AtomicOutput::open(const std::string& path) {
  drop();
  error_.clear();
  if (auto error = file_.open(path); !error.empty()) return error;
  const int fd = fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0);
  start_offset_ = fd >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
  stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (stream_ == nullptr) {
    const int error_number = errno;
    if (fd >= 0) ::close(fd);
    file_.close();
    return file_.reason(error_number);
  }
  return {};
}

void AtomicOutput::write(std::string_view text) {
  if (stream_ == nullptr || !error_.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) note_error(errno);
}

bool AtomicOutput::rewrite_start(std::string_view bytes) {
  if (stream_ == nullptr || !error_.empty() || start_offset_ < 0) return false;
  if (std::fflush(stream_) != 0) {
    note_error(errno);
    return false;
  }
  const int fd = fileno(stream_);
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || (flags & O_APPEND) != 0) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, start_offset_ + static_cast<off_t>(done));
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
  if (stream_ == nullptr) return shown(file_.target().path) + ": not open";
  if (error_.empty() && std::fflush(stream_) != 0) note_error(errno);
  const bool closed = std::fclose(stream_) == 0;
  const int close_error = errno;
  stream_ = nullptr;
  if (!closed) note_error(close_error);
  if (error_.empty()) {
    if (auto error = file_.place(); !error.empty()) error_ = error;
  }
  if (auto error = file_.close(); !error.empty() && error_.empty()) error_ = error;
  return error_;
}

}  // namespace host
