#pragma once
// Helpers shared by the output and import jobs.
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace sorrelby::jobs {

// The name without its extension: the text before the last "." of the last path element
// (photo.json gives photo, archive.tar.gz gives archive.tar, notes stays notes).
std::string_view stemOf(std::string_view path);
// The other children of the record's parent in `graph` whose stem equals the record's stem
// exactly, in the parent's order; empty when the record has no parent there.
std::vector<int32_t> getSiblings(Store& store, int32_t id, GraphType graph);
// Produces the contents of every virtual file and archive entry at or below the output-graph
// record `id` that has not been produced yet (in reverse walk order); stops at the first error.
Error ensureMaterialised(Store& store, int32_t id);

}  // namespace sorrelby::jobs
