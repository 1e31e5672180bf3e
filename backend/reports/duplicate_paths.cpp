#include "reports/duplicate_paths.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "metadata/field_path.h"
#include "proto/record_kinds.h"

namespace sorrelby {

void AddDuplicatePaths(Store& store, int perGroup, v1::PreparedFeatureCountResponse& report) {
  perGroup = std::clamp(perGroup, 0, kMaxPathsPerGroup);
  if (perGroup == 0 || report.features_size() == 0) return;
  std::unordered_map<std::string_view, v1::PreparedFeatureCountResponse::Feature*> groups;
  for (auto& f : *report.mutable_features()) groups.emplace(f.value(), &f);
  const EntryMatcher hash = CompileEntry(SorrelbyNamespace, "hash");
  size_t listed = 0;
  (void)store.WalkRead(-1, v1::GRAPH_TYPE_INPUT, [&](const Record& rec, int32_t, int) {
    // A file checksummed with several algorithms is in the group of each of its checksums.
    for (const Meta* m : findMetas(rec.metadata, hash)) {
      auto it = groups.find(m->value);
      if (it == groups.end()) continue;
      v1::PreparedFeatureCountResponse::Feature& f = *it->second;
      if (f.paths_size() < perGroup && listed < kMaxDuplicatePaths) {
        f.add_paths(rec.path);
        ++listed;
      }
    }
    return Error();
  });
  // The counts are the report's: what is not listed is counted, whatever the walk saw.
  for (auto& f : *report.mutable_features()) f.set_more_paths(std::max(0, f.count() - f.paths_size()));
}

}  // namespace sorrelby
