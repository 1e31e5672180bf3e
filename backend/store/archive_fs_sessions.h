#pragma once
// Streams over single archive entries, served from as few passes over each archive as
// possible, so that reading every entry of an archive costs about one pass whatever the
// format, instead of one pass per entry.
//
// Archives are known by the identity of their open file (device, inode, size, modification
// and change times): an archive replaced on disk is indexed and read afresh. Per archive the
// module keeps
//   - its index (ArchiveIndex, from one pass; the listing pass hands its own over),
//   - passes stopped between two entries: a later entry continues such a pass instead of
//     starting a new one, and
//   - the reads that running jobs announced (AnnouncedReads): a pass that moves past an
//     announced entry on its way to a later one keeps that entry's bytes aside (a spill: in
//     memory for small entries, up to a total, else a file in the cache folder), served to
//     the reader that asks for it and then dropped.
// Only the indexes and passes of a few archives are kept; the rest is dropped and rebuilt
// when needed.
//
// Threads: all of it is safe from any thread. A stream holds its pass until it is closed or
// read to its end. A thread that holds no stream may wait for a busy pass that will stop
// before the entry it wants; a thread that holds one never waits, so no two threads can wait
// for each other.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/archive_fs_index.h"
#include "store/read_closer.h"

namespace sorrelby {

struct ArchiveKey {
  uint64_t dev = 0, ino = 0;
  int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
  auto operator<=>(const ArchiveKey&) const = default;
};

// The identity of the regular file open in `fd`; nothing for anything else.
std::optional<ArchiveKey> KeyOf(int fd);

// Keeps an index built elsewhere (by the listing pass) for the archive open in `fd`.
void RememberIndex(int fd, std::shared_ptr<const ArchiveIndex> index);

// The key and index of the archive whose bytes `src` holds; the index is built by one pass
// when it is not known. Takes `src` over. `name` labels errors.
struct IndexedArchive {
  ArchiveKey key;
  std::shared_ptr<const ArchiveIndex> index;
};
Result<IndexedArchive> IndexArchive(ReadCloserPtr src, const std::string& name);

// A stream over the data of the entry named `entry` (normalised) of the archive whose bytes
// `src` holds, checked against the limits as it is read (ExpansionCheck). Takes `src` over.
// Fails when there is no such entry, when it is a hard link whose target is missing, and when
// damage stops the pass before it.
Result<ReadCloserPtr> OpenEntry(ReadCloserPtr src, const std::string& name,
                                const std::string& entry);

// Reads a job is about to make from one archive: the data ordinals of the entries, in the
// order the job will ask for them. While it lives, entries passed over by a pass are kept for
// the job: all of them when `readsAll` (the job reads every one), else only those the job
// will ask for within the next few reads (it may pass over some records).
class AnnouncedReads {
 public:
  AnnouncedReads(const ArchiveKey& key, const std::vector<int64_t>& ordinals, bool readsAll);
  // Withdraws the announcement; spills nobody announced any more are dropped.
  ~AnnouncedReads();
  AnnouncedReads(const AnnouncedReads&) = delete;
  AnnouncedReads& operator=(const AnnouncedReads&) = delete;

  struct State;  // internal

 private:
  ArchiveKey key_;
  std::unique_ptr<State> state_;
};

// For tests: how many passes over archives have been opened since the process started.
int64_t PassesOpened();

}  // namespace sorrelby
