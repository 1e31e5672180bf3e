/*
 * Replaces a target path with a fresh copy of a file or a stream. Both entry points let
 * createTarget clear the path and open a new file, then fill it: Copy hands two descriptors to
 * kernelCopy, which can fall back to readWriteCopy, while WriteStream pulls blocks from a reader
 * and pushes them through writeAll. The helpers report 0 or an errno value (createTarget also -1),
 * and the entry points turn that into an Error. When filling or closing fails the new file is
 * unlinked; whatever stood at the path before is gone by then.
 */
#include "jobs/copy_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sorrelby::jobs {
namespace {

constexpr size_t kBlock = 1 << 20;

std::string sysError(int err) { return std::strerror(err); }

// Owns one descriptor and closes it at scope exit, which covers the early returns. Copying is
// deleted because two owners would close the same number twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Gives up ownership so the caller can close the descriptor itself and see the result; the
  // destructor then finds -1 and does nothing.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Makes room for a new file at `dst`: refuses when `dst` is the source itself, removes a file
// or symbolic link that is there (its inode is left alone, so other names of it keep their
// contents), and creates the new file exclusively so no link is followed. Returns the errno.
int createTarget(const std::string& dst, const struct stat* src, mode_t mode, int* out) {
  struct stat st;
  if (::lstat(dst.c_str(), &st) == 0) {
    // Device and inode together identify a file, so another spelling or hard link of the source is
    // caught before the unlink below. The -1 cannot be mistaken for an errno, which is positive.
    if (src && st.st_dev == src->st_dev && st.st_ino == src->st_ino) return -1;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // ENOENT means the name vanished after the lstat, which leaves the path free as wanted.
    if (::unlink(dst.c_str()) != 0 && errno != ENOENT) return errno;
  } else if (errno != ENOENT) {
    return errno;
  }
  int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  *out = fd;
  return 0;
}

int writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked, so the pointer and the rest advance by what it took.
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int readWriteCopy(int in, int out) {
  std::vector<char> buf(kBlock);
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return 0;
    if (int e = writeAll(out, buf.data(), static_cast<size_t>(r))) return e;
  }
}

int kernelCopy(int in, int out, const struct stat& srcSt) {
  // A reflink shares the extents and copies nothing; file systems without it say so at once.
  if (srcSt.st_size > 0 && ::ioctl(out, FICLONE, in) == 0) return 0;
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  off_t copied = 0;
  for (;;) {
    // Null offsets make the kernel use and advance the descriptors' own positions. One call asks
    // for at most 64 MiB (1 MiB * 64).
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kBlock * 64, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Falling back is possible only while nothing is copied: both positions are then still at
      // the start. Later errors end the copy.
      if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EINVAL || errno == EBADF || errno == EPERM)) {
        return readWriteCopy(in, out);
      }
      return errno;
    }
    if (n == 0) {
      // Some file systems (proc, sysfs) report sizes they cannot copy this way.
      if (copied == 0 && srcSt.st_size > 0) return readWriteCopy(in, out);
      return 0;
    }
    copied += n;
  }
}

Error copyError(const std::string& src, const std::string& dst, const std::string& why) {
  return Errorf("error executing copy from %s to %s, got %s", src.c_str(), dst.c_str(),
                why.c_str());
}

}  // namespace

Error Copy(const std::string& dst, const std::string& src) {
  if (dst.find('\0') != std::string::npos) {
    return Errorf("error creating destination name %s, got %s", dst.c_str(),
                  "invalid argument: the path holds a NUL character");
  }
  if (src.find('\0') != std::string::npos) {
    return Errorf("error creating source name %s, got %s", src.c_str(),
                  "invalid argument: the path holds a NUL character");
  }
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return copyError(src, dst, sysError(errno));
  struct stat srcSt;
  if (::fstat(in.fd, &srcSt) != 0) return copyError(src, dst, sysError(errno));
  if (S_ISDIR(srcSt.st_mode)) return copyError(src, dst, sysError(EISDIR));

  int outFd = -1;
  // The mask keeps the permission bits and drops setuid, setgid and sticky; the umask may narrow
  // the mode further.
  int e = createTarget(dst, &srcSt, srcSt.st_mode & 0777, &outFd);
  if (e == -1) return copyError(src, dst, "the destination is the source file itself");
  if (e != 0) return copyError(src, dst, sysError(e));
  Fd out(outFd);
  e = kernelCopy(in.fd, out.fd, srcSt);
  if (e == 0) {
    // Set after the last write, since writing moves the modification time. A failure here does not
    // fail the copy.
    struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
    ::futimens(out.fd, times);
  }
  // close can report a delayed write error, so it counts as a failure of the copy unless an
  // earlier error is already held.
  if (::close(out.release()) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(dst.c_str());
    return copyError(src, dst, sysError(e));
  }
  return Error();
}

Error WriteStream(const std::string& dst, ReadCloser& in) {
  struct stat srcSt;
  const struct stat* same = nullptr;
  // Without a usable descriptor `same` stays null and createTarget skips the identity check.
  if (in.Fd() >= 0 && ::fstat(in.Fd(), &srcSt) == 0) same = &srcSt;
  int outFd = -1;
  int e = createTarget(dst, same, 0666, &outFd);
  if (e == -1) return Error(dst + ": the destination is the file being read");
  if (e != 0) return Error(dst + ": " + sysError(e));
  Fd out(outFd);
  std::vector<char> buf(kBlock);
  Error err;
  for (;;) {
    Result<size_t> n = in.Read(buf.data(), buf.size());
    if (!n) {
      err = n.err;
      break;
    }
    if (n.value == 0) break;
    if (int we = writeAll(out.fd, buf.data(), n.value)) {
      err = Error(dst + ": " + sysError(we));
      break;
    }
  }
  if (::close(out.release()) != 0 && !err) err = Error(dst + ": " + sysError(errno));
  if (err) ::unlink(dst.c_str());  // no partial file is left under the final name
  return err;
}

}  // namespace sorrelby::jobs
