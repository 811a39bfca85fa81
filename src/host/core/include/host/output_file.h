#pragma once
// Output files that behave as a shell redirection would, but are never half-written.
//
// A path is followed through its symbolic links to the file it names; a relative path is
// taken from the working folder itself, through a descriptor, however deep that folder is.
// A regular file there (or a new one), in whatever folder (/dev/shm and /proc as well), is
// replaced whole: the content goes to an unnamed file in the same folder, which gets the old
// file's mode, owner and group (where permitted), POSIX ACL and extended attributes, and is
// renamed over it only once complete; the links stay links, and a hard link is split (the
// path named gets the new file, other names keep the old one). Where the rename would be
// refused (a folder this user may not write, a sticky folder where neither it nor the file is
// the user's, an append-only folder, a file mounted over another) but the file may itself be
// written, it is written in place, as a shell's '>' would. A file that a shell's '>' could
// not write either (not writable, immutable, append-only, a program that is running) is
// refused before anything is written. Devices, FIFOs, sockets and this process's own
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, whatever those point at) are written
// in place.
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// A descriptor shared by the copies of what holds it, closed with the last of them.
class SharedDescriptor {
 public:
  SharedDescriptor() = default;
  explicit SharedDescriptor(int fd);
  // The descriptor, or -1 when none is held.
  int get() const { return holder_ ? *holder_ : -1; }

 private:
  std::shared_ptr<const int> holder_;
};

enum class OutputWay : uint8_t {
  Replace,     // a new file in the folder, put in place when complete
  InPlace,     // the file itself, opened and written as it is
  Descriptor,  // a descriptor of this process, duplicated
};

// What an output path names, found before anything is written.
struct OutputTarget {
  std::string path;         // as given
  SharedDescriptor folder;  // the folder that holds the file, links followed
  std::string name;         // the file's name in that folder
  OutputWay way = OutputWay::Replace;
  int descriptor = -1;  // OutputWay::Descriptor: the descriptor of ours that the path names
  bool exists = false;
  bool character_device = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  // Identity: the file's own device and inode, or for a file not there yet its folder's
  // (and its name).
  dev_t device = 0;
  ino_t inode = 0;
};

// Finds what the path names. Returns "" or a one-line reason (an empty name, a dangling or
// looping link, a missing folder, a directory).
std::string resolve_output(const std::string& path, OutputTarget& target);

// Whether two outputs would land in the same file (character devices such as /dev/null
// can take several).
bool same_file(const OutputTarget& a, const OutputTarget& b);

// Whether the output may be written, and how: resolves it, tries the file for writing as a
// shell's '>' would (without changing it), and decides whether it is replaced or written in
// place. "" or a one-line reason.
std::string check_writable(const std::string& path, OutputTarget* target = nullptr);

// An output as the command line (or a script) names it, for check_outputs.
struct NamedOutput {
  NamedOutput(std::string what_, std::string path_, bool may_repeat_ = false)
      : what(std::move(what_)), path(std::move(path_)), may_repeat(may_repeat_) {}
  std::string what;  // "--trace", "the script's shot"
  std::string path;
  bool may_repeat = false;  // outputs of the same `what` may land in one file (a script's shots)
  OutputTarget target;      // filled by check_outputs
};

// Checks every output with check_writable, then that none is the input (when given, named
// as input_what) and that no two land in one file. Returns "" or the first one-line reason.
std::string check_outputs(std::vector<NamedOutput>& outputs, const OutputTarget* input = nullptr,
                          const std::string& input_what = {});

// Writes the whole content to the path. Returns "" or a one-line reason.
std::string write_file_atomically(const std::string& path, std::string_view content);

// Removes the named temporary files of outputs still being written (used only where the
// file system cannot make unnamed ones), for a run that ends before they are committed.
// Safe to call from any thread; also runs at exit().
void remove_pending_temporary_files();

// The file an output is written to: the new file that replaces the old one when placed, the
// file itself when written in place, or a duplicate of our own descriptor.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a replacement never placed is dropped
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks the output as check_writable does and opens it. Returns "" or a one-line reason.
  std::string open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const OutputTarget& target() const { return target_; }
  // Whether the descriptor writes a regular file, whose end can be cut back.
  bool regular() const { return regular_; }
  // Gives a replacement the output's name (nothing to do for the rest). "" or a one-line reason.
  std::string place();
  // Closes the file; a replacement not placed is dropped. "" or a one-line reason.
  std::string close();
  // The one-line reason for a system error on this output.
  std::string reason(int error_number) const;

 private:
  void drop();

  OutputTarget target_;
  std::string temporary_name_;  // a named temporary file in the folder, when an unnamed one could not be made
  int fd_ = -1;
  bool regular_ = false;
  bool placed_ = false;
};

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

  OutputFile file_;
  std::FILE* stream_ = nullptr;
  off_t start_offset_ = -1;  // where the output began in its file; -1: not seekable
  std::string error_;
};

}  // namespace host
