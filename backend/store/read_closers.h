#pragma once
// Readers over any file-like record: plain files straight from disk, everything else through
// the producer the store keeps for the record.
#include <cstdint>
#include <string>

#include "common/error.h"
#include "store/materialisable.h"
#include "store/read_closer.h"

namespace sorrelby {

class Store;

// A read-only open file. Close is idempotent; the destructor closes too.
class FileReadCloser : public ReadCloser {
 public:
  explicit FileReadCloser(int fd) : fd_(fd) {}
  ~FileReadCloser() override;
  FileReadCloser(const FileReadCloser&) = delete;
  FileReadCloser& operator=(const FileReadCloser&) = delete;

  Result<size_t> Read(void* buf, size_t n) override;
  Error Close() override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

// Opens a plain file for reading; anything but a regular file (a folder, a pipe, a device)
// is refused so that no reader can block or read something that is not a file's bytes.
Result<ReadCloserPtr> OpenFile(const std::string& path);

// Why a path that could not be read as a regular file is a symbolic link that is not followed,
// in the words every reader uses (jobs and commits alike): "a symbolic link whose target does
// not exist" or "a symbolic link to a folder, which is not followed". Empty when it is neither.
std::string UnfollowedLink(const std::string& path);

// A producer's reader as a stream that can be closed. When making the reader failed, every
// Read returns that error. Close closes the reader and then the producer.
class matReadCloser : public ReadCloser {
 public:
  matReadCloser(Error e, ReadCloserPtr rdr, MaterialisablePtr m)
      : e_(std::move(e)), rdr_(std::move(rdr)), m_(std::move(m)) {}

  Result<size_t> Read(void* buf, size_t n) override;
  Error Close() override;
  int Fd() const override { return rdr_ ? rdr_->Fd() : -1; }

  Error Materialise(Store& store, int32_t id) { return m_->Materialise(store, id); }
  bool Materialised() { return m_->Materialised(); }
  Result<ReadCloserPtr> Reader() { return m_->Reader(); }

 private:
  Error e_;
  ReadCloserPtr rdr_;
  MaterialisablePtr m_;
  bool closed_ = false;
};

// The producer's reader wrapped as a matReadCloser, without materialising; a reader error
// is kept and returned by every Read.
ReadCloserPtr AsReadCloser(MaterialisablePtr m);

// Opens any file-like record for reading:
//   FILE, ARCHIVE: the file at the record's path;
//   VIRTUAL_FILE, ARCHIVE_FILE, ARCHIVE_ARCHIVE: the record's producer, materialised first
//     when needed ("no contents found" when there is none);
//   any other kind: "not a file".
Result<ReadCloserPtr> GetReadCloser(Store& store, int32_t id);

// Opens any file-like record for one read from start to end: as GetReadCloser, except that a
// producer that can stream its bytes without keeping them does so (an archive entry not yet
// extracted is read straight from its archive, see Materialisable::Stream).
Result<ReadCloserPtr> OpenStream(Store& store, int32_t id);

// Reads a whole stream (for tests and small files).
Result<std::string> ReadAll(ReadCloser& r);

}  // namespace sorrelby
