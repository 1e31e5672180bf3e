#pragma once
// The tick rules of the workspace trees, over a snapshot and one check state per node:
//  - ticking or unticking a record gives all its descendants the same state;
//  - every ancestor is then recomputed from its direct children: ticked when all are ticked,
//    not ticked when none is ticked or partly ticked, partly ticked otherwise.
//  - files marked deleted are the exception: a tick of a live folder passes over them (and what
//    they hold), and an unticked one does not count in its live folder's state.
// Which records count as selected: the input tree counts ticked and partly ticked records, the
// output tree ticked ones only; they are listed in walk order (each record lists its selected
// children in order, then visits those children in turn, starting above the root).
#include <QList>
#include <Qt>
#include <cstdint>
#include <vector>

#include "workspace/tree/record_snapshot.h"

namespace sorrelby::workspace {

using CheckStates = std::vector<uint8_t>;  // one Qt::CheckState per node

// Calls `f` with each node that picking `node` (a tick, a drag) takes along, in pre-order: the
// node and its subtree, except that below a live node deleted records and what they hold stay.
template <class F>
void forEachTakenWith(const RecordSnapshot& tree, int node, F&& f) {
  const bool live = !tree.deleted(node);
  for (int i = node; i < tree.subtreeEnd(node);) {
    if (live && i != node && tree.deleted(i)) {
      i = tree.subtreeEnd(i);
      continue;
    }
    f(i++);
  }
}

// Sets `node` and its subtree to `state` (partly ticked counts as ticked), then recomputes
// its ancestors.
void applyTick(const RecordSnapshot& tree, CheckStates& states, int node, Qt::CheckState state);
// Makes states consistent after they were carried over from another listing: records with
// children take their state from them; records without children cannot be partly ticked.
void normalizeTicks(const RecordSnapshot& tree, CheckStates& states);
QList<int> selectedIds(const RecordSnapshot& tree, const CheckStates& states, bool countPartial);

}  // namespace sorrelby::workspace
