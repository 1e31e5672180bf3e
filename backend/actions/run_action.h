#pragma once
// Applying a per-record action to the records of a scope.
#include <cstdint>
#include <vector>

#include "actions/action.h"
#include "common/job_progress.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::jobs {

// Fetches the record and applies the action. An id outside the record table is skipped.
Error ActionID(Action& action, Store& store, int32_t id, Reports& rep);
// Applies the action to each id in list order and stops at the first error, which it
// returns; records after the failing one get nothing. A ParallelAction has its reads done
// by worker threads ahead of the writes, which still happen one by one in list order; when it
// names a RecordFailureLabel, a record it cannot read is marked and counted instead, the
// other records go on, and the job ends with the count (record_failures.h).
Error ActionIDs(Action& action, Store& store, const std::vector<int32_t>& ids, Reports& rep);
// As above, counting records done into `progress` and stopping before the next record once
// the job is cancelled (the error is then CancelledError()).
Error ActionIDs(Action& action, Store& store, const std::vector<int32_t>& ids, Reports& rep,
                JobProgress& progress);
// The whole per-record job: the action's schema added once to the schema record, the scope
// resolved to ids, the action applied, and the report delta merged once (also after an error).
// `scope` may be null.
Error RunAction(Action& action, const v1::Scope* scope, Store& store);
Error RunAction(Action& action, const v1::Scope* scope, Store& store, JobProgress& progress);
// Adds the schema tree as a top-level node of the schema record unless one with the same
// namespace and name is there already.
void AddActionSchema(Store& store, const Meta& schema);

}  // namespace sorrelby::jobs
