/*
 * Keeps the folder names above the record being walked, one level for each depth, and joins them
 * into its output path.
 */
#include "packaging/output_jobs_paths.h"

#include "metadata/field_path.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {

void PathStack::Visit(const Record& rec, int depth) {
  if (depth < 0) return;
  // Drops the levels of a branch the walk has left: a visit at depth 1 after one at depth 3 keeps
  // only levels 0 and 1.
  levels_.resize(static_cast<size_t>(depth) + 1);
  levels_[depth] = DirLike(rec.typ) ? OutputName(rec) : std::string();
}

std::string PathStack::Join(int from, int to, std::string_view name) const {
  std::string out;
  for (int i = std::max(from, 0); i < to && i < static_cast<int>(levels_.size()); ++i) {
    if (levels_[i].empty()) continue;
    out += levels_[i];
    out += '/';
  }
  out += name;
  return out;
}

}  // namespace sorrelby::jobs
