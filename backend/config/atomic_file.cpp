#include "config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorrelby {

namespace {

Error sysErr(const char* op, const std::string& path, int errnum) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(errnum));
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}


}  // namespace

Error WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::string dir = folderOf(path);
  // The temporary name does not grow with the target's, so any name that fits the folder
  // can be written; its only dot is the leading one, so a file left by a crash lists as no
  // definition label.
  std::string tmp = dir + "/.sorrelby-tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return sysErr("open", path, errno);

  mode_t mode = 0644;
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  auto fail = [&](const char* op, int errnum) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return sysErr(op, path, errnum);
  };
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("write", errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return sysErr("write", path, e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return sysErr("rename", path, e);
  }
  return {};
}

}  // namespace sorrelby
