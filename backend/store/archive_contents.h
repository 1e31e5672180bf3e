#pragma once
// The bytes of an archive entry, extracted into the cache folder the first time they are
// needed and read from there afterwards.
//
// One extraction per entry however often and from however many tasks it is read: a mutex per
// entry admits one Materialise at a time, the copy is written under a temporary name and
// renamed into place, and the entry counts as materialised only once the copy is complete.
// A failed attempt leaves nothing behind and the next read tries again. Cache file names are
// generated, never taken from entry names. An entry of an archive that is itself inside an
// archive is read through that archive's own extracted copy, at any depth. Extracted copies
// count against the cache folder's limit (archive_fs_limits.h); when it would be passed, the
// least recently read copies are removed and extracted again if they are read again.
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "common/error.h"
#include "store/materialisable.h"

namespace sorrelby {

// The error of reading before Materialise: "not yet materialised".
Error Unmaterialised();

class ArchiveContents : public Materialisable {
 public:
  ArchiveContents(int32_t archiveRec, std::string archivePath);
  // Removes the extracted copy; readers still open keep their bytes.
  ~ArchiveContents() override;

  // Readers own their files, so there is nothing to close here.
  Error Close() override { return {}; }
  // Extracts the entry from the bytes of record `archive_rec` (read with GetReadCloser, so an
  // archive inside an archive is materialised first). `id` is not used.
  Error Materialise(Store& store, int32_t id) override;
  bool Materialised() override;
  // A new reader over the extracted copy each time; "not yet materialised" also after the
  // copy was removed to make room.
  Result<ReadCloserPtr> Reader() override;
  // The extracted copy when there is one; otherwise the entry read straight from its archive,
  // nothing kept (archive_fs_sessions.h makes reading many entries this way cost one pass).
  Result<ReadCloserPtr> Stream(Store& store, int32_t id) override;

  // The bytes of the archive that holds the entry (the archive's own extracted copy when it
  // lies inside another archive), and in `name` the archive's file name for messages.
  Result<ReadCloserPtr> OpenArchive(Store& store, std::string& name) const;

  int32_t archiveRec() const { return archive_rec_; }
  const std::string& archivePath() const { return archive_path_; }
  // Empty until materialised.
  std::string cachePath();

 private:
  const int32_t archive_rec_;
  const std::string archive_path_;
  // Removes least recently read copies until `bytes` are freed (or none is left to remove).
  static int64_t Reclaim(int64_t bytes);
  // Marks the copy as just read. Called with mu_ held.
  void touch();

  std::mutex mu_;
  std::string cache_path_;  // guarded by mu_
  int64_t cached_size_ = 0;  // guarded by mu_; taken from the cache budget
  // Place in the list of copies; guarded by that list's lock.
  std::list<ArchiveContents*>::iterator lru_;
  bool listed_ = false;
};

// `size` is not kept; never fails.
MaterialisablePtr NewArchiveContents(int32_t archiveId, std::string pathInside, int64_t size);

}  // namespace sorrelby
