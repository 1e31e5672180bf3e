#pragma once
// Keeps a second server from opening or saving over a workspace file that one server holds:
// an exclusive flock on "<file>-lock" beside it, held as long as the workspace is that file's.
// The lock ends with the process, so a crash leaves nothing that blocks the next start.
#include <string>

#include "common/error.h"

namespace sorrelby::wsfile {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(FileLock&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock of workspace file `file`; fails with "… is in use by another Sorrelby"
  // when another process holds it. In a folder that cannot be written, succeeds without
  // holding anything (Held() is false).
  static Result<FileLock> Take(const std::string& file);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace sorrelby::wsfile
