#pragma once
// Output files that are never half-written: the content goes to a temporary file in the
// same folder, which is renamed into place only once it is complete. A path that names
// something other than a regular file (/dev/null, a pipe, a terminal) is written directly.
#include <cstdio>
#include <string>
#include <string_view>

namespace host::headless {

// Whether a file can be created at the path: makes and removes a temporary file beside it.
// Returns "" when it can, else a one-line reason.
std::string check_writable(const std::string& path);

// Writes the whole content to the path atomically. Returns "" or a one-line reason.
std::string write_file_atomically(const std::string& path, std::string_view content);

// A file written bit by bit, put in place by commit(); dropped if never committed.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Starts the temporary file. Returns "" or a one-line reason.
  std::string open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  void write(std::string_view text);
  // Completes the file and renames it into place. Returns "" or a one-line reason.
  std::string commit();

 private:
  std::string path_;
  std::string temporary_path_;
  std::FILE* file_ = nullptr;
  bool direct_ = false;  // writing straight to a device or pipe: nothing to rename
  bool failed_ = false;
};

}  // namespace host::headless
