#pragma once
// Output files that behave as a shell redirection would, but are never half-written.
//
// A path is followed through its symbolic links to the file it names. A regular file there
// (or a new one) is replaced whole: the content goes to an unnamed file in the same folder,
// which gets the old file's mode (and owner and group, where permitted) and is renamed over
// it only once complete; the links stay links, and a hard link is split (the path named gets
// the new file, other names keep the old one). Anything else (a device, a pipe, a terminal,
// /dev/stdout, /dev/fd/N, /proc/self/fd/N, whatever those point at) is written in place.
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// What an output path names, found before anything is written.
struct OutputTarget {
  std::string path;        // as given
  std::string final_path;  // the file to write, links followed
  std::string folder;      // the folder that holds final_path, for a file to replace or create
  bool exists = false;
  bool in_place = false;  // written as it is, never renamed over
  int descriptor = -1;    // >= 0: the path names this descriptor of ours (/dev/stdout, /dev/fd/1)
  bool character_device = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  // Identity: the file's own device and inode, or for a file not there yet its folder's
  // and its name.
  dev_t device = 0;
  ino_t inode = 0;
  std::string new_name;
};

// Finds what the path names. Returns "" or a one-line reason (an empty name, a dangling or
// looping link, a missing folder, a directory).
std::string resolve_output(const std::string& path, OutputTarget& target);

// Whether two outputs would land in the same file (character devices such as /dev/null
// can take several).
bool same_file(const OutputTarget& a, const OutputTarget& b);

// Whether the output may be written: resolves it, checks the permissions and, for a file to
// replace or create, that a temporary file can be made beside it. "" or a one-line reason.
std::string check_writable(const std::string& path, OutputTarget* target = nullptr);

// Writes the whole content to the path. Returns "" or a one-line reason.
std::string write_file_atomically(const std::string& path, std::string_view content);

// Removes the named temporary files of outputs still being written (used only where the
// file system cannot make unnamed ones), for a run that ends before they are committed.
// Safe to call from any thread; also runs at exit().
void remove_pending_temporary_files();

// A file written bit by bit, put in place by commit(); dropped if never committed.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Starts the output. Returns "" or a one-line reason.
  std::string open(const std::string& path);
  void write(std::string_view text);
  // Whether a write has failed (later writes are dropped; commit() says why).
  bool failed() const { return !error_.empty(); }
  // Writes `bytes` again over the output's first bytes (a header whose numbers are known
  // only at the end). False where the output's start cannot be written again: a pipe, a
  // device, a file opened for appending.
  bool rewrite_start(std::string_view bytes);
  // Completes the file and puts it in place. Returns "" or a one-line reason (the first
  // write error, with the system's reason as it was then).
  std::string commit();

 private:
  void drop();
  void note_error(int error_number);

  OutputTarget target_;
  std::string temporary_path_;  // a named temporary file, when an unnamed one could not be made
  std::FILE* file_ = nullptr;
  int fd_ = -1;
  off_t start_offset_ = -1;  // where the output began in its file; -1: not seekable
  std::string error_;
};

}  // namespace host
