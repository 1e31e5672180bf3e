#pragma once
// File writes for the commit. A target is never written in place: the bytes go to a temporary
// file in the target's folder, which is flushed to disk and then renamed over the target. So a
// target holds either what it held before or the whole new file, never a part of one, also
// after a failure, a crash or a power cut, and a failed write never costs the earlier file.
// Temporary names begin with ".sorrelby-partial-" and are created exclusively, so they never
// take the name of an existing file; a write that fails or is cancelled removes its file.
//
// Only regular files are read: a link to a regular file is read through, while a folder, a
// named pipe, a device, a socket or a dangling link is refused with its path, and opening
// never blocks. Nothing is written through a symbolic link at the target's place: the rename
// replaces the link itself. The kernel copies the bytes (reflink where the file system shares
// extents, else copy_file_range, else read/write).
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/job_progress.h"
#include "store/read_closer.h"

namespace sorrelby::jobs {

inline constexpr std::string_view kPartialPrefix = ".sorrelby-partial-";
// Length of every temporary name: the prefix and 12 random letters and digits.
inline constexpr size_t kPartialNameLength = kPartialPrefix.size() + 12;
// True for a name of the form this system gives its temporary files.
bool IsPartialName(std::string_view name);

// A complete file under its temporary name, waiting to be renamed over its target. Discarded
// (closed and removed) on destruction unless it was renamed. Errors of Sync and Rename carry
// the same wording as the write that made the file.
class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(PartialFile&& o) noexcept;
  PartialFile& operator=(PartialFile&& o) noexcept;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  const std::string& Target() const { return target_; }
  // The open temporary file; -1 once it is closed.
  int Fd() const { return fd_; }
  const std::string& TempPath() const { return temp_; }
  // Flushes the bytes to disk and closes the file: the slow part, safe on another thread.
  Error Sync();
  // Renames the file over its target (after Sync where a power cut matters).
  Error Rename();
  // Closes and removes the temporary file; nothing when it was renamed already.
  void Discard();

 private:
  friend class PartialWriter;
  int fd_ = -1;
  std::string temp_, target_;
  std::string errorPrefix_;  // "error executing copy from A to B, got " or "B: "
  bool renamed_ = false;
};

// What CopyToPartial(dst, src) would refuse before writing anything, checked with one stat:
// a source that is missing, a dangling link, a folder or a link to one, a named pipe, a
// device or a socket, with the same text. Fills `st` (the source's stat) when it is accepted.
Error CheckCopySource(const std::string& dst, const std::string& src, struct stat* st);

// Copies the regular file at `src` into a PartialFile for `dst`, carrying over the
// modification time. Bytes copied are added to `progress`; once it is cancelled the copy
// stops between blocks with CancelledError() and removes its file. Errors read "error
// executing copy from %s to %s, got %s" (the system's error text or what the source is),
// also when `dst` is the source itself or a folder; a path holding a NUL character fails
// with "error creating destination name %s, got %s" / "error creating source name %s, got %s".
Result<PartialFile> CopyToPartial(const std::string& dst, const std::string& src,
                                  JobProgress* progress = nullptr);
// Writes a stream into a PartialFile for `dst`, as CopyToPartial does; errors carry the
// stream's text unchanged or "DST: the system's text".
Result<PartialFile> StreamToPartial(const std::string& dst, ReadCloser& in,
                                    JobProgress* progress = nullptr);

// The whole replacement at once: CopyToPartial or StreamToPartial, Sync, Rename. The folder
// is not flushed (the commit flushes each folder once at its end).
Error Copy(const std::string& dst, const std::string& src);
Error WriteStream(const std::string& dst, ReadCloser& in);

}  // namespace sorrelby::jobs
