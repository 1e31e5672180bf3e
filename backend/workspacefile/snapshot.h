#pragma once
// The workspace as it is at one moment, copied out of the store quickly so that writing it to
// a file holds up nothing: edits made meanwhile go to the next write.
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "memstore/memstore.h"

namespace sorrelby::wsfile {

struct Snapshot {
  // Records in the table; the change count of the table at that moment.
  size_t size = 0;
  uint64_t mark = 0;
  // Either the whole table (a full write) or the records changed since a mark.
  std::unique_ptr<PackedRecords> all;
  std::vector<std::pair<int32_t, Record>> changed;
  TreeImage in, out;
  std::set<int32_t> uncounted;
  std::vector<std::pair<int32_t, MaterialisablePtr>> contents;
};

// The whole workspace.
Snapshot TakeAll(MemStore& store);
// What changed since `mark` (a Snapshot's mark), and the trees as they are.
Snapshot TakeChanges(MemStore& store, uint64_t mark);

}  // namespace sorrelby::wsfile
