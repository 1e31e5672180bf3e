#pragma once
// The jobs that shape what a commit writes: a BagIt bag, OPEX sidecars, CSV tables. The
// dispatcher calls them for JOB_TYPE_BAGIT, JOB_TYPE_OPEX and JOB_TYPE_TABLE_OUTPUT; each
// returns the job's error, if any.
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::jobs {

// Moves the output tree into a "data" folder and adds the tag files beside it. Fails with
// "need to run a checksum action before creating a bag" when the files share no algorithm.
// Progress counts the tag files added.
Error Bagit(Store& store);
Error Bagit(Store& store, JobProgress& progress);
// Adds an OPEX sidecar beside every record of the output tree. Never fails. Progress counts
// the sidecars added.
Error Opex(Store& store);
Error Opex(Store& store, JobProgress& progress);
// Adds "<label>.csv" to the output root. Never fails; an unreadable label gives an empty table.
Error TableOutput(Store& store, const std::string& label);
Error TableOutput(Store& store, const std::string& label, JobProgress& progress);

}  // namespace sorrelby::jobs
