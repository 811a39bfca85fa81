/*
 * Builds an output in a temporary file beside its target. open() creates it, write() appends, and
 * commit() flushes, closes and renames it over the path, so the order of those steps decides
 * whether an incomplete file can ever appear there. If the path names a device or pipe, direct_ is
 * set and the temporary file and rename are skipped. Errors come back as text, except in write(),
 * which only sets failed_ for commit() to act on.
 */
#include "host/headless/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace host::headless {

namespace {

std::string reason(const std::string& path) { return path + ": " + std::strerror(errno); }

// The type of what the path names, if it names something that exists and is not a regular file.
std::optional<mode_t> non_regular_type(const std::string& path) {
  struct stat info {};
  // stat() follows symbolic links, so a link to a device counts as the device. A path that cannot
  // be examined is treated like a missing one, and creating the temporary file then brings out the
  // error.
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & S_IFMT;
}

// Creates a unique temporary file beside the path; returns its descriptor or -1.
int make_temporary(const std::string& path, std::string& temporary_path) {
  temporary_path = path + ".partial-XXXXXX";
  // mkstemp() replaces the six X's in place, so temporary_path holds the real name afterwards.
  return mkstemp(temporary_path.data());
}

}  // namespace

std::string check_writable(const std::string& path) {
  if (path.empty()) return "an empty file name";
  if (const auto type = non_regular_type(path)) {
    if (S_ISDIR(*type)) return path + ": is a directory";
    // Only the permission is asked for, since opening a pipe here could block until it has a
    // reader.
    if (access(path.c_str(), W_OK) != 0) return reason(path);
    return {};
  }
  std::string temporary;
  const int fd = make_temporary(path, temporary);
  if (fd < 0) return reason(path);
  close(fd);
  unlink(temporary.c_str());
  return {};
}

std::string write_file_atomically(const std::string& path, std::string_view content) {
  AtomicOutput out;
  if (auto error = out.open(path); !error.empty()) return error;
  out.write(content);
  return out.commit();
}

AtomicOutput::~AtomicOutput() {
  if (file_ != nullptr) {
    std::fclose(file_);
    if (!direct_) unlink(temporary_path_.c_str());
  }
}

std::string AtomicOutput::open(const std::string& path) {
  path_ = path;
  if (non_regular_type(path)) {
    direct_ = true;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr ? std::string{} : reason(path);
  }
  const int fd = make_temporary(path, temporary_path_);
  if (fd < 0) return reason(path);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(temporary_path_.c_str());
    return reason(path);
  }
  // mkstemp makes the file private; an output file gets the usual permissions.
  const mode_t mask = umask(0);
  // umask() reports the mask only by replacing it, so the old one is put back at once.
  umask(mask);
  // With a mask of 022 this gives 0666 & ~022 = 0644.
  fchmod(fd, 0666 & ~mask);
  return {};
}

void AtomicOutput::write(std::string_view text) {
  if (file_ == nullptr || failed_) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

std::string AtomicOutput::commit() {
  if (file_ == nullptr) return path_ + ": not open";
  // Flushing brings out errors of buffered data, such as a full disk, before the rename can
  // replace the old file.
  bool ok = !failed_ && std::fflush(file_) == 0;
  std::string error = ok ? std::string{} : reason(path_);
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    error = reason(path_);
  }
  // fclose() ends the stream even when it fails, so the destructor must not close it again.
  file_ = nullptr;
  if (direct_) return error;
  if (ok && std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    ok = false;
    error = reason(path_);
  }
  if (!ok) unlink(temporary_path_.c_str());
  return error;
}

}  // namespace host::headless
