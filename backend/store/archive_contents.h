#pragma once
// The bytes of an archive entry (EntryContents): read straight from the archive, or from the
// copy extracted into the cache folder the first time they were needed. An entry of an
// archive that is itself inside an archive is read through that archive's own bytes, at any
// depth.
#include <cstdint>
#include <string>

#include "common/error.h"
#include "store/entry_contents.h"

namespace sorrelby {

class ArchiveContents : public EntryContents {
 public:
  ArchiveContents(int32_t archiveRec, std::string archivePath);

  // The entry read from the bytes of record `archive_rec` (read with GetReadCloser, so an
  // archive inside an archive is materialised first); archive_fs_sessions.h makes reading
  // many entries this way cost one pass. `id` is not used.
  Result<ReadCloserPtr> OpenSource(Store& store, int32_t id, std::string& container) override;

  // The bytes of the archive that holds the entry (the archive's own extracted copy when it
  // lies inside another archive), and in `name` the archive's file name for messages.
  Result<ReadCloserPtr> OpenArchive(Store& store, std::string& name) const;

  int32_t archiveRec() const { return archive_rec_; }
  const std::string& archivePath() const { return entryName(); }

 private:
  const int32_t archive_rec_;
};

// `size` is not kept; never fails.
MaterialisablePtr NewArchiveContents(int32_t archiveId, std::string pathInside, int64_t size);

}  // namespace sorrelby
