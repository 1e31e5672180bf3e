#pragma once
// The pieces the structural edits are built from, exposed for the edits' own tests and for
// callers that page through a store with a query.
#include <cstdint>
#include <utility>
#include <vector>

#include "reports/query.h"
#include "store/graph_edits.h"

namespace sorrelby {

// True for an id inside the table whose record satisfies `q`.
WrappedQuery MakeWrappedQuery(Store& store, QueryFunc q);

// The first id, then every later id that shares its parent.
std::vector<int32_t> removeNonSiblings(Store& store, GraphType g, const std::vector<int32_t>& ids);
// Drops ids 0-2 and ids whose parent (above 2) is also listed; `first` is the first kept id,
// 0 when none is kept.
std::pair<int32_t, std::vector<int32_t>> getTopmost(Store& store, GraphType g,
                                                    const std::vector<int32_t>& ids);
// Ids sharing the first id's parent, and the rest.
std::pair<std::vector<int32_t>, std::vector<int32_t>> splitTopmost(
    Store& store, GraphType g, const std::vector<int32_t>& ids);
// Puts pointer records for `id` and everything below it under `parent`, in the same shape.
void attachAsPointer(Store& store, GraphType g, int32_t parent, int32_t id);

}  // namespace sorrelby
