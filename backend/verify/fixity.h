#pragma once
// Fixity re-check: the file records of a scope that carry checksums (sorrelby:"checksum"
// trees) are read again, every checksum they carry is recomputed in that one read, and the
// result is written to the record.
//
// Result on each record checked: one top-level node sorrelby:"fixity" whose value is "ok",
// "changed" or "missing", with the child sorrelby:"checked_at" (RFC 3339, local time). A new
// check replaces the node: it is the record's current state, not a history, so the query
// "sorrelby:fixity=changed" selects exactly the files that failed their latest check.
//
// A file that cannot be read is named in the job's outcome with the reason, loses any earlier
// result (so nothing stale claims it was checked) and the job goes on with the rest. Records
// that are not file-like, carry no checksum this system can compute, or are virtual files
// not yet produced are left alone (file-like ones count as skipped).
//
// Reads happen in Prepare on worker threads; results are written in scope order.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "actions/action.h"
#include "common/count_text.h"
#include "common/job_progress.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "verify/fixity_digest.h"

namespace sorrelby::jobs {

// The checksums a record carries that hasher.h can recompute, as (label, hex) in the order
// found, at any depth.
std::vector<std::pair<std::string, std::string>> StoredChecksums(const Forest& metadata);

struct FixityTally {
  int64_t ok = 0;
  int64_t changed = 0;
  int64_t missing = 0;
  int64_t skipped = 0;
  // "path: reason", one per file that could not be read.
  std::vector<std::string> unreadable;

  int64_t Attempted() const {
    return ok + changed + missing + static_cast<int64_t>(unreadable.size());
  }
};

class FixityAction final : public ParallelAction {
 public:
  // Bytes read are added to `progress`, which must outlive the action.
  explicit FixityAction(JobProgress& progress) : progress_(progress) {}

  Meta Schema() override;
  Result<PendingWrite> Prepare(const Record& rec, Store& store, int32_t id) override;
  // Filled by the pending writes; read it once the run is over.
  const FixityTally& Tally() const { return tally_; }

 private:
  std::unique_ptr<DigestReader> takeReader();
  void giveReader(std::unique_ptr<DigestReader> r);

  JobProgress& progress_;
  FixityTally tally_;
  std::mutex mu_;
  std::vector<std::unique_ptr<DigestReader>> readers_;  // one per worker, reused
};

// How a run ended: an error naming the counts ("3 of 10,000 files changed; 1 missing") when
// any file changed, is missing or could not be read; otherwise nothing, and `summary` says
// what was checked.
Error FixityOutcome(const FixityTally& t, std::string& summary);

// The JOB_TYPE_FIXITY job over the scope (may be null).
Error Fixity(Store& store, const v1::Scope* scope, JobProgress& progress);

}  // namespace sorrelby::jobs
