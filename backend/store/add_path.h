#pragma once
// Adds a file or a folder tree from disk to the input graph.
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "store/store.h"

namespace sorrelby {

Error AddPath(const std::string& path, Store& store);
// As above, counting each entry read into `progress` and stopping between entries when the
// job is cancelled.
Error AddPath(const std::string& path, Store& store, JobProgress& progress);

}  // namespace sorrelby
