#pragma once
// What a commit will write, worked out and checked before anything is written, so that a
// commit that cannot succeed fails without having changed anything below the output location.
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/store.h"

namespace sorrelby::jobs {

struct CommitStep {
  enum class Kind { Folder, Copy, Produce };
  Kind kind = Kind::Folder;
  int32_t id = 0;
  RecordType typ = v1::RECORD_TYPE_UNSPECIFIED;
  std::string target;  // the full path to write
  std::string source;  // the record's path (the file read by Copy)
  int64_t size = 0;    // the record's size when planned
};

struct CommitPlan {
  std::vector<CommitStep> steps;  // in walk order
  int64_t files = 0;              // Copy and Produce steps
  int64_t bytes = 0;              // their sizes as far as known
};

// Empty unless `name` is usable as one element of a path: not empty, not "." or "..", and
// without "/" or NUL.
Error CheckOutputName(const std::string& name, int32_t id);

// Plans the output graph below `location` (no final "/"): folder kinds become folders, file
// kinds files, other kinds add nothing and no level. Fails on the first name that cannot be
// written (not one path element, longer than the file system allows, or of the form of the
// commit's temporary files) and names the file and its record.
Result<CommitPlan> PlanCommit(Store& store, const std::string& location);

// Fails when a file target is, under any of its names, a file that the commit reads: the
// source of a copied record, or the archive an archive entry is read from. Writing it would
// destroy that source before or while it is read. The message names the target and the
// record's source and says what the user can do. Also fails, with the copy's own words, when a
// copied source cannot be read as a regular file (see CheckCopySource), so that such a commit
// stops before it writes anything.
Error CheckSources(const CommitPlan& plan);

// Fails when a produced file would refuse, once written, a name or a value it has to hold
// (see TextContents::Check); asked for every file before the
// first one is written.
Error CheckProduced(Store& store, const CommitPlan& plan);

// Fails when two records would be written to one file, which would silently replace the
// earlier one with the later (folders of one name may still merge). Names every such target
// below `location` with the records that would write it, an archive entry as "a.zip › x.txt":
// "2 records would be written to src/x.txt: a.zip › x.txt, b.zip › x.txt".
Error CheckCollisions(const CommitPlan& plan, const std::string& location);

}  // namespace sorrelby::jobs
