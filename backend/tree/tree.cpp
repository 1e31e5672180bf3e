/*
 * Keeps a tree of record ids in arrays indexed by id: a parent link, a child list and two flags
 * per id. A detached id keeps its parent link but is missing from the parent's list, so Restore
 * can put it back. Out-of-order insertions wait in an unsorted tail noted in pending_; Settle
 * merges the tails and must run before code relies on the order of a list. With persist_ set, hard
 * removals record the old parent in unlinked_. Undo and redo compare and rewrite links only, since
 * order follows from sorting.
 */
#include "tree/tree.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace sorrelby {
namespace {

const Tree::Children kNoChildren;

}  // namespace

Tree::Tree(int32_t root, SortFn sortFn, bool persist)
    : root_(root), sortFn_(std::move(sortFn)), persist_(persist) {}

// The comparison reads key_ only when it is called, so it does not matter which of the two members
// is set up first.
Tree::Tree(int32_t root, KeyFn key, bool persist)
    : root_(root),
      sortFn_([this](int32_t a, int32_t b) { return key_(a).compare(key_(b)); }),
      key_(std::move(key)),
      persist_(persist) {}

// Expects the first `from` ids to be in order already. Keys a c e | d b with from = 3 become a c e
// | b d, then a b c d e. Both steps are stable, so ids with equal keys keep their relative order;
// from = 0 sorts the whole list.
void Tree::sortTail(Children& kids, size_t from) {
  from = std::min(from, kids.size());
  if (!key_) {
    auto less = [this](int32_t a, int32_t b) { return sortFn_(a, b) < 0; };
    auto mid = kids.begin() + static_cast<std::ptrdiff_t>(from);
    std::stable_sort(mid, kids.end(), less);
    std::inplace_merge(kids.begin(), mid, kids.end(), less);
    return;
  }
  // Each key is looked up once; comparisons then only read the texts.
  std::vector<std::pair<std::string_view, int32_t>> keyed;
  keyed.reserve(kids.size());
  for (int32_t id : kids) keyed.emplace_back(key_(id), id);
  auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
  auto mid = keyed.begin() + static_cast<std::ptrdiff_t>(from);
  std::stable_sort(mid, keyed.end(), less);
  std::inplace_merge(keyed.begin(), mid, keyed.end(), less);
  for (size_t i = 0; i < kids.size(); ++i) kids[i] = keyed[i].second;
}

void Tree::grow(int32_t id) {
  // Ids index the arrays directly, so id 7 needs 8 slots. All four grow together, so a bounds
  // check on one covers the others. A resize can move the child lists: take references only after
  // this call.
  size_t need = static_cast<size_t>(id) + 1;
  if (parents_.size() < need) {
    parents_.resize(need, 0);
    children_.resize(need);
    detached_.resize(need, 0);
    disordered_.resize(need, 0);
  }
}

int32_t Tree::Parent(int32_t id) const {
  if (!valid(id) || static_cast<size_t>(id) >= parents_.size()) return 0;
  return parents_[id];
}

const Tree::Children& Tree::ChildrenOf(int32_t id) const {
  if (!valid(id) || static_cast<size_t>(id) >= children_.size()) return kNoChildren;
  return children_[id];
}

// True for a detached id as well, because its parent link is kept.
bool Tree::Linked(int32_t id) const { return id == root_ || Parent(id) != 0; }

bool Tree::IsBelow(int32_t id, int32_t anc) const {
  // Bounded by the number of ids, so a damaged parent chain cannot loop forever.
  size_t steps = parents_.size() + 1;
  for (int32_t cur = id; cur != 0 && steps-- > 0; cur = Parent(cur)) {
    // Comes first so that an id counts as below itself; wouldCycle relies on this to refuse
    // linking an id to itself.
    if (cur == anc) return true;
    if (cur == root_) return false;
  }
  return false;
}

bool Tree::inParentList(int32_t id) const {
  return Parent(id) != 0 && !detached_[id];
}

bool Tree::wouldCycle(int32_t parent, int32_t child) const {
  return child == root_ || IsBelow(parent, child);
}

void Tree::MarkDisordered(int32_t id) {
  if (valid(id) && static_cast<size_t>(id) < disordered_.size()) disordered_[id] = 1;
}

void Tree::OrderChildren(int32_t id) {
  if (!valid(id) || static_cast<size_t>(id) >= children_.size()) return;
  sortTail(children_[id], 0);
  disordered_[id] = 0;
  pending_.erase(id);
}

void Tree::settle(int32_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  const size_t front = it->second;
  pending_.erase(it);
  if (disordered_[id]) {
    // Stale names in the front: the insertion sorts the whole list, as any insertion does.
    OrderChildren(id);
    return;
  }
  sortTail(children_[id], front);
}

void Tree::Settle() {
  while (!pending_.empty()) settle(pending_.begin()->first);
}

// With keys b d, adding c sets pending_ to 2 and gives b d c; adding a then only appends. settle
// sorts the tail to a c and merges it into a b c d. A disordered list is sorted at once, since its
// front is no sorted run.
void Tree::insertSorted(int32_t parent, int32_t child) {
  grow(std::max(parent, child));
  auto& kids = children_[parent];
  if (disordered_[parent]) {
    kids.push_back(child);
    OrderChildren(parent);
    return;
  }
  // Additions mostly arrive in order (walks are lexical); the others wait in the tail.
  if (!pending_.count(parent) && !kids.empty() && sortFn_(kids.back(), child) > 0)
    pending_[parent] = kids.size();
  kids.push_back(child);
}

// Callers settle the list first: pending_ holds an index into it, and taking an id from the front
// would leave that index too large.
void Tree::removeFromList(int32_t parent, int32_t child) {
  if (!valid(parent) || static_cast<size_t>(parent) >= children_.size()) return;
  auto& kids = children_[parent];
  auto it = std::find(kids.begin(), kids.end(), child);
  if (it != kids.end()) kids.erase(it);
}

void Tree::detachFromList(int32_t child) {
  if (!inParentList(child)) return;
  settle(parents_[child]);
  removeFromList(parents_[child], child);
}

void Tree::dropChildrenEntry(int32_t id) {
  if (valid(id) && static_cast<size_t>(id) < children_.size()) {
    Children().swap(children_[id]);
    disordered_[id] = 0;
    pending_.erase(id);
  }
}

void Tree::dropParentEntry(int32_t id) {
  if (valid(id) && static_cast<size_t>(id) < parents_.size()) {
    parents_[id] = 0;
    detached_[id] = 0;
  }
}

template <class F>
void Tree::forEachBelow(int32_t node, F&& f) const {
  // Pre-order with an explicit stack so deep trees cannot exhaust the call stack.
  std::vector<std::pair<int32_t, size_t>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    auto& [id, next] = stack.back();
    const Children& kids = ChildrenOf(id);
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    // id and next refer into the stack, so they must not be used after the push below, which may
    // move it. f must not change the lists either; the removals collect ids first.
    int32_t c = kids[next++];
    f(c);
    stack.emplace_back(c, 0);
  }
}

bool Tree::Empty() const { return ChildrenOf(root_).empty(); }

int32_t Tree::RecursiveCount(int32_t node) const {
  int32_t n = 0;
  forEachBelow(node, [&n](int32_t) { ++n; });
  return n;
}

int32_t Tree::Count() const { return RecursiveCount(root_) + 1; }

// Builds the part of the tree that leads from the root to the given ids. Climbing stops at a
// parent that already has an entry, as its own path is placed. If root 1 holds 2, and 2 holds 5
// and 6, id 5 adds 2: [5] and 1: [2]; id 6 then only joins the list of 2.
std::unordered_map<int32_t, Tree::Children> Tree::Hierarchy(
    const std::vector<int32_t>& ids) const {
  std::unordered_map<int32_t, Children> out;
  std::unordered_set<int32_t> placed;
  for (int32_t id : ids) {
    int32_t cur = id;
    size_t steps = parents_.size() + 1;
    while (cur != root_ && steps-- > 0) {
      int32_t p = Parent(cur);
      if (p == 0) break;  // not in the tree
      auto it = out.find(p);
      if (it != out.end()) {
        if (placed.insert(cur).second) it->second.push_back(cur);
        break;
      }
      out[p].push_back(cur);
      placed.insert(cur);
      if (p == root_) break;
      cur = p;
    }
  }
  return out;
}

bool Tree::Link(int32_t parent, int32_t child) {
  if (!valid(parent) || !valid(child) || wouldCycle(parent, child)) return false;
  grow(std::max(parent, child));
  detachFromList(child);
  parents_[child] = parent;
  detached_[child] = 0;
  insertSorted(parent, child);
  return true;
}

// Appends without sorting, so that many children cost one sort, as in LinkList. Until
// OrderChildren runs, the mark makes a later insertion sort the whole list.
bool Tree::LinkDisordered(int32_t parent, int32_t child) {
  if (!valid(parent) || !valid(child) || wouldCycle(parent, child)) return false;
  grow(std::max(parent, child));
  detachFromList(child);
  parents_[child] = parent;
  detached_[child] = 0;
  children_[parent].push_back(child);
  disordered_[parent] = 1;
  return true;
}

void Tree::LinkList(int32_t parent, const std::vector<int32_t>& children) {
  bool any = false;
  // |= still calls LinkDisordered after a success, where || would skip the remaining children.
  for (int32_t c : children) any |= LinkDisordered(parent, c);
  if (any) OrderChildren(parent);
}

// Moves the children of oldId to newId. An oldId directly below newId is dissolved and leaves the
// tree; a newId directly below oldId slides in between. If 2 holds 5, 6 and 7, Adopt(2, 5) leaves
// 2 holding 5, and 5 holding 6 and 7. The new list is marked disordered, not sorted.
void Tree::Adopt(int32_t oldId, int32_t newId) {
  if (!valid(oldId) || !valid(newId) || oldId == newId) return;
  Settle();
  bool dissolve = Parent(oldId) == newId;
  bool interpose = Parent(newId) == oldId;
  // Moving the children below one of their own descendants would make a cycle.
  if (!interpose && IsBelow(newId, oldId)) return;
  grow(std::max(oldId, newId));
  Children moved;
  moved.swap(children_[oldId]);
  disordered_[oldId] = 0;
  for (int32_t c : moved) {
    if (c != newId) {
      parents_[c] = newId;
      detached_[c] = 0;
    }
  }
  auto& target = children_[newId];
  if (target.empty()) {
    target = std::move(moved);
  } else {
    target.insert(target.end(), moved.begin(), moved.end());
  }
  disordered_[newId] = 1;
  if (dissolve) {
    removeFromList(newId, oldId);
    dropParentEntry(oldId);
  } else if (interpose) {
    removeFromList(newId, newId);
    children_[oldId].push_back(newId);
  }
}

void Tree::Unlink(int32_t node, bool descend) { unlinkHard(node, descend, false); }

// listDone means the caller has already taken node out of its parent's list. Without descend the
// children stay linked to node, so linking it again brings them back.
void Tree::unlinkHard(int32_t node, bool descend, bool listDone) {
  if (!valid(node)) return;
  Settle();
  if (descend) {
    std::vector<int32_t> below;
    forEachBelow(node, [&below](int32_t id) { below.push_back(id); });
    // Children before their parents, as a post-order would give.
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      int32_t id = *it;
      if (persist_) unlinked_[id] = Parent(id);
      dropParentEntry(id);
      dropChildrenEntry(id);
    }
    dropChildrenEntry(node);
  }
  int32_t p = Parent(node);
  if (p != 0) {
    if (!listDone) removeFromList(p, node);
    if (persist_) unlinked_[node] = p;
    dropParentEntry(node);
  }
}

// Parent links survive at node and below it, so Restore can climb from any of these ids. Does not
// settle; UnlinkList has done so before it calls this.
void Tree::softunlink(int32_t node, bool descend, bool listDone) {
  if (!valid(node)) return;
  if (descend) {
    std::vector<int32_t> below;
    forEachBelow(node, [&below](int32_t id) { below.push_back(id); });
    for (int32_t id : below) {
      dropChildrenEntry(id);
      if (static_cast<size_t>(id) < detached_.size()) detached_[id] = 1;
    }
    dropChildrenEntry(node);
  }
  int32_t p = Parent(node);
  if (p != 0) {
    if (!listDone) removeFromList(p, node);
    detached_[node] = 1;
  }
}

void Tree::UnlinkList(const std::vector<int32_t>& nodes, bool soft) {
  Settle();
  std::unordered_set<int32_t> sel;
  for (int32_t n : nodes)
    if (valid(n)) sel.insert(n);
  // An id goes with its subtree when it and everything below it is selected.
  std::unordered_map<int32_t, bool> memo;
  // If folder 2 holds 5 and 6, selecting 2 and 5 removes only 5, because 6 keeps the folder in
  // place. Selecting all three removes 2 as a whole, and 5 and 6 are skipped as part of it.
  std::function<bool(int32_t)> full = [&](int32_t x) -> bool {
    if (!sel.count(x)) return false;
    auto it = memo.find(x);
    if (it != memo.end()) return it->second;
    bool all = true;
    for (int32_t c : ChildrenOf(x)) {
      if (!full(c)) {
        all = false;
        break;
      }
    }
    memo[x] = all;
    return all;
  };
  std::vector<int32_t> tops;
  std::unordered_set<int32_t> seen;
  for (int32_t n : nodes) {
    if (!valid(n) || !seen.insert(n).second || !full(n)) continue;
    int32_t p = Parent(n);
    if (p != 0 && full(p)) continue;  // removed with its parent
    tops.push_back(n);
  }
  // Take the tops out of their lists in one pass per parent: removing ids one by one from a
  // large folder would cost a scan each.
  std::unordered_map<int32_t, std::unordered_set<int32_t>> byParent;
  for (int32_t n : tops) {
    if (inParentList(n)) byParent[parents_[n]].insert(n);
  }
  for (auto& [p, gone] : byParent) {
    auto& kids = children_[p];
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [&g = gone](int32_t c) { return g.count(c) > 0; }),
               kids.end());
  }
  for (int32_t n : tops) {
    if (soft) {
      softunlink(n, true, true);
    } else {
      unlinkHard(n, true, true);
    }
  }
}

// Puts node back into its parent's list, then each ancestor in turn, until one is already listed
// or the root is reached. A lost link is taken from unlinked_ when persist_ is set; without a
// recorded parent the climb ends.
void Tree::Restore(int32_t node) {
  if (!valid(node)) return;
  size_t steps = parents_.size() + unlinked_.size() + 1;
  while (steps-- > 0) {
    int32_t p = Parent(node);
    if (p == 0) {
      auto it = unlinked_.find(node);
      if (!persist_ || it == unlinked_.end() || it->second == 0) return;
      p = it->second;
      if (wouldCycle(p, node)) return;
      grow(std::max(p, node));
      parents_[node] = p;
      // Marked detached so that the check below does not take it for an id already in the list.
      detached_[node] = 1;
    }
    if (inParentList(node)) return;
    if (wouldCycle(p, node)) return;
    detached_[node] = 0;
    insertSorted(p, node);
    if (p == root_) return;
    node = p;
  }
}

// A selected id keeps its parent when that is selected too; otherwise it goes directly below
// `parent`. Nodes may come in any order: for 5, 2 with 5 inside 2, 5 is hung below 2 before 2
// itself is linked. Ids already linked here stay put.
void Tree::Copy(const Tree& from, int32_t parent, const std::vector<int32_t>& nodes) {
  std::unordered_set<int32_t> sel(nodes.begin(), nodes.end());
  for (int32_t id : nodes) {
    if (!valid(id) || id == from.root_ || Linked(id)) continue;
    int32_t fp = from.Parent(id);
    if (fp != 0 && fp != from.root_ && sel.count(fp)) {
      Link(fp, id);
    } else {
      Link(parent, id);
    }
  }
}

// Called on the receiving tree. Towards the output the removal is soft, so the input tree keeps
// the parent links that Restore needs on the way back.
void Tree::Shift(Tree& from, int32_t parent, const std::vector<int32_t>& nodes,
                 bool inputToOutput) {
  if (inputToOutput) {
    Copy(from, parent, nodes);
    from.UnlinkList(nodes, true);
  } else {
    for (int32_t id : nodes) Restore(id);
    from.UnlinkList(nodes, false);
  }
}

int32_t Tree::descend(int32_t idx, const Pred& isContainer) const {
  for (;;) {
    const Children& kids = ChildrenOf(idx);
    int32_t next = 0;
    bool found = false;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (isContainer(*it)) {
        next = *it;
        found = true;
        break;
      }
    }
    if (!found) return idx;
    idx = next;
  }
}

// Looks for the nearest container ahead of the parent among its siblings, then goes down to its
// last nested container. With no such sibling the target is the grandparent. Ids directly below
// the root stay put. Settle comes first because the search depends on sibling order.
void Tree::Up(int32_t idx, const Pred& isContainer) {
  Settle();
  int32_t p = Parent(idx);
  if (p == 0 || p == root_ || !inParentList(idx)) return;
  int32_t g = Parent(p);
  if (g == 0) return;  // the parent hangs nowhere
  int32_t target = g;
  const Children& kids = ChildrenOf(g);
  bool passed = false;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (!passed) {
      passed = *it == p;
      continue;
    }
    if (isContainer(*it)) {
      target = descend(*it, isContainer);
      break;
    }
  }
  removeFromList(p, idx);
  parents_[idx] = target;
  insertSorted(target, idx);
}

// Finds the first container after idx in parent's list, climbing a level when there is none. If
// the root holds folders A and B, and x is last in A, the second round searches after A and
// returns B.
std::optional<int32_t> Tree::ascend(int32_t parent, int32_t idx, const Pred& isContainer) const {
  size_t steps = parents_.size() + 1;
  while (steps-- > 0) {
    bool passed = false;
    for (int32_t c : ChildrenOf(parent)) {
      if (!passed) {
        passed = c == idx;
        continue;
      }
      if (isContainer(c)) return c;
    }
    if (parent == root_) return std::nullopt;
    int32_t pp = Parent(parent);
    if (pp == 0) return std::nullopt;
    idx = parent;
    parent = pp;
  }
  return std::nullopt;
}

void Tree::Down(int32_t idx, const Pred& isContainer) {
  Settle();
  int32_t p = Parent(idx);
  if (p == 0 || !inParentList(idx)) return;
  auto target = ascend(p, idx, isContainer);
  if (!target) return;
  removeFromList(p, idx);
  parents_[idx] = *target;
  insertSorted(*target, idx);
}

std::optional<std::vector<int32_t>> Tree::Page(int32_t pg, const Pred& w) const {
  if (pg <= 0) return std::nullopt;
  // Matches count from 0 in pre-order, so the first one, which is the root when w accepts it,
  // appears on no page. With a page size of 10, page 2 would hold matches 11 to 20. 64-bit math
  // keeps a large pg from overflowing.
  const int64_t first = (static_cast<int64_t>(pg) - 1) * PAGESZ + 1;
  const int64_t last = static_cast<int64_t>(pg) * PAGESZ;
  std::vector<int32_t> out;
  int64_t n = -1;
  auto visit = [&](int32_t id) {
    if (!w(id)) return false;
    ++n;
    if (n >= first) out.push_back(id);
    return n == last;
  };
  if (!visit(root_)) {
    std::vector<std::pair<int32_t, size_t>> stack;
    stack.emplace_back(root_, 0);
    bool done = false;
    while (!stack.empty() && !done) {
      auto& [id, next] = stack.back();
      const Children& kids = ChildrenOf(id);
      if (next >= kids.size()) {
        stack.pop_back();
        continue;
      }
      int32_t c = kids[next++];
      done = visit(c);
      stack.emplace_back(c, 0);
    }
  }
  if (n < first) return std::nullopt;
  return out;
}

std::optional<std::vector<int32_t>> Tree::UnlinkedPage(int32_t pg, const Pred& w) const {
  if (!persist_ || pg <= 0) return std::nullopt;
  // Counts from 0 here, as there is no root to leave out; the map yields ids in ascending order.
  const int64_t start = (static_cast<int64_t>(pg) - 1) * PAGESZ;
  const int64_t end = static_cast<int64_t>(pg) * PAGESZ - 1;
  if (static_cast<int64_t>(unlinked_.size()) < start) return std::nullopt;
  std::vector<int32_t> out;
  int64_t n = -1;
  for (const auto& [id, parent] : unlinked_) {
    if (!w(id)) continue;
    ++n;
    if (n >= start) out.push_back(id);
    if (n == end) break;
  }
  if (n < start) return std::nullopt;
  return out;
}

void Tree::Purge() {
  // The room goes too: after a reset the tree starts small again.
  std::vector<int32_t>().swap(parents_);
  std::vector<Children>().swap(children_);
  std::vector<uint8_t>().swap(detached_);
  std::vector<uint8_t>().swap(disordered_);
  std::unordered_map<int32_t, size_t>().swap(pending_);
}

// pending_ is not saved, so settle first; otherwise a list with a waiting tail is stored as if it
// were in order.
TreeImage Tree::Image() const {
  TreeImage img;
  for (size_t id = 0; id < children_.size(); ++id) {
    if (children_[id].empty()) continue;
    img.lists.push_back({static_cast<int32_t>(id), children_[id], disordered_[id] != 0});
  }
  for (size_t id = 0; id < detached_.size(); ++id) {
    if (detached_[id] && parents_[id] != 0) img.detached.emplace_back(id, parents_[id]);
  }
  img.unlinked = unlinked_;
  return img;
}

void Tree::Load(const TreeImage& img) {
  Purge();
  unlinked_ = img.unlinked;
  for (const TreeImage::List& l : img.lists) {
    if (!valid(l.parent) || l.kids.empty()) continue;
    int32_t top = *std::max_element(l.kids.begin(), l.kids.end());
    grow(std::max(top, l.parent));
    children_[l.parent] = l.kids;
    disordered_[l.parent] = l.disordered ? 1 : 0;
    for (int32_t c : l.kids) parents_[c] = l.parent;
  }
  for (const auto& [id, parent] : img.detached) {
    if (!valid(id) || !valid(parent)) continue;
    grow(std::max(id, parent));
    parents_[id] = parent;
    detached_[id] = 1;
  }
}

// ---- history ----

Tree::Links Tree::Mark() const { return Links{parents_, detached_, unlinked_}; }

// Lists each id whose parent, detached flag or unlinked entry differs from the mark. Slots past
// the end of a shorter array read as 0, meaning no parent, so arrays of different length compare
// directly.
Tree::Change Tree::ChangedSince(const Links& mark) const {
  auto placeIn = [](const std::vector<int32_t>& parents, const std::vector<uint8_t>& detached,
                    const std::map<int32_t, int32_t>& unlinked, int32_t id) {
    Place p;
    if (static_cast<size_t>(id) < parents.size()) {
      p.parent = parents[id];
      p.detached = detached[id] != 0;
    }
    if (auto it = unlinked.find(id); it != unlinked.end()) p.unlinked = it->second;
    return p;
  };
  Change out;
  const size_t n = std::max(parents_.size(), mark.parents.size());
  auto at = [](const auto& v, size_t i) { return i < v.size() ? v[i] : 0; };
  // Ids whose unlinked entry alone changed are rare; look them up in one merge of both maps.
  std::vector<int32_t> mapped;
  auto a = mark.unlinked.begin(), b = unlinked_.begin();
  // Both maps are sorted, so mapped comes out ascending and the loop below can follow it with one
  // cursor. Entries 4:2, 7:3 against 4:2, 7:5, 9:2 give 7 and 9.
  while (a != mark.unlinked.end() || b != unlinked_.end()) {
    if (b == unlinked_.end() || (a != mark.unlinked.end() && a->first < b->first)) {
      mapped.push_back((a++)->first);
    } else if (a == mark.unlinked.end() || b->first < a->first) {
      mapped.push_back((b++)->first);
    } else {
      if (a->second != b->second) mapped.push_back(a->first);
      ++a, ++b;
    }
  }
  auto m = mapped.begin();
  for (size_t i = 1; i < n; ++i) {
    const int32_t id = static_cast<int32_t>(i);
    while (m != mapped.end() && *m < id) ++m;
    const bool inMap = m != mapped.end() && *m == id;
    if (!inMap && at(parents_, i) == at(mark.parents, i) &&
        at(detached_, i) == at(mark.detached, i))
      continue;
    Place before = placeIn(mark.parents, mark.detached, mark.unlinked, id);
    Place after = placeIn(parents_, detached_, unlinked_, id);
    if (before != after) out.push_back(Moved{id, before, after});
  }
  return out;
}

// Going back expects the tree to match the after side, going forward the before side. One mismatch
// refuses the whole change, and Apply asks before it touches anything.
bool Tree::Fits(const Change& change, bool back) const {
  for (const Moved& m : change) {
    const Place& from = back ? m.after : m.before;
    // The removed-records map may have moved on for reasons of its own (a later removal of
    // the same id); the links are what must match.
    if (!valid(m.id) || Parent(m.id) != from.parent) return false;
    const bool detached = static_cast<size_t>(m.id) < detached_.size() && detached_[m.id];
    if (from.parent != 0 && detached != from.detached) return false;
  }
  return true;
}

bool Tree::Apply(const Change& change, bool back) {
  if (!Fits(change, back)) return false;
  Settle();
  // Out of the current lists, one pass per list.
  std::unordered_map<int32_t, std::unordered_set<int32_t>> byParent;
  // Has to finish before the loop that rewrites parents_, which still names the lists the ids are
  // in now.
  for (const Moved& m : change)
    if (inParentList(m.id)) byParent[parents_[m.id]].insert(m.id);
  for (auto& [p, gone] : byParent) {
    auto& kids = children_[p];
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [&g = gone](int32_t c) { return g.count(c) > 0; }),
               kids.end());
  }
  std::unordered_set<int32_t> touched;
  for (const Moved& m : change) {
    const Place& to = back ? m.before : m.after;
    grow(std::max(m.id, to.parent));
    parents_[m.id] = to.parent;
    detached_[m.id] = to.detached ? 1 : 0;
    if (to.unlinked) {
      unlinked_[m.id] = *to.unlinked;
    } else {
      unlinked_.erase(m.id);
    }
    // A detached id gets only its link back; it belongs in no list.
    if (to.parent != 0 && !to.detached) {
      children_[to.parent].push_back(m.id);
      touched.insert(to.parent);
    }
  }
  // Each list that took ids is sorted once, whatever their number.
  for (int32_t p : touched) OrderChildren(p);
  return true;
}

}  // namespace sorrelby
