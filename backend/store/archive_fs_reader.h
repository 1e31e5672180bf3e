#pragma once
// One forward pass over an archive with libarchive: entry headers in archive order, and the
// data of the entry last read. Detection, listing and extraction all open archives here, so
// one explicit list of formats and compressions decides what is an archive and how it is read.
//
// Formats: zip, tar, 7z, rar, cpio, ISO 9660, xar, cab, lha and ar, each plain or compressed
// with gzip, bzip2, xz, lzma, lzip, zstd, compress or lz4. Never mtree (its entries name files
// elsewhere on the machine) and never a compression done by an outside program.
//
// Not an archive: bytes no format recognises, and a tar without a single entry (a file that
// starts with a zero block, such as a disk image or a sparse file). Compressed bytes that
// cannot be decompressed are damage, not "not an archive".
//
// A reader is used by one thread at a time. The bytes come from an open regular file read
// with pread (so several readers can share one descriptor), or else from a stream read in
// order; the owner keeps either open while the reader lives.
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "store/read_closer.h"

namespace sorrelby {

// "not an archive format": the bytes are not an archive this system reads.
Error NotAnArchive();
bool IsNotAnArchive(const Error& e);

struct EntryHeader {
  std::string name;      // normalised (see NormaliseEntryName); empty when it names nothing
  bool isDir = false;
  std::string hardlink;  // normalised target of a hard link; empty for other entries
  int64_t size = 0;      // the entry's own data as declared
  bool hasModTime = false;
  int64_t modTime = 0;
};

class ArchiveReader {
 public:
  // Where the bytes come from: `fd` when it is >= 0 (read with pread, seekable), else `rc`.
  struct Bytes {
    int fd = -1;
    ReadCloser* rc = nullptr;
  };

  // Opens the archive and reads its first header. NotAnArchive() for bytes that are not an
  // archive; other errors (unreadable bytes, damage) name `name`. `progress`, when given,
  // counts the archive bytes read, and its cancellation stops the reader.
  static Result<std::unique_ptr<ArchiveReader>> Open(Bytes bytes, const std::string& name,
                                                     JobProgress* progress = nullptr);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Moves to the next entry (the first one on the first call) and fills `h`. False at the
  // end. On damage the error names the archive, the last entry whose header was read and
  // the byte where reading stopped; the reader is then spent. The data of the current entry
  // is read to its end first, so a cut inside it is found (see LastEntryCut).
  Result<bool> Next(EntryHeader& h);
  // Reads the data of the current entry; 0 at its end. Errors name the entry.
  Result<size_t> Read(void* buf, size_t n);

  // Ordinal of the current entry in archive order (0 for the first); -1 before the first.
  int64_t Ordinal() const { return ordinal_; }
  // Bytes of the archive read so far (compressed bytes for a compressed archive).
  int64_t BytesRead() const;
  const std::string& Name() const { return name_; }
  // True when the stop was a cancellation of the job, not damage.
  bool Cancelled() const;
  // True when reading stopped inside the data of the entry last handed out (a cut archive):
  // that entry is not whole.
  bool LastEntryCut() const { return lastCut_; }

  struct Impl;  // the libarchive handle and its byte source; internal

 private:
  explicit ArchiveReader(std::unique_ptr<Impl> impl, std::string name);
  Error damage(const char* where);

  std::unique_ptr<Impl> impl_;
  std::string name_;
  int64_t ordinal_ = -1;
  std::string lastName_;  // the last entry whose header was read
  bool pending_ = false;  // Open read the first header; Next hands it out
  bool lastCut_ = false;
  int pendingResult_ = 0;
};

}  // namespace sorrelby
