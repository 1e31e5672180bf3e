/*
 * Turns a path or a record id into a byte stream. Plain files go through OpenFile into a
 * FileReadCloser; records with a producer are materialised or streamed, and their reader is
 * wrapped in a matReadCloser that also holds the producer, so that one Close ends both. Failures
 * travel back as Result errors, and a refused open closes its descriptor first.
 */
#include "store/read_closers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/store.h"

namespace sorrelby {

FileReadCloser::~FileReadCloser() { Close(); }

Result<size_t> FileReadCloser::Read(void* buf, size_t n) {
  if (fd_ < 0) return Error("read of a closed file");
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Error("read: " + ErrnoText(errno));
  }
}

Error FileReadCloser::Close() {
  if (fd_ < 0) return {};
  // The descriptor is forgotten before it is closed, so a second Close, or the destructor after an
  // explicit Close, cannot close a number that has since been given to another file.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return Error("close: " + ErrnoText(errno));
  return {};
}

std::string UnfollowedLink(const std::string& path) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return "";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // lstat has just found the link itself, so ENOENT here means its target. Other failures, such
    // as a loop of links, give an empty text and leave the wording to the caller.
    return errno == ENOENT ? "a symbolic link whose target does not exist" : "";
  }
  return S_ISDIR(st.st_mode) ? "a symbolic link to a folder, which is not followed" : "";
}

Result<ReadCloserPtr> OpenFile(const std::string& path) {
  // Non-blocking so that a named pipe cannot hang the open; cleared again for regular files.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Kept at once, because the calls inside UnfollowedLink overwrite errno.
    int e = errno;
    std::string link = e == ENOENT ? UnfollowedLink(path) : "";
    return Error("open " + path + ": " + (link.empty() ? ErrnoText(e) : link));
  }
  // Asks the open descriptor, not the path, so the answer holds for the file that will be read
  // even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return Error("stat " + path + ": " + ErrnoText(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    std::string link = S_ISDIR(st.st_mode) ? UnfollowedLink(path) : "";
    return Error("open " + path + ": " + (link.empty() ? "not a regular file" : link));
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return ReadCloserPtr(std::make_unique<FileReadCloser>(fd));
}

Result<size_t> matReadCloser::Read(void* buf, size_t n) {
  if (e_) return e_;
  if (!rdr_) return Error("no reader");
  return rdr_->Read(buf, n);
}

Error matReadCloser::Close() {
  if (closed_) return {};
  closed_ = true;
  Error first;
  if (rdr_) first = rdr_->Close();
  Error second = m_ ? m_->Close() : Error();
  // Both are closed even when the first fails; the reader's error wins.
  return first ? first : second;
}

ReadCloserPtr AsReadCloser(MaterialisablePtr m) {
  // A statement of its own: as an argument beside std::move(m) it could run after m was moved
  // away.
  auto r = m->Reader();
  return std::make_unique<matReadCloser>(r.err, std::move(r.value), std::move(m));
}

Result<ReadCloserPtr> GetReadCloser(Store& store, int32_t id) {
  Record rec = store.Get(id);
  switch (rec.typ) {
    case v1::RECORD_TYPE_FILE:
    case v1::RECORD_TYPE_ARCHIVE:
      return OpenFile(rec.path);
    case v1::RECORD_TYPE_VIRTUAL_FILE:
    case v1::RECORD_TYPE_ARCHIVE_FILE:
    case v1::RECORD_TYPE_ARCHIVE_ARCHIVE: {
      MaterialisablePtr m = store.Contents(id);
      if (!m) return Error("no contents found");
      Result<ReadCloserPtr> r;
      // An extracted copy may be removed to make room between the two steps: make it again.
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (!m->Materialised()) {
          if (Error err = m->Materialise(store, id)) return err;
        }
        r = m->Reader();
        // The retry hangs on this exact text from the producer. Success or another error ends the
        // loop, and after three attempts the last error is returned.
        if (r || r.err.text() != "not yet materialised") break;
      }
      Error err = r.err;
      ReadCloserPtr rc = std::make_unique<matReadCloser>(r.err, std::move(r.value), std::move(m));
      if (err) {
        // There is no reader here, but closing the wrapper still closes the producer.
        rc->Close();
        return err;
      }
      return rc;
    }
    default:
      return Error("not a file");
  }
}

Result<ReadCloserPtr> OpenStream(Store& store, int32_t id) {
  v1::RecordType typ = store.Get(id).typ;
  if (typ != v1::RECORD_TYPE_VIRTUAL_FILE && typ != v1::RECORD_TYPE_ARCHIVE_FILE &&
      typ != v1::RECORD_TYPE_ARCHIVE_ARCHIVE) {
    return GetReadCloser(store, id);
  }
  MaterialisablePtr m = store.Contents(id);
  if (!m) return Error("no contents found");
  auto r = m->Stream(store, id);
  if (!r) return r.err;
  return ReadCloserPtr(std::make_unique<matReadCloser>(Error(), std::move(r.value), std::move(m)));
}

Result<std::string> ReadAll(ReadCloser& r) {
  std::string out;
  char buf[65536];
  for (;;) {
    auto got = r.Read(buf, sizeof buf);
    // An error part way drops the bytes gathered so far.
    if (!got) return got.err;
    if (got.value == 0) return out;
    out.append(buf, got.value);
  }
}

}  // namespace sorrelby
