#include "workspace/tree/tick_rules.h"

#include <algorithm>

namespace sorrelby::workspace {

namespace {

// A deleted record below a live folder counts only when ticked itself: it never makes its
// folder partly ticked, so a folder ticked without it stays ticked.
bool counts(const RecordSnapshot& tree, const CheckStates& states, int node, int child) {
  return !tree.deleted(child) || tree.deleted(node) || states[child] != Qt::Unchecked;
}

uint8_t fromChildren(const RecordSnapshot& tree, const CheckStates& states, int node) {
  const int n = tree.childCount(node);
  if (n == 0) return Qt::Unchecked;
  int counted = 0, ticked = 0, partly = 0;
  for (int r = 0; r < n; ++r) {
    const int c = tree.child(node, r);
    if (!counts(tree, states, node, c)) continue;
    ++counted;
    const uint8_t s = states[c];
    if (s == Qt::Checked) ++ticked;
    else if (s == Qt::PartiallyChecked) ++partly;
  }
  if (counted == 0) return states[node];  // only unticked deleted files: the folder's own tick
  if (ticked == counted) return Qt::Checked;
  if (ticked == 0 && partly == 0) return Qt::Unchecked;
  return Qt::PartiallyChecked;
}

bool selected(uint8_t s, bool countPartial) {
  return s == Qt::Checked || (countPartial && s == Qt::PartiallyChecked);
}

void walk(const RecordSnapshot& tree, const CheckStates& states, int node, bool countPartial, QList<int>& out) {
  const int n = tree.childCount(node);
  for (int r = 0; r < n; ++r) {
    const int c = tree.child(node, r);
    if (selected(states[c], countPartial)) out.append(tree.id(c));
  }
  for (int r = 0; r < n; ++r) {
    const int c = tree.child(node, r);
    // An unticked record has no ticked descendants.
    if (states[c] != Qt::Unchecked) walk(tree, states, c, countPartial, out);
  }
}

}  // namespace

void applyTick(const RecordSnapshot& tree, CheckStates& states, int node, Qt::CheckState state) {
  const uint8_t s = state == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
  if (s == Qt::Unchecked) {
    std::fill(states.begin() + node, states.begin() + tree.subtreeEnd(node), s);
  } else {
    forEachTakenWith(tree, node, [&](int n) { states[n] = s; });
  }
  for (int a = tree.parent(node); a >= 0; a = tree.parent(a)) {
    const uint8_t next = fromChildren(tree, states, a);
    if (states[a] == next) break;  // nothing above can change either
    states[a] = next;
  }
}

void normalizeTicks(const RecordSnapshot& tree, CheckStates& states) {
  // Children come after their parent in pre-order: walk backwards.
  for (int i = tree.size() - 1; i >= 0; --i) {
    if (tree.childCount(i) > 0) states[i] = fromChildren(tree, states, i);
    else if (states[i] == Qt::PartiallyChecked) states[i] = Qt::Unchecked;
  }
}

QList<int> selectedIds(const RecordSnapshot& tree, const CheckStates& states, bool countPartial) {
  QList<int> out;
  if (tree.size() == 0) return out;
  if (selected(states[0], countPartial)) out.append(tree.id(0));
  if (states[0] != Qt::Unchecked) walk(tree, states, 0, countPartial, out);
  return out;
}

}  // namespace sorrelby::workspace
