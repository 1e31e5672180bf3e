#pragma once
// Runs one background job over a scope to its end.
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::jobs {

// `scope` may be null. Returns the job's error, if any.
Error Job(v1::JobType job, const v1::Scope* scope, const std::string& payload, Store& store);
// As above, reporting how far the job has come into `progress` and stopping between records
// when it is cancelled.
Error Job(v1::JobType job, const v1::Scope* scope, const std::string& payload, Store& store,
          JobProgress& progress);

}  // namespace sorrelby::jobs
