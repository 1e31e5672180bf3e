#pragma once
// The bytes of an entry of a container (an archive, a disk image), copied into the cache
// folder the first time they are needed and read from there afterwards. Subclasses say where
// the bytes come from (OpenSource); everything about the copies is here.
//
// One copy per entry however often and from however many tasks it is read: a mutex per
// entry admits one Materialise at a time, the copy is written under a temporary name and
// renamed into place, and the entry counts as materialised only once the copy is complete.
// A failed attempt leaves nothing behind and the next read tries again. Cache file names are
// generated, never taken from entry names. Copies count against the cache folder's limit
// (archive_fs_limits.h); when it would be passed, the least recently read copies are removed
// and made again if they are read again.
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "common/error.h"
#include "store/materialisable.h"

namespace sorrelby {

// The error of reading before Materialise: "not yet materialised".
Error Unmaterialised();

class EntryContents : public Materialisable {
 public:
  // `entry` names the entry in errors and in the cache's accounting.
  explicit EntryContents(std::string entry);
  // Removes the copy; readers still open keep their bytes.
  ~EntryContents() override;

  // Readers own their files, so there is nothing to close here.
  Error Close() override { return {}; }
  // Copies the bytes of OpenSource into the cache folder. `id` is passed on.
  Error Materialise(Store& store, int32_t id) override;
  bool Materialised() override;
  // A new reader over the copy each time; "not yet materialised" also after the copy was
  // removed to make room.
  Result<ReadCloserPtr> Reader() override;
  // The copy when there is one; otherwise OpenSource, nothing kept.
  Result<ReadCloserPtr> Stream(Store& store, int32_t id) override;

  // A stream over the entry's bytes straight from its container, checked against the limits
  // of archive_fs_limits.h, and in `container` the container's name for messages.
  virtual Result<ReadCloserPtr> OpenSource(Store& store, int32_t id, std::string& container) = 0;

  const std::string& entryName() const { return entry_; }
  // Empty until materialised.
  std::string cachePath();

 private:
  const std::string entry_;
  // Removes least recently read copies until `bytes` are freed (or none is left to remove).
  static int64_t Reclaim(int64_t bytes);
  // Marks the copy as just read. Called with mu_ held.
  void touch();

  std::mutex mu_;
  std::string cache_path_;  // guarded by mu_
  int64_t cached_size_ = 0;  // guarded by mu_; taken from the cache budget
  // Place in the list of copies; guarded by that list's lock.
  std::list<EntryContents*>::iterator lru_;
  bool listed_ = false;
};

}  // namespace sorrelby
