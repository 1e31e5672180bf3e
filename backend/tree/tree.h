#pragma once
// An ordered tree of record ids: every children list stays sorted by a comparison that the
// owner supplies. The tree knows nothing of records; it only asks the comparison (and, for
// moves, a container predicate) about ids.
//
// Ids are small dense integers, so parents and children live in vectors indexed by id that
// grow on demand. "No parent" reads as 0. Negative ids are never in the tree. The tree takes
// no lock; its owner serialises access. Callers must not pass ids far beyond the record table
// (the vectors grow to the largest id linked).
//
// A link that arrives in order is appended; one that does not goes to an unsorted tail of its
// list, which Settle() sorts and merges in, so that adding n children costs n log n rather
// than a shift of the list per insertion. Every changing operation settles what it reads; the
// read-only ones (ChildrenOf, Page) show the settled order only after Settle().
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorrelby {

// A tree as plain lists, for writing it out and reading it back (workspace files).
struct TreeImage {
  struct List {
    int32_t parent = 0;
    std::vector<int32_t> kids;
    // The list may be out of order (see MarkDisordered).
    bool disordered = false;
  };
  // Every non-empty children list, in order.
  std::vector<List> lists;
  // Soft-unlinked ids with the parent entry they keep.
  std::vector<std::pair<int32_t, int32_t>> detached;
  std::map<int32_t, int32_t> unlinked;
};

class Tree {
 public:
  // Negative, zero or positive as a sorts before, equal to or after b.
  using SortFn = std::function<int(int32_t a, int32_t b)>;
  // The text an id sorts by; ids then compare byte-wise by it.
  using KeyFn = std::function<std::string_view(int32_t id)>;
  using Pred = std::function<bool(int32_t id)>;
  using Children = std::vector<int32_t>;

  // Records per page of Page and UnlinkedPage.
  static constexpr int32_t PAGESZ = 50;

  // `persist` keeps the Unlinked map: where each hard-unlinked id used to hang.
  Tree(int32_t root, SortFn sortFn, bool persist);
  // Orders by a key per id; sorting then reads each key once instead of once per comparison.
  Tree(int32_t root, KeyFn key, bool persist);

  int32_t Root() const { return root_; }

  // Ordering. Sorts the children of `id` completely.
  void OrderChildren(int32_t id);
  // Merges every pending tail into its list.
  void Settle();
  bool Settled() const { return pending_.empty(); }

  // Queries.
  bool Empty() const;
  int32_t RecursiveCount(int32_t node) const;
  int32_t Count() const;
  int32_t Parent(int32_t id) const;
  const Children& ChildrenOf(int32_t id) const;
  // True for the root and for every id that has a parent entry (soft-unlinked ids keep theirs).
  bool Linked(int32_t id) const;
  // True when `id` is `anc` or lies below it.
  bool IsBelow(int32_t id, int32_t anc) const;
  // The given ids with their ancestors up to the root: parent -> children in first-seen order.
  std::unordered_map<int32_t, Children> Hierarchy(const std::vector<int32_t>& ids) const;

  // Linking. Each puts the child at its sorted place. A child that hangs elsewhere is taken
  // from that list first, and a link that would make a cycle is refused (false).
  bool Link(int32_t parent, int32_t child);
  bool LinkDisordered(int32_t parent, int32_t child);
  void LinkList(int32_t parent, const std::vector<int32_t>& children);

  // Moves the children of `oldId` to `newId`: dissolves `oldId` when `newId` is its parent,
  // otherwise interposes `newId` (already a child of `oldId`) between `oldId` and its children.
  void Adopt(int32_t oldId, int32_t newId);

  // Unlinking.
  void Unlink(int32_t node, bool descend);
  void UnlinkList(const std::vector<int32_t>& nodes, bool soft);

  // Putting back and moving between trees.
  void Restore(int32_t node);
  void Copy(const Tree& from, int32_t parent, const std::vector<int32_t>& nodes);
  void Shift(Tree& from, int32_t parent, const std::vector<int32_t>& nodes, bool inputToOutput);

  // Moving within the tree, across folder boundaries.
  void Up(int32_t idx, const Pred& isContainer);
  void Down(int32_t idx, const Pred& isContainer);

  // Paging in depth-first order. Nothing when the page is past the end.
  std::optional<std::vector<int32_t>> Page(int32_t pg, const Pred& w) const;
  std::optional<std::vector<int32_t>> UnlinkedPage(int32_t pg, const Pred& w) const;

  // Clearing: Purge empties parents and children, and gives their room back, but keeps
  // Unlinked.
  void Purge();
  void ClearUnlinked() { std::map<int32_t, int32_t>().swap(unlinked_); }

  bool KeepsUnlinked() const { return persist_; }
  const std::map<int32_t, int32_t>& Unlinked() const { return unlinked_; }

  // The whole tree as lists; call on a settled tree.
  TreeImage Image() const;
  // Replaces the whole tree with `img`, taken as it is: the caller has checked that it is a
  // tree (every id in at most one list, no cycles, ids within the record table).
  void Load(const TreeImage& img);

  // The children list of `id` is no longer known to be in order (a name changed); the next
  // link into it sorts it completely.
  void MarkDisordered(int32_t id);

  // History: what an edit changed, so that it can be taken back and made again. A mark costs
  // five bytes per id (plus the removed-records map); a change keeps only the ids that moved.
  struct Links {
    std::vector<int32_t> parents;
    std::vector<uint8_t> detached;
    std::map<int32_t, int32_t> unlinked;
  };
  // Where one id hung: its parent (0: nowhere), whether it was out of the parent's list, and
  // where it used to hang when it was removed.
  struct Place {
    int32_t parent = 0;
    bool detached = false;
    std::optional<int32_t> unlinked;
    bool operator==(const Place&) const = default;
  };
  struct Moved {
    int32_t id = 0;
    Place before, after;
  };
  using Change = std::vector<Moved>;
  Links Mark() const;
  // The ids whose place differs from `mark`, in ascending order.
  Change ChangedSince(const Links& mark) const;
  // True when each id of `change` is where the edit left it (`back`) or where it found it: a
  // later change that was not taken back first stands in the way.
  bool Fits(const Change& change, bool back) const;
  // Puts every id of `change` at its place before (`back`) or after the edit; refused (false,
  // nothing touched) when it does not fit.
  bool Apply(const Change& change, bool back);

 private:
  bool valid(int32_t id) const { return id >= 0; }
  void grow(int32_t id);
  bool wouldCycle(int32_t parent, int32_t child) const;
  void detachFromList(int32_t child);
  void removeFromList(int32_t parent, int32_t child);
  void insertSorted(int32_t parent, int32_t child);
  void settle(int32_t id);
  // Stable sort of kids[from, end) followed by a merge with the sorted kids[0, from).
  void sortTail(Children& kids, size_t from);
  // `listDone`: the node was already taken out of its parent's list.
  void unlinkHard(int32_t node, bool descend, bool listDone);
  void softunlink(int32_t node, bool descend, bool listDone);
  void dropChildrenEntry(int32_t id);
  void dropParentEntry(int32_t id);
  bool inParentList(int32_t id) const;
  int32_t descend(int32_t idx, const Pred& isContainer) const;
  std::optional<int32_t> ascend(int32_t parent, int32_t idx, const Pred& isContainer) const;
  // Depth-first pre-order below `node` (excluded).
  template <class F>
  void forEachBelow(int32_t node, F&& f) const;

  int32_t root_;
  SortFn sortFn_;
  KeyFn key_;
  bool persist_;
  std::vector<int32_t> parents_;
  std::vector<Children> children_;
  // Ids that keep a parent entry but are out of its list (soft unlink).
  std::vector<uint8_t> detached_;
  // Lists whose order may be stale (adopted, linked without sorting, renamed children).
  std::vector<uint8_t> disordered_;
  std::map<int32_t, int32_t> unlinked_;
  // Lists with an unsorted tail: list -> length of its sorted front.
  std::unordered_map<int32_t, size_t> pending_;
};

}  // namespace sorrelby
