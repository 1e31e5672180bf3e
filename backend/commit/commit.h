#pragma once
// Writing the output graph to disk below the output location.
//
// The commit first plans every target (a folder per folder record, a file per file record;
// groupings and pointers add no folder) and checks them all before it writes anything: each
// name is one path element that the file system can hold, no name has the form of the
// commit's temporary files, and no target is a file that a record of this commit is read
// from (same device and inode, so other hard links count too). Then it writes in walk order.
// Files are copied from disk or streamed from produced contents into temporary files that
// are renamed into place only when complete (see copy_file.h): an interrupted or failed
// commit never leaves a part of a file under a final name, and the earlier contents of a
// target stay until the new file is complete. Nothing is written through a symbolic link
// inside the output location.
#include <string>

#include "common/job_progress.h"
#include "store/store.h"

namespace sorrelby::jobs {

// The JOB_TYPE_COMMIT job: refuses an empty output graph ("nothing to commit"), a missing
// output location and one inside a folder that is being committed, creates the location,
// checks and writes the tree as above and, when every record was written, empties the output
// graph. Progress counts files (items) and bytes; a cancelled commit stops between files or
// in the middle of a copy, removes its unfinished files, logs a line and returns
// CancelledError(). Files renamed into place before a failure stay.
Error CommitJob(Store& store);
Error CommitJob(Store& store, JobProgress& progress);

struct CommitOptions {
  // Write a bag into a folder that holds other files too (the job's payload "overwrite").
  bool overwrite = false;
};
// As above. Before it writes, the commit also refuses two records that would write one file,
// names and values that a produced file (tag file, sidecar, table) could not hold, and,
// unless `options.overwrite`, a bag whose folder holds anything that is not part of it. It
// removes the temporary files that a killed commit left in the folders it writes. One commit
// runs at a time per store; another one started meanwhile fails, saying so.
Error CommitJob(Store& store, JobProgress& progress, const CommitOptions& options);
// The first sorrelby:"output_location" value of the record, at any depth; empty when none.
std::string OutputLocation(const Record& root);

}  // namespace sorrelby::jobs
