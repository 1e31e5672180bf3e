#pragma once
// Records a per-record job could not read (removed since they were added, a named pipe, a
// dangling link, a damaged archive entry). The job goes on with the other records; each
// record it could not read is marked with a tree the query "sorrelby:job_error=" finds:
//   sorrelby:"job_error" (no value)
//     sorrelby:"job" = the job's label ("SHA256", "format identification")
//     sorrelby:"message" = why it could not be read
//     sorrelby:"failed_at" = local time, RFC 3339
// A record keeps at most one mark per job label; a later run of the same job that succeeds
// on the record removes it. The job then ends failed with Outcome().
//
// Used by one job's writer thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "metadata/meta.h"
#include "store/store.h"

namespace sorrelby::jobs {

class RecordFailures {
 public:
  explicit RecordFailures(std::string label) : label_(std::move(label)) {}

  // Marks the record (replacing an earlier mark of this job) and counts it. `path` is the
  // record's path, for the job's outcome.
  void Add(Store& store, int32_t id, const std::string& path, const Error& err);
  // Removes this job's mark from the record.
  void Clear(Store& store, int32_t id);
  // True when the forest holds a mark of the job `label`.
  static bool Marked(const Forest& metadata, std::string_view label);
  // The mark's shape with empty values, for the schema record.
  static Meta Schema();

  int64_t Count() const { return count_; }
  // Empty when no record failed; otherwise "2 of 1,000 files could not be read; first: ..."
  // with `files` the number of files the job looked at.
  Error Outcome(int64_t files) const;

 private:
  std::string label_;
  int64_t count_ = 0;
  std::string first_;  // "PATH: REASON" of the first failure
};

// 1234567 as "1,234,567".
std::string GroupedNumber(int64_t n);

}  // namespace sorrelby::jobs
