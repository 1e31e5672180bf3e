#include "verify/bag_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

// O_NOFOLLOW fails with ELOOP on a link; O_DIRECTORY|O_NOFOLLOW on a link to a folder gives
// ENOTDIR on some kernels, so the element is looked at to say which.
std::string openError(int at, const std::string& name, int err) {
  struct stat st {};
  if (err == ELOOP || (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(st.st_mode))) {
    return kLinkNotFollowed;
  }
  if (err == ENOTDIR) return "not a regular file";
  return ErrnoText(err);
}

}  // namespace

Result<ReadCloserPtr> OpenInBag(int bagFd, const std::string& rel) {
  int at = bagFd;
  size_t start = 0;
  auto closeAt = [&] {
    if (at != bagFd) ::close(at);
  };
  for (;;) {
    size_t slash = rel.find('/', start);
    std::string name = rel.substr(start, slash == std::string::npos ? slash : slash - start);
    bool last = slash == std::string::npos;
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY |
                (last ? O_NONBLOCK : O_DIRECTORY);
    int fd = ::openat(at, name.c_str(), flags);
    if (fd < 0) {
      std::string why = openError(at, name, errno);
      closeAt();
      return Error(why);
    }
    closeAt();
    at = fd;
    if (last) break;
    start = slash + 1;
  }
  struct stat st {};
  if (::fstat(at, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(at);
    return Error("not a regular file");
  }
  int fl = ::fcntl(at, F_GETFL);
  if (fl >= 0) ::fcntl(at, F_SETFL, fl & ~O_NONBLOCK);
  return ReadCloserPtr(std::make_unique<FileReadCloser>(at));
}

}  // namespace sorrelby::jobs
