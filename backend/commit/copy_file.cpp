/*
 * Fills a temporary file beside the target and then renames it into place. PartialWriter::Create
 * checks the target and opens the temporary file, a copy loop fills it through its descriptor, and
 * the PartialFile owns descriptor and name until Rename or Discard. The order is fill, Sync,
 * Rename; a caller that stops earlier lets the destructor remove the file. The inner helpers
 * return int codes, 0 for success, a positive errno, or a negative special case, which the public
 * functions turn into messages.
 */
#include "commit/copy_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

constexpr size_t kBlock = 1 << 20;
// Bytes per copy_file_range call: small enough that a cancelled copy stops within a few
// hundredths of a second, large enough that the calls cost nothing next to the copying.
constexpr size_t kKernelChunk = 8 << 20;
// Returned by the copy loops when the job was cancelled between two blocks.
constexpr int kCancelled = -2;

std::string sysError(int err) { return std::strerror(err); }

// The temporary file goes into this folder because rename cannot cross file systems. "a/b" gives
// "a", "b" gives "." and "/b" gives "/", which would otherwise come out empty.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string randomLetters(size_t n) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so concurrent copies need no lock. sizeof alphabet is 37 with the
  // closing NUL, so the index runs from 0 to 35 and cannot pick the NUL.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(n, 'x');
  for (char& c : out) c = alphabet[rng() % (sizeof alphabet - 1)];
  return out;
}

// Why a path that is not a regular file is not read, for messages.
std::string notRegular(mode_t mode) {
  if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

// The start of every copy error.
std::string copyError(const std::string& src, const std::string& dst) {
  return "error executing copy from " + src + " to " + dst + ", got ";
}

// Why `src` cannot be opened for copying, from the open's error.
std::string openFailure(const std::string& src, int e) {
  // ENOENT stands both for a missing path and for a link whose target is gone, so UnfollowedLink
  // is asked to tell them apart.
  std::string link = e == ENOENT ? UnfollowedLink(src) : "";
  return link.empty() ? sysError(e) : link;
}

// Why the file `src` of this kind is not read; "" for a regular file.
std::string refusal(const std::string& src, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) {
    std::string link = UnfollowedLink(src);
    return link.empty() ? sysError(EISDIR) : link;
  }
  return notRegular(st.st_mode);
}

bool cancelled(const JobProgress* progress) { return progress && progress->Cancelled(); }

// Returns 0 or an errno. write may take fewer bytes than asked, so the loop moves on by what was
// taken.
int writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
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

// Returns 0 at end of file, a positive errno, or kCancelled, which is negative and so cannot be
// mistaken for an errno. Progress counts a block only after it was written in full.
int readWriteCopy(int in, int out, JobProgress* progress) {
  std::vector<char> buf(kBlock);
  for (;;) {
    if (cancelled(progress)) return kCancelled;
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return 0;
    if (int e = writeAll(out, buf.data(), static_cast<size_t>(r))) return e;
    if (progress) progress->AddBytesDone(r);
  }
}

// Returns the same codes as readWriteCopy. The cancel flag is read before each chunk but not
// before the reflink, which counts the whole size as done in one step.
int kernelCopy(int in, int out, const struct stat& srcSt, JobProgress* progress) {
  // A reflink shares the extents and copies nothing; file systems without it say so at once.
  if (srcSt.st_size > 0 && ::ioctl(out, FICLONE, in) == 0) {
    if (progress) progress->AddBytesDone(srcSt.st_size);
    return 0;
  }
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  off_t copied = 0;
  for (;;) {
    if (cancelled(progress)) return kCancelled;
    // Null offsets make the kernel use and advance the positions of both descriptors. With full
    // chunks, a 20 MiB file takes 8, 8 and 4 MiB, then a call that returns 0.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // These errors can mean that the call does not work for this pair of files. The fallback is
      // taken only while nothing was copied, when both positions are still at the start; other
      // errors, such as ENOSPC, go back to the caller.
      if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EINVAL || errno == EBADF || errno == EPERM)) {
        return readWriteCopy(in, out, progress);
      }
      return errno;
    }
    if (n == 0) {
      // Some file systems (proc, sysfs) report sizes they cannot copy this way.
      if (copied == 0 && srcSt.st_size > 0) return readWriteCopy(in, out, progress);
      return 0;
    }
    copied += n;
    if (progress) progress->AddBytesDone(n);
  }
}

}  // namespace

bool IsPartialName(std::string_view name) {
  return name.size() == kPartialNameLength && name.substr(0, kPartialPrefix.size()) == kPartialPrefix;
}

// Makes PartialFiles: checks the target's place and creates the temporary file beside it.
class PartialWriter {
 public:
  static int Fd(const PartialFile& f) { return f.fd_; }

  // The errno of a failure; -1 when `dst` is the file `same` (the source) itself.
  static int Create(const std::string& dst, const struct stat* same, mode_t mode,
                    std::string errorPrefix, PartialFile* out) {
    struct stat st;
    // lstat looks at a link itself. So a symbolic link at dst that points to the source is not
    // taken for the source and gets replaced, while a hard link of the source shares its inode and
    // is refused.
    if (::lstat(dst.c_str(), &st) == 0) {
      if (same && st.st_dev == same->st_dev && st.st_ino == same->st_ino) return -1;
      // Checked now rather than at the rename, so no bytes are copied for nothing.
      if (S_ISDIR(st.st_mode)) return EISDIR;
    } else if (errno != ENOENT) {
      return errno;
    }
    std::string folder = folderOf(dst);
    // O_EXCL makes open fail with EEXIST when the name is taken, and only then is another random
    // name tried, up to 100 times. `out` is filled only on success, so after a failure its
    // destructor has nothing to remove.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = folder + "/" + std::string(kPartialPrefix) + randomLetters(12);
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        out->fd_ = fd;
        out->temp_ = std::move(temp);
        out->target_ = dst;
        out->errorPrefix_ = std::move(errorPrefix);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
};

PartialFile::PartialFile(PartialFile&& o) noexcept { *this = std::move(o); }

PartialFile& PartialFile::operator=(PartialFile&& o) noexcept {
  if (this != &o) {
    // The file held so far is dropped first. `o` ends with no descriptor and no name, so its
    // destructor cannot close or remove the file that moved.
    Discard();
    fd_ = o.fd_;
    temp_ = std::move(o.temp_);
    target_ = std::move(o.target_);
    errorPrefix_ = std::move(o.errorPrefix_);
    renamed_ = o.renamed_;
    o.fd_ = -1;
    o.temp_.clear();
    o.renamed_ = false;
  }
  return *this;
}

PartialFile::~PartialFile() { Discard(); }

Error PartialFile::Sync() {
  if (fd_ < 0) return Error();
  int e = ::fsync(fd_) == 0 ? 0 : errno;
  // Cleared before the close, so a later Rename or Discard cannot close a number the system may
  // have reused. Linux frees the descriptor even when close reports EINTR, so that counts as
  // success and is not retried; an fsync error takes precedence over one from close.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  if (e != 0) return Error(errorPrefix_ + sysError(e));
  return Error();
}

Error PartialFile::Rename() {
  if (temp_.empty() || renamed_) return Error();
  // Still open when Sync was not called. A close can report a late write error, and then the
  // target must stay as it is.
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      int e = errno;
      Discard();
      return Error(errorPrefix_ + sysError(e));
    }
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Saved first, since the calls inside Discard may overwrite errno.
    int e = errno;
    Discard();
    return Error(errorPrefix_ + sysError(e));
  }
  renamed_ = true;
  return Error();
}

void PartialFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty() && !renamed_) ::unlink(temp_.c_str());
  temp_.clear();
}

Error CheckCopySource(const std::string& dst, const std::string& src, struct stat* st) {
  if (src.find('\0') != std::string::npos) return Error();  // the copy names it
  std::string prefix = copyError(src, dst);
  if (::stat(src.c_str(), st) != 0) return Error(prefix + openFailure(src, errno));
  std::string why = refusal(src, *st);
  return why.empty() ? Error() : Error(prefix + why);
}

Result<PartialFile> CopyToPartial(const std::string& dst, const std::string& src,
                                  JobProgress* progress) {
  if (dst.find('\0') != std::string::npos) {
    return Errorf("error creating destination name %s, got %s", dst.c_str(),
                  "invalid argument: the path holds a NUL character");
  }
  if (src.find('\0') != std::string::npos) {
    return Errorf("error creating source name %s, got %s", src.c_str(),
                  "invalid argument: the path holds a NUL character");
  }
  std::string prefix = copyError(src, dst);
  // Non-blocking so that a named pipe cannot hang the open; regular files ignore the flag.
  int inFd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (inFd < 0) return Error(prefix + openFailure(src, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{inFd};
  struct stat srcSt;
  // Asked of the open descriptor, so kind, size and mode belong to the file being read even if the
  // path changes meanwhile.
  if (::fstat(inFd, &srcSt) != 0) return Error(prefix + sysError(errno));
  if (std::string why = refusal(src, srcSt); !why.empty()) return Error(prefix + why);
  int fl = ::fcntl(inFd, F_GETFL);
  if (fl >= 0) ::fcntl(inFd, F_SETFL, fl & ~O_NONBLOCK);

  PartialFile out;
  // The mask drops the setuid, setgid and sticky bits: 04755 becomes 0755, before the umask
  // applies.
  int e = PartialWriter::Create(dst, &srcSt, srcSt.st_mode & 0777, prefix, &out);
  if (e == -1) return Error(prefix + "the destination is the source file itself");
  if (e != 0) return Error(prefix + sysError(e));
  e = kernelCopy(inFd, PartialWriter::Fd(out), srcSt, progress);
  if (e == kCancelled) return CancelledError();  // `out` removes its file
  if (e != 0) return Error(prefix + sysError(e));
  // Set after the last write, because writing would move the modification time again.
  struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
  ::futimens(PartialWriter::Fd(out), times);
  return out;
}

Result<PartialFile> StreamToPartial(const std::string& dst, ReadCloser& in,
                                    JobProgress* progress) {
  struct stat srcSt;
  const struct stat* same = nullptr;
  // A stream without a descriptor cannot be compared with the target, so `same` stays null and
  // that check is skipped.
  if (in.Fd() >= 0 && ::fstat(in.Fd(), &srcSt) == 0) same = &srcSt;
  std::string prefix = dst + ": ";
  PartialFile out;
  int e = PartialWriter::Create(dst, same, 0666, prefix, &out);
  if (e == -1) return Error(prefix + "the destination is the file being read");
  if (e != 0) return Error(prefix + sysError(e));
  std::vector<char> buf(kBlock);
  for (;;) {
    if (cancelled(progress)) return CancelledError();
    Result<size_t> n = in.Read(buf.data(), buf.size());
    if (!n) return n.err;
    if (n.value == 0) break;
    if (int we = writeAll(PartialWriter::Fd(out), buf.data(), n.value)) return Error(prefix + sysError(we));
    if (progress) progress->AddBytesDone(static_cast<int64_t>(n.value));
  }
  return out;
}

// Sync comes before Rename so that the target's name does not pass to bytes that are not yet on
// disk. On an early return the destructor of `f` removes the temporary file.
Error Copy(const std::string& dst, const std::string& src) {
  Result<PartialFile> f = CopyToPartial(dst, src);
  if (!f) return f.err;
  if (Error e = f.value.Sync()) return e;
  return f.value.Rename();
}

Error WriteStream(const std::string& dst, ReadCloser& in) {
  Result<PartialFile> f = StreamToPartial(dst, in);
  if (!f) return f.err;
  if (Error e = f.value.Sync()) return e;
  return f.value.Rename();
}

}  // namespace sorrelby::jobs
