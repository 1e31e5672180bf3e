#pragma once
// The files behind the duplicates report: for each group (a checksum held by several files)
// the first paths in input-tree order, the rest counted. Bounded per group and in all, so that
// the report of a million files stays a small reply.
#include <cstddef>

#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby {

// The most paths of one group a request may ask for, and of all groups together.
inline constexpr int kMaxPathsPerGroup = 100;
inline constexpr size_t kMaxDuplicatePaths = 10000;

// Fills `paths` and `more_paths` of each feature of a duplicates report (values are checksums)
// with up to `perGroup` paths (clamped to kMaxPathsPerGroup) by one walk of the input tree.
void AddDuplicatePaths(Store& store, int perGroup, v1::PreparedFeatureCountResponse& report);

}  // namespace sorrelby
