#pragma once
// Adds a file or a folder tree from disk to the input graph.
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "store/store.h"

namespace sorrelby {

struct AddPathOptions {
  // Leave out operating-system clutter (store/system_files.h), here and, later, inside
  // archives unpacked from what this add made.
  bool excludeSystemFiles = false;
};

Error AddPath(const std::string& path, Store& store);
// As above, counting each entry read into `progress` (and each system file left out as
// skipped), stopping between entries when the job is cancelled, and leaving a summary of the
// add ("1,204 entries added", then the system files skipped and the links not followed).
// Symbolic links below `path`: a link to a plain file is added as that file; links to folders,
// to special files and dangling links are not followed, make no record, and are counted in the
// summary with the first one's path and logged.
Error AddPath(const std::string& path, Store& store, JobProgress& progress,
              const AddPathOptions& opts = {});

}  // namespace sorrelby
