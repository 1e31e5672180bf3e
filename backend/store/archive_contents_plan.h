#pragma once
// A job's announcement of the archive entries it is about to read, so that reading them all
// costs about one pass over each archive instead of one pass per entry
// (archive_fs_sessions.h). Without a plan every read is still correct, only slower when
// entries are read out of their order in the archive.
//
// Make it once per job, before the reads, on the job's thread; it lives until the job's reads
// are done. Entries already extracted to the cache folder are read from there and are left
// out (unless the job reads from the archives all the same), and so are archives that cannot be opened or listed (reading their entries reports the
// error then). Building a plan lists each archive once unless its listing is still known.
#include <cstdint>
#include <memory>
#include <vector>

#include "store/store.h"

namespace sorrelby {

class AnnouncedReads;

class ArchiveReadPlan {
 public:
  enum class Kind {
    // The job reads every record, in the order of `ids` (a commit): entries it will want
    // later are kept aside when a pass moves past them.
    kEveryInOrder,
    // The job may pass over records (those that already carry its result) and does not mind
    // the order: `ids` is put in reading order, the entries of each archive in the order they
    // lie in it, filling the places those entries held; every other id keeps its place.
    kAnyOrder,
  };

  // `fromArchives`: the job reads every entry from its archive even when a copy was extracted
  // (a re-check of fixity), so extracted entries are planned too.
  ArchiveReadPlan(Store& store, std::vector<int32_t>& ids, Kind kind, bool fromArchives = false);
  ~ArchiveReadPlan();
  ArchiveReadPlan(const ArchiveReadPlan&) = delete;
  ArchiveReadPlan& operator=(const ArchiveReadPlan&) = delete;

 private:
  std::vector<std::unique_ptr<AnnouncedReads>> announced_;
};

}  // namespace sorrelby
