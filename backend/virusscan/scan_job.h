#pragma once
// The virus scan job: one engine loaded for the job from the configured database folder (or
// the one the request names), shared by the job's threads, applied to the records in scope.
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::virusscan {

// `database` overrides the configured folder when not empty; `scope` may be null. A missing or
// damaged database fails the job before any record is touched; files that cannot be read are
// marked and counted as for the checksum jobs. The summary tells how many files are infected.
Error VirusScan(Store& store, const v1::Scope* scope, const std::string& database,
                JobProgress& progress);

}  // namespace sorrelby::virusscan
