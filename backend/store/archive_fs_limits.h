#pragma once
// The limits on what reading an archive entry may cost (the [Archives] table of
// "sorrelby.toml", see config::ArchiveLimits): the size of one entry, how far it expands over
// the archive bytes read for it, and how many bytes of extracted copies the cache folder
// holds at once. Every refusal names the entry, the archive and the key that sets the limit.
// Also the one place that makes files in the cache folder.
#include <cstdint>
#include <string>

#include "common/error.h"
#include "config/config_file.h"
#include "store/read_closer.h"

namespace sorrelby {

// Checks one entry as its bytes are produced. Not thread-safe: one per stream.
class ExpansionCheck {
 public:
  ExpansionCheck(std::string entry, std::string archive);

  // Before reading: refuses an entry whose declared size passes the size limit.
  Error Declared(int64_t size) const;
  // After `n` more bytes, with `archiveBytes` bytes of the archive read for the entry so far.
  Error Produced(int64_t n, int64_t archiveBytes);

 private:
  std::string entry_;
  std::string archive_;
  config::ArchiveLimits limits_;
  int64_t produced_ = 0;
};

// Bytes of extracted copies in the cache folder, shared by the whole process.
class CacheBudget {
 public:
  // Takes `n` more bytes for a copy of `entry` of `archive`. When the cache would pass its
  // limit, asks the reclaimer to remove older copies first; refuses when that frees too little
  // (nothing is taken then).
  static Error Take(int64_t n, const std::string& entry, const std::string& archive);
  static void Give(int64_t n);
  static int64_t Used();
  // Removes copies that can be made again, returning the bytes freed (at least `bytes` when
  // it can). Called without any lock of the budget held.
  using Reclaim = int64_t (*)(int64_t bytes);
  static void SetReclaim(Reclaim fn);
};

// Copies `in` into `outFd` (an empty file in the cache folder, open for writing), taking the
// bytes written from the cache budget for `entry` of `container`; the bytes taken, which the
// caller gives back when it removes the copy. On failure nothing stays taken.
Result<int64_t> CopyIntoCache(ReadCloser& in, const std::string& entry,
                              const std::string& container, int outFd);

// A new empty file with a generated name (`prefix` and random letters) in the cache folder,
// made private (0700) when missing; its descriptor, and its path in `path`.
Result<int> NewCacheFile(const char* prefix, std::string& path);

}  // namespace sorrelby
