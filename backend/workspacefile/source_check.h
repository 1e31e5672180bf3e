#pragma once
// After an open: which records' files on disk are gone or no longer what was saved. One stat
// per file, nothing read. Such records get the field "sorrelby" / "source_check" with the value
// "missing" or "changed" (a query finds them: "sorrelby:source_check=changed,missing"), so
// that their checksums are checked again before a commit.
#include <cstdint>
#include <vector>

#include "common/job_progress.h"
#include "memstore/packed_records.h"
#include "workspacefile/reader.h"

namespace sorrelby::wsfile {

struct SourceTally {
  int64_t changed = 0, missing = 0;
};

SourceTally CheckSources(PackedRecords& table, const std::vector<SourceInfo>& sources,
                         JobProgress& progress);

}  // namespace sorrelby::wsfile
