#pragma once
// Writing the output graph to disk below the output location.
#include <string>

#include "store/store.h"

namespace sorrelby::jobs {

// The walk visitor of one commit: creates the output location at the root, a directory per
// folder record, a file per file record (copied from disk, or streamed from produced
// contents); groupings and pointers add no directory. Only names that are one path element
// are written; nothing is written through a symbolic link inside the output location.
WalkFunc Commit(Store& store);
// The JOB_TYPE_COMMIT job: refuses an empty output graph ("nothing to commit") and an output
// location inside a folder that is being committed, walks the visitor over the output graph
// and, when every record was written, empties the output graph.
Error CommitJob(Store& store);
// Empty unless `name` is usable as one element of a path: not empty, not "." or "..", and
// without "/" or NUL.
Error CheckOutputName(const std::string& name, int32_t id);
// The first sorrelby:"output_location" value of the record, at any depth; empty when none.
std::string OutputLocation(const Record& root);

}  // namespace sorrelby::jobs
