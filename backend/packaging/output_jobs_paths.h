#pragma once
// Where a commit puts each record of the output tree: folder names by walk depth, with the
// levels of groupings, pointers and files left empty so that their children land in the
// nearest folder (or root) above them.
#include <string>
#include <string_view>
#include <vector>

#include "metadata/record.h"

namespace sorrelby::jobs {

class PathStack {
 public:
  // Records the visit of `rec` at `depth`: a folder kind puts its output name at that level,
  // any other kind leaves the level empty. Deeper levels are forgotten.
  void Visit(const Record& rec, int depth);
  // The non-empty levels from `from` up to `to` (exclusive) joined with "/", then "/" and
  // `name`; just `name` when those levels are all empty.
  std::string Join(int from, int to, std::string_view name) const;

 private:
  std::vector<std::string> levels_;
};

}  // namespace sorrelby::jobs
