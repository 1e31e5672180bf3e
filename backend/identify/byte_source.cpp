/*
 * Serves bytes at a given offset, from a regular file through pread or from memory through a copy.
 * A file source must be opened first; until then its size is -1 and reads fail.
 */
#include "identify/byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorrelby::identify {

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileByteSource::Open(const std::string& path) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    size_ = -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return why;
  }
  // Opening a directory for reading succeeds as well, so the kind has to be checked on the
  // descriptor.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a regular file";
  }
  fd_ = fd;
  size_ = st.st_size;
  return {};
}

int64_t FileByteSource::ReadAt(int64_t offset, std::span<uint8_t> out) const {
  if (fd_ < 0 || offset < 0) return -1;
  size_t done = 0;
  while (done < out.size()) {
    // pread may deliver less than asked, so the loop goes on until out is full or the file ends.
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes that arrived before an error are still reported; -1 means there were none.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t MemoryByteSource::ReadAt(int64_t offset, std::span<uint8_t> out) const {
  if (offset < 0) return -1;
  if (offset >= static_cast<int64_t>(bytes_.size())) return 0;
  size_t n = std::min(out.size(), bytes_.size() - static_cast<size_t>(offset));
  if (n > 0) std::memcpy(out.data(), bytes_.data() + offset, n);
  return static_cast<int64_t>(n);
}

}  // namespace sorrelby::identify
