#pragma once
// Scanning a record's contents for viruses, written as a sorrelby:"virus_scan" tree:
//   sorrelby:"virus_scan" (no value)
//     sorrelby:"virus_outcome" = "clean", "infected" or "not scanned"
//     sorrelby:"virus_signature" = the signature's name (infected only)
//     sorrelby:"virus_reason" = why it was not scanned (not scanned only)
//     sorrelby:"engine_version", sorrelby:"database_version" = what scanned it
//     sorrelby:"scanned_at" = local time, RFC 3339
// and counted under the report "virus" by outcome. A record already scanned clean or infected
// by the same engine and database is skipped; any other earlier scan (another database, or not
// scanned) is replaced, and its count is taken off again (Removed()).
//
// Files on disk are scanned from their open file; archive entries are read from their archive
// into memory (never extracted to the cache), at most the file size limit of them.
#include <memory>
#include <string>

#include "common/job_progress.h"
#include "actions/action.h"
#include "virusscan/engine.h"

namespace sorrelby::virusscan {

class ScanAction final : public jobs::ParallelAction {
 public:
  // `progress` (may be null) receives the bytes scanned, and a cancelled job stops scanning
  // between the parts of one file.
  ScanAction(std::shared_ptr<const Engine> engine, JobProgress* progress);

  Meta Schema() override;
  std::string RecordFailureLabel() const override { return "virus scan"; }
  Result<jobs::PendingWrite> Prepare(const Record& rec, Store& store, int32_t id) override;

  // Counts of the outcomes that re-scans replaced, for the job to take off the reports.
  const Reports& Removed() const { return removed_; }
  // Records this job found infected, and those it wrote as not scanned.
  int64_t Infected() const { return infected_; }
  int64_t NotScanned() const { return notScanned_; }

 private:
  Result<Verdict> scan(const Record& rec, Store& store, int32_t id);

  std::shared_ptr<const Engine> engine_;
  JobProgress* progress_;
  // Written by the job's writer only.
  Reports removed_;
  int64_t infected_ = 0;
  int64_t notScanned_ = 0;
};

}  // namespace sorrelby::virusscan
