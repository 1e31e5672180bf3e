/*
 * Exercises Tree through small trees whose ids are ordered by a name table. Fixture ties the two
 * together: the tree's comparison reads the table, so a name must be in it before its id is
 * linked. Most tests build a tree with add() or standard(), make one kind of change, and compare
 * the text that dump() gives after settling, which shows nesting and sibling order in one string.
 * Ids, parents and the Unlinked map are checked directly where names alone would hide a
 * difference. The last tests record a change against a mark and run it backwards and forwards.
 */
#include "tree/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace sorrelby {
namespace {

using Ids = std::vector<int32_t>;

// A tree over ids named in a table; containers are the ids whose name starts with "d".
struct Fixture {
  // Lookups go through operator[], so asking about an id without a name adds an empty name for it.
  // An empty name sorts before the others and is not a container.
  std::map<int32_t, std::string> names;
  // The comparison captures this, so a copied or moved Fixture would still read the names of the
  // object it came from. Each test therefore keeps its Fixture where it was built.
  Tree tree;

  explicit Fixture(bool persist = true, int32_t root = 1)
      : tree(root, [this](int32_t a, int32_t b) { return names[a].compare(names[b]); },
             persist) {}

  // The name is stored first because Link may compare the new child with its siblings at once.
  void add(int32_t parent, int32_t id, std::string name) {
    names[id] = std::move(name);
    tree.Link(parent, id);
  }
  // rfind with position 0 can only match at the start, so this is a prefix test: "dnew" is a
  // container, "file2" and "root" are not.
  Tree::Pred isDir() {
    return [this](int32_t id) { return names[id].rfind("d", 0) == 0; };
  }
  // Renders the tree below `id` as "name(child child)".
  std::string dump(int32_t id) {
    // The outermost call merges every pending tail, so the nested calls find nothing to settle
    // while kids still refers to a list inside the tree.
    tree.Settle();
    // count() is used so that rendering does not add names; an id without one shows as its number.
    std::string out = names.count(id) ? names[id] : std::to_string(id);
    const auto& kids = tree.ChildrenOf(id);
    // An empty folder prints like a leaf, without brackets: once f8 has left it, d2 is just "d2".
    if (kids.empty()) return out;
    out += "(";
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i) out += " ";
      out += dump(kids[i]);
    }
    return out + ")";
  }
};

// root 1: d1(f3 f4 d5(f6 f7)) d2(f8) f9
void standard(Fixture& f) {
  f.names[1] = "root";
  f.add(1, 10, "d1");
  f.add(10, 3, "f3");
  f.add(10, 4, "f4");
  // d5 sorts before f3 and f4 but is linked after them, so d1 starts with a pending tail. Settled,
  // it reads d1(d5(f6 f7) f3 f4), which is the order the expected strings use.
  f.add(10, 5, "d5");
  f.add(5, 6, "f6");
  f.add(5, 7, "f7");
  f.add(1, 20, "d2");
  f.add(20, 8, "f8");
  f.add(1, 9, "f9");
}

TEST(Tree, LinkKeepsByteWiseOrderWhateverTheInsertionOrder) {
  const std::vector<std::string> names = {"file2", "File1", "file10", "a", "B", "_x", "file1"};
  std::vector<int> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The seed is fixed so that a failure shows up again with the same insertion orders.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(order.begin(), order.end(), rng);
    Fixture f;
    f.names[1] = "root";
    for (int i : order) f.add(1, 100 + i, names[i]);
    // Bytes order upper case before the underscore and that before lower case, giving B, File1,
    // _x, a. "file1" precedes "file10" as its prefix, and "file10" precedes "file2" because '1' is
    // less than '2'.
    EXPECT_EQ(f.dump(1), "root(B File1 _x a file1 file10 file2)");
  }
}

TEST(Tree, OutOfOrderLinksAreMergedWithEqualNamesInLinkOrder) {
  Fixture f;
  f.names[1] = "root";
  f.add(1, 3, "m");
  f.add(1, 4, "z");
  f.add(1, 5, "a");  // out of order: waits in the tail
  f.add(1, 6, "m");
  f.add(1, 7, "b");
  f.tree.Settle();
  // Ids are compared because a dump would show two equal "m"s. Id 3 was in the sorted front and id
  // 6 in the tail; the merge must leave 3 first.
  EXPECT_EQ(f.tree.ChildrenOf(1), (Ids{5, 7, 3, 6, 4}));
  // Operations that read the order settle first.
  f.add(1, 8, "dd");
  f.add(8, 9, "x");
  f.add(1, 10, "c");
  // Before settling, c waits at the very end of the list with no folder behind it. Only in sorted
  // order, a b c dd m m z, does dd follow c and take it in.
  f.tree.Down(10, f.isDir());
  EXPECT_EQ(f.dump(1), "root(a b dd(c x) m m z)");
}

TEST(Tree, KeyedTreeSortsLikeTheComparison) {
  std::map<int32_t, std::string> names;
  // The key is a view into a string held by the map. Adding further names does not move existing
  // map nodes, so earlier views keep pointing at live text.
  Tree t(1, [&names](int32_t id) { return std::string_view(names[id]); }, false);
  std::vector<int> order(300);
  for (int i = 0; i < 300; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  for (int i : order) {
    // 300 ids share 97 names, so each name occurs three or four times: i = 5, 102, 199 and 296 all
    // become "k5".
    names[10 + i] = "k" + std::to_string(i % 97);  // with repeats
    t.Link(1, 10 + i);
  }
  t.Settle();
  const auto& kids = t.ChildrenOf(1);
  ASSERT_EQ(kids.size(), 300u);
  for (size_t i = 1; i < kids.size(); ++i) {
    ASSERT_LE(names[kids[i - 1]], names[kids[i]]);
    if (names[kids[i - 1]] == names[kids[i]]) {
      // Equal names keep the order in which they were linked.
      auto pos = [&](int32_t id) { return std::find(order.begin(), order.end(), id - 10); };
      // The ids were linked by walking order from front to back, so a position in it is a link
      // time; id - 10 undoes the offset given to the ids.
      EXPECT_LT(pos(kids[i - 1]), pos(kids[i]));
    }
  }
}

TEST(Tree, RenamedChildIsPlacedByTheNextLink) {
  Fixture f;
  f.names[1] = "root";
  f.add(1, 3, "b");
  f.add(1, 4, "c");
  // The list still holds 3 then 4, whose names now read b, a. The tree cannot notice a rename, and
  // "d" sorts after both, so without the mark nothing would call for a full sort.
  f.names[4] = "a";
  f.tree.MarkDisordered(1);
  f.add(1, 5, "d");
  EXPECT_EQ(f.dump(1), "root(a b d)");
}

TEST(Tree, CountsAndEmptiness) {
  Fixture f;
  EXPECT_TRUE(f.tree.Empty());
  // Count includes the root, so an empty tree counts 1 and the standard tree 9 + 1 = 10.
  // RecursiveCount leaves out the node it is given: d1 has f3, f4, d5, f6 and f7 below it, which
  // makes 5.
  EXPECT_EQ(f.tree.Count(), 1);
  standard(f);
  EXPECT_FALSE(f.tree.Empty());
  EXPECT_EQ(f.tree.Count(), 10);
  EXPECT_EQ(f.tree.RecursiveCount(10), 5);
  EXPECT_EQ(f.tree.RecursiveCount(6), 0);
  EXPECT_EQ(f.tree.RecursiveCount(999), 0);
  EXPECT_EQ(f.tree.RecursiveCount(-4), 0);
  EXPECT_EQ(f.tree.Parent(6), 5);
  EXPECT_EQ(f.tree.Parent(1), 0);
  EXPECT_EQ(f.tree.Parent(-1), 0);
}

TEST(Tree, HierarchyHoldsTheIdsAndTheirAncestors) {
  Fixture f;
  standard(f);
  // Id 7 brings in 5 -> 7, 10 -> 5 and 1 -> 10; 3 and 6 then join lists that exist, and 8 adds 20
  // -> 8 and 1 -> 20. The second 7 adds nothing. The lists keep this first-seen order, hence {7,
  // 6} and not {6, 7}.
  auto h = f.tree.Hierarchy({7, 3, 6, 8, 7});
  std::map<int32_t, Ids> got(h.begin(), h.end());
  std::map<int32_t, Ids> want = {{5, {7, 6}}, {10, {5, 3}}, {1, {10, 20}}, {20, {8}}};
  EXPECT_EQ(got, want);
  // Ids outside the tree and the root itself add nothing.
  EXPECT_TRUE(f.tree.Hierarchy({1, 555}).empty());
}

TEST(Tree, LinkRefusesCyclesAndMovesALinkedChild) {
  Fixture f;
  standard(f);
  EXPECT_FALSE(f.tree.Link(6, 10));  // d1 under its own grandchild
  EXPECT_FALSE(f.tree.Link(5, 5));
  EXPECT_FALSE(f.tree.Link(10, 1));  // the root never becomes a child
  EXPECT_TRUE(f.tree.Link(20, 3));   // moves f3 from d1 to d2
  // Apart from f3 this is the standard tree, so the three refused links left no trace.
  EXPECT_EQ(f.dump(1), "root(d1(d5(f6 f7) f4) d2(f3 f8) f9)");
}

TEST(Tree, LinkListSortsOnce) {
  Fixture f;
  f.names = {{1, "root"}, {3, "c"}, {4, "a"}, {5, "b"}};
  f.tree.LinkList(1, {3, 4, 5});
  EXPECT_EQ(f.dump(1), "root(a b c)");
}

TEST(Tree, AdoptDissolvesIntoTheParentUnsorted) {
  Fixture f;
  standard(f);
  f.tree.Adopt(10, 1);  // dissolve d1 into the root
  // The children of d1 arrive behind f9 in the order they had in d1. Settling merges pending tails
  // only, so the list stays out of order even after dump().
  EXPECT_EQ(f.dump(1), "root(d2(f8) f9 d5(f6 f7) f3 f4)");
  EXPECT_EQ(f.tree.Parent(10), 0);
  EXPECT_TRUE(f.tree.ChildrenOf(10).empty());
  EXPECT_EQ(f.tree.Parent(3), 1);
}

TEST(Tree, AdoptInterposesANewChild) {
  Fixture f;
  standard(f);
  f.add(10, 30, "dnew");
  f.tree.Adopt(10, 30);
  // The new folder is itself a child of d1 and must stay there; only its siblings move into it.
  EXPECT_EQ(f.dump(10), "d1(dnew(d5(f6 f7) f3 f4))");
  EXPECT_EQ(f.tree.Parent(3), 30);
  EXPECT_EQ(f.tree.Parent(30), 10);
}

TEST(Tree, AdoptIntoADescendantIsRefused) {
  Fixture f;
  standard(f);
  std::string before = f.dump(1);
  f.tree.Adopt(10, 6);  // f6 lies below d1, deeper than a child
  EXPECT_EQ(f.dump(1), before);
}

TEST(Tree, HardUnlinkRecordsFormerParents) {
  Fixture f;
  standard(f);
  f.tree.Unlink(10, true);
  EXPECT_EQ(f.dump(1), "root(d2(f8) f9)");
  // Each id maps to its direct parent at the time of removal, so f6 points to d5 and not to d1,
  // where the unlink began.
  std::map<int32_t, int32_t> want = {{3, 10}, {4, 10}, {5, 10}, {6, 5}, {7, 5}, {10, 1}};
  EXPECT_EQ(f.tree.Unlinked(), want);
  EXPECT_EQ(f.tree.Parent(6), 0);

  Fixture g(false);
  standard(g);
  g.tree.Unlink(10, true);
  EXPECT_TRUE(g.tree.Unlinked().empty());
}

TEST(Tree, UnlinkListRemovesWholeSelectedSubtreesOnly) {
  struct Case {
    const char* name;
    Ids sel;
    const char* remains;
  };
  // A folder goes only when everything below it is selected too. In the case with {10, 5, 6, 7,
  // 3}, f4 is missing, so d1 stays, while d5 is complete and goes, and f3 goes as a leaf.
  const std::vector<Case> cases = {
      {"folder without its children stays", {10}, "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)"},
      {"folder with everything below goes", {10, 3, 4, 5, 6, 7}, "root(d2(f8) f9)"},
      {"same selection in another order", {7, 6, 5, 4, 3, 10}, "root(d2(f8) f9)"},
      {"leaf alone goes", {6}, "root(d1(d5(f7) f3 f4) d2(f8) f9)"},
      {"full inner folder goes, partial outer stays", {10, 5, 6, 7, 3},
       "root(d1(f4) d2(f8) f9)"},
      {"duplicates and unknown ids are harmless", {9, 9, 4242, -3}, "root(d1(d5(f6 f7) f3 f4) d2(f8))"},
  };
  for (const auto& c : cases) {
    for (bool soft : {false, true}) {
      Fixture f;
      standard(f);
      f.tree.UnlinkList(c.sel, soft);
      // After an unlink the children of d1 may not be sorted; compare as the view sorts them.
      f.tree.OrderChildren(10);
      EXPECT_EQ(f.dump(1), c.remains) << c.name << (soft ? " (soft)" : " (hard)");
    }
  }
}

TEST(Tree, SoftUnlinkKeepsParentsAndRestorePutsBack) {
  Fixture f;
  standard(f);
  f.tree.UnlinkList({5, 6, 7}, true);
  EXPECT_EQ(f.dump(10), "d1(f3 f4)");
  EXPECT_TRUE(f.tree.Unlinked().empty());
  // With Unlinked empty, this kept parent entry is what tells Restore where f6 belongs.
  EXPECT_EQ(f.tree.Parent(6), 5);
  for (int32_t id : {5, 6, 7}) f.tree.Restore(id);
  EXPECT_EQ(f.dump(1), "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)");
  // Restoring again changes nothing.
  f.tree.Restore(6);
  EXPECT_EQ(f.dump(5), "d5(f6 f7)");
}

TEST(Tree, RestoreFromTheUnlinkedMapClimbsAncestors) {
  Fixture f;
  standard(f);
  f.tree.Unlink(10, true);
  // Unlinked holds 6 -> 5, 5 -> 10 and 10 -> 1, a chain that ends at the root, which is still
  // linked.
  f.tree.Restore(6);  // brings back d5 and d1 on the way up, not their other children
  EXPECT_EQ(f.dump(1), "root(d1(d5(f6)) d2(f8) f9)");
  EXPECT_EQ(f.tree.Unlinked().count(6), 1u);  // the entry stays
  f.tree.Restore(999);
  f.tree.Restore(-1);
  EXPECT_EQ(f.dump(1), "root(d1(d5(f6)) d2(f8) f9)");
}

TEST(Tree, CopyKeepsStructureAmongTheSelection) {
  Fixture in;
  standard(in);
  // The root is 2 because the standard tree does not use that id, so the two trees' ids cannot
  // clash.
  Fixture out(false, 2);
  out.names = in.names;
  out.names[2] = "out";
  out.tree.Copy(in.tree, 2, {1, 5, 7, 9});
  // The source root is skipped. d5 and f9 hang from the given parent because their own parents are
  // not copied as folders, while f7 finds d5 in the selection and keeps its place below it.
  EXPECT_EQ(out.dump(2), "out(d5(f7) f9)");
  // Already linked ids are skipped.
  out.tree.Copy(in.tree, 2, {10, 5});
  // d1 arrives empty, and d5 stays where the first copy put it instead of moving under d1, its
  // parent in the source.
  EXPECT_EQ(out.dump(2), "out(d1 d5(f7) f9)");
}

TEST(Tree, ShiftBetweenTrees) {
  Fixture in;
  standard(in);
  Fixture out(false, 2);
  out.names = in.names;
  out.names[2] = "out";
  out.tree.Shift(in.tree, 2, {5, 6, 7}, true);
  EXPECT_EQ(out.dump(2), "out(d5(f6 f7))");
  EXPECT_EQ(in.dump(10), "d1(f3 f4)");
  // The parent passed is the root, yet d5 goes back into d1: on the way back an id returns to its
  // former place in the receiving tree.
  in.tree.Shift(out.tree, 1, {5, 6, 7}, false);
  EXPECT_EQ(in.dump(10), "d1(d5(f6 f7) f3 f4)");
  EXPECT_EQ(out.dump(2), "out");
}

TEST(Tree, UpAndDownMoveAcrossFolders) {
  struct Case {
    const char* name;
    bool up;
    int32_t id;
    const char* after;
  };
  // root(d1(f3 f4 d5(f6 f7)) d2(f8) f9)
  const std::vector<Case> cases = {
      {"up from a root child does nothing", true, 9, "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)"},
      {"up into the deepest folder of the previous sibling", true, 8,
       "root(d1(d5(f6 f7 f8) f3 f4) d2 f9)"},
      {"up into the grandparent when nothing precedes", true, 3,
       "root(d1(d5(f6 f7) f4) d2(f8) f3 f9)"},
      {"up into the grandparent from a first folder", true, 6, "root(d1(d5(f7) f3 f4 f6) d2(f8) f9)"},
      {"down into the next sibling folder", false, 10, "root(d2(d1(d5(f6 f7) f3 f4) f8) f9)"},
      {"down climbs to the next folder in the view", false, 3,
       "root(d1(d5(f6 f7) f4) d2(f3 f8) f9)"},
      {"down climbs until a folder follows", false, 6, "root(d1(d5(f7) f3 f4) d2(f6 f8) f9)"},
      {"down with no folder after it at any level", false, 9,
       "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)"},
      {"down of the last folder's child", false, 8, "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)"},
      {"unknown id", false, 777, "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)"},
      {"root", true, 1, "root(d1(d5(f6 f7) f3 f4) d2(f8) f9)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    standard(f);
    if (c.up) {
      // Up looks at what precedes the parent, not the id itself. For f8 that is d1, whose deepest
      // folder d5 takes it. Nothing precedes d1, so f3 moves out to the root, although its own
      // sibling d5 stands before it.
      f.tree.Up(c.id, f.isDir());
    } else {
      // Down looks for a folder after the id among its siblings, then after each ancestor in turn.
      // f6 passes f7, then f3 and f4, and reaches d2 after d1. For f8 only f9 follows d2, so it
      // stays.
      f.tree.Down(c.id, f.isDir());
    }
    EXPECT_EQ(f.dump(1), c.after) << c.name;
  }
}

TEST(Tree, PageNumbersMatchesDepthFirst) {
  Fixture f;
  f.names[1] = "root";
  f.add(1, 2, "d");
  // Names from f1000 to f1118 have equal length, so byte order matches id order. With d that makes
  // 120 records besides the root: pages of 50, 50 and 20, the last ending at id 10 + 118 = 128.
  for (int i = 0; i < 119; ++i) f.add(2, 10 + i, "f" + std::to_string(1000 + i));
  auto all = [](int32_t) { return true; };
  auto p1 = f.tree.Page(1, all);
  ASSERT_TRUE(p1);
  ASSERT_EQ(p1->size(), 50u);
  EXPECT_EQ((*p1)[0], 2);  // number 0 is the root, on no page
  EXPECT_EQ((*p1)[1], 10);
  auto p3 = f.tree.Page(3, all);
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->size(), 20u);
  EXPECT_EQ(p3->back(), 128);
  EXPECT_FALSE(f.tree.Page(4, all));
  EXPECT_FALSE(f.tree.Page(0, all));
  // The first record number of this page does not fit in 32 bits; the page must still count as
  // past the end.
  EXPECT_FALSE(f.tree.Page(INT32_MAX, all));
  auto onlyRoot = [](int32_t id) { return id == 1; };
  EXPECT_FALSE(f.tree.Page(1, onlyRoot));
  auto odd = [](int32_t id) { return id == 1 || id % 2 == 1; };
  auto po = f.tree.Page(1, odd);
  ASSERT_TRUE(po);
  EXPECT_EQ(po->size(), 50u);
  // Folder 2 fails the filter but its children are still visited, and the page is filled with 50
  // accepted ids rather than cut from 50 visited ones.
  EXPECT_EQ((*po)[0], 11);
}

TEST(Tree, UnlinkedPageListsAscendingIds) {
  Fixture f;
  f.names[1] = "root";
  // Ids run down from 100 to 41 and are unlinked in that order, so ascending pages show that the
  // order comes from the ids and not from the removals. Page 1 holds 41 to 90, page 2 the other
  // ten.
  for (int i = 0; i < 60; ++i) f.add(1, 100 - i, "f" + std::to_string(i));
  for (int i = 0; i < 60; ++i) f.tree.Unlink(100 - i, false);
  auto all = [](int32_t) { return true; };
  auto p1 = f.tree.UnlinkedPage(1, all);
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->size(), 50u);
  EXPECT_EQ(p1->front(), 41);
  auto p2 = f.tree.UnlinkedPage(2, all);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->size(), 10u);
  EXPECT_FALSE(f.tree.UnlinkedPage(3, all));
  Fixture g(false);
  EXPECT_FALSE(g.tree.UnlinkedPage(1, all));
}

TEST(Tree, PurgeKeepsUnlinked) {
  Fixture f;
  standard(f);
  f.tree.Unlink(9, false);
  f.tree.Purge();
  EXPECT_TRUE(f.tree.Empty());
  EXPECT_EQ(f.tree.Parent(3), 0);
  EXPECT_EQ(f.tree.Unlinked().size(), 1u);
  f.tree.ClearUnlinked();
  EXPECT_TRUE(f.tree.Unlinked().empty());
}

TEST(Tree, ManyChildrenStayOrdered) {
  Fixture f;
  f.names[1] = "root";
  std::vector<int> order(5000);
  for (int i = 0; i < 5000; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (int i : order) f.add(1, 10 + i, "n" + std::to_string(i));
  EXPECT_FALSE(f.tree.Settled());
  f.tree.Settle();
  EXPECT_TRUE(f.tree.Settled());
  // Taken after Settle(), since the read-only view shows sorted order only then.
  const auto& kids = f.tree.ChildrenOf(1);
  ASSERT_EQ(kids.size(), 5000u);
  EXPECT_TRUE(std::is_sorted(kids.begin(), kids.end(), [&](int32_t a, int32_t b) {
    return f.names[a] < f.names[b];
  }));
}

TEST(Tree, ApplyTakesAnEditBackAndMakesItAgain) {
  using Step = std::function<void(Fixture&)>;
  struct Case {
    const char* name;
    Step before;  // brings the tree to where the edit starts
    Step edit;
  };
  const Step none = [](Fixture&) {};
  const Case cases[] = {
      {"move up", none, [](Fixture& f) { f.tree.Up(6, f.isDir()); }},
      {"flatten", none, [](Fixture& f) { f.tree.Adopt(5, 10); }},
      {"hard unlink of a subtree", none, [](Fixture& f) { f.tree.UnlinkList({5, 6, 7}, false); }},
      {"soft unlink", none, [](Fixture& f) { f.tree.UnlinkList({10, 3, 4, 5, 6, 7}, true); }},
      {"new folder around two", none,
       [](Fixture& f) {
         // Naming and linking d30 come first, so that f9 and d2 move into a folder that already
         // hangs in the tree. f8 is not part of the change: its parent is still d2.
         f.names[30] = "d30";
         f.tree.Link(1, 30);
         f.tree.Link(30, 9);
         f.tree.Link(30, 20);
       }},
      {"restore of a removed record", [](Fixture& f) { f.tree.UnlinkList({8}, false); },
       [](Fixture& f) { f.tree.Restore(8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    standard(f);
    c.before(f);
    const std::string before = f.dump(1);
    // auto without a reference makes a copy, which the later comparison needs because the edit may
    // change the tree's own map.
    const auto beforeUnlinked = f.tree.Unlinked();
    Tree::Links mark = f.tree.Mark();
    c.edit(f);
    const std::string after = f.dump(1);
    const auto afterUnlinked = f.tree.Unlinked();
    Tree::Change change = f.tree.ChangedSince(mark);
    ASSERT_FALSE(change.empty());
    EXPECT_NE(after, before);

    ASSERT_TRUE(f.tree.Apply(change, true));
    EXPECT_EQ(f.dump(1), before);
    EXPECT_EQ(f.tree.Unlinked(), beforeUnlinked);
    // Taking it back twice finds the ids where the edit did not leave them.
    EXPECT_FALSE(f.tree.Apply(change, true));
    ASSERT_TRUE(f.tree.Apply(change, false));
    // Exact strings can be compared even for the flatten case: f6 and f7 land behind f3 and f4,
    // which is also their sorted place.
    EXPECT_EQ(f.dump(1), after);
    EXPECT_EQ(f.tree.Unlinked(), afterUnlinked);
    EXPECT_TRUE(f.tree.ChangedSince(f.tree.Mark()).empty());
  }
}

TEST(Tree, ApplyIsRefusedWhenALaterEditMovedTheSameIds) {
  Fixture f;
  standard(f);
  Tree::Links mark = f.tree.Mark();
  f.tree.Up(6, f.isDir());
  Tree::Change first = f.tree.ChangedSince(mark);
  f.tree.Link(20, 6);
  const std::string now = f.dump(1);
  // The change says it left f6 in d1, but f6 now hangs in d2, which is neither end of the recorded
  // move. The refusal must come before anything is touched, so the dump stays the same.
  EXPECT_FALSE(f.tree.Apply(first, true));
  EXPECT_EQ(f.dump(1), now);
}

}  // namespace
}  // namespace sorrelby
