#pragma once
// What one pass over an archive found: every entry in archive order, and for each file the
// entry whose data it stands for. A hard link has no data of its own; it stands for the data
// of its target (the last file of that name before it, or after it when none came before).
// When damage stopped the pass, the entries before it are kept and `stop` says where.
//
// An index is built once and then only read, from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "store/archive_fs_reader.h"

namespace sorrelby {

struct IndexedEntry {
  std::string name;  // normalised; may be empty (such entries are never looked up)
  bool isDir = false;
  int64_t size = 0;  // of the data it stands for
  bool hasModTime = false;
  int64_t modTime = 0;
  // Ordinal of the entry whose data this one stands for (its own for a plain file); -1 for a
  // hard link whose target is not in the archive.
  int64_t dataOrdinal = -1;
  std::string linkTarget;  // of a hard link
};

class ArchiveIndex {
 public:
  std::vector<IndexedEntry> entries;  // archive order
  Error stop;                         // damage that ended the pass, if any

  // The entry a name stands for when read: the last entry of that name that is not a folder.
  // Null when there is none.
  const IndexedEntry* Find(const std::string& name) const;
  // The error of reading a found entry whose data is missing (a dangling hard link), if any.
  Error Dangling(const IndexedEntry& e, const std::string& archive) const;

  // Reads every header of `r`. Damage is kept in `stop`; cancellation and other errors of the
  // reader are returned.
  static Result<std::shared_ptr<ArchiveIndex>> Build(ArchiveReader& r);

 private:
  std::unordered_map<std::string, int64_t> byName_;  // last non-folder entry of each name
};

}  // namespace sorrelby
