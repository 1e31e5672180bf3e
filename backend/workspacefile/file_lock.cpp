#include "workspacefile/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorrelby::wsfile {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<FileLock> FileLock::Take(const std::string& file) {
  FileLock l;
  l.path_ = file + "-lock";
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = ::open(l.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A folder nobody may write in (a read-only disk): nobody can save over the file there
      // either, so it is opened without a lock.
      if (errno == EACCES || errno == EROFS || errno == EPERM) return FileLock();
      return Error("lock " + file + ": " + ErrnoText(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) {
        return Error(file + " is in use by another Sorrelby; close it there first");
      }
      return Error("lock " + file + ": " + ErrnoText(e));
    }
    // The holder before us may have removed the lock file after we opened it: only a lock on
    // the file that is there now counts.
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(l.path_.c_str(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
      l.fd_ = fd;
      return l;
    }
    ::close(fd);
  }
  return Error("lock " + file + ": the lock file keeps changing");
}

void FileLock::Release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace sorrelby::wsfile
