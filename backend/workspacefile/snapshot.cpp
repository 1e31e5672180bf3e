/*
 * Copies the workspace out of the store, either whole or as the records changed since a mark. Each
 * kind does its copying in one Inspect call, with the trees and contents taken in full both times.
 */
#include "workspacefile/snapshot.h"

namespace sorrelby::wsfile {
namespace {

void common(const MemStore::View& v, Snapshot& s) {
  s.size = v.records.Size();
  s.mark = v.records.LastChange();
  s.in = v.in.Image();
  s.out = v.out.Image();
  s.uncounted = v.uncounted;
  s.contents.assign(v.contents.begin(), v.contents.end());
}

}  // namespace

Snapshot TakeAll(MemStore& store) {
  Snapshot s;
  store.Inspect([&](const MemStore::View& v) {
    common(v, s);
    s.all = v.records.Clone();
  });
  return s;
}

Snapshot TakeChanges(MemStore& store, uint64_t mark) {
  Snapshot s;
  store.Inspect([&](const MemStore::View& v) {
    common(v, s);
    for (size_t id = 0; id < s.size; ++id) {
      // Strictly greater: with mark 7, a record last changed at 7 is skipped and one at 8 is
      // taken.
      if (v.records.Changed(static_cast<int32_t>(id)) > mark) {
        s.changed.emplace_back(static_cast<int32_t>(id), v.records.Get(static_cast<int32_t>(id)));
      }
    }
  });
  return s;
}

}  // namespace sorrelby::wsfile
