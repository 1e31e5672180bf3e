/*
 * Drives a MemStore through its public interface and compares what it answers with worked-out
 * trees, counts and bytes. Most cases start from a small input tree, change it with calls such as
 * PutChild, LinkRecords or UpdateField, and read the result back as one line of text, so that
 * order and nesting are checked together. Moving records to the unlinked graph sets off a clean-up
 * on another thread, so WaitVacuum has to come before reading anything the clean-up changes. When
 * both trees are empty, that clean-up resets the whole workspace; cases that must avoid this leave
 * one record linked.
 */
#include "memstore/memstore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "metadata/field_path.h"
#include "testing/store_records.h"

namespace sorrelby {
namespace {

using Ids = std::vector<int32_t>;
constexpr auto IN = v1::GRAPH_TYPE_INPUT;
constexpr auto OUT = v1::GRAPH_TYPE_OUTPUT;
constexpr auto UNL = v1::GRAPH_TYPE_UNLINKED;
// Given to Walk, this graph stands for the record table itself rather than a tree; given back by
// FindGraph, it means that the id is in no graph.
constexpr auto ANY = v1::GRAPH_TYPE_UNSPECIFIED;

using testsupport::dir;
using testsupport::dump;
using testsupport::rec;

v1::Field field(const std::string& ns, const std::string& name, const std::string& value) {
  v1::Field f;
  f.set_namespace_(ns);
  f.set_name(name);
  f.set_value(value);
  return f;
}

// A path of one step. An empty namespace matches the name in any namespace.
FieldPath path1(const std::string& ns, const std::string& name) {
  return MakePath({{ns, name}});
}

std::string listing(MemStore& s, GraphType g, const std::string& query = "") {
  v1::Scope scope;
  scope.set_graph(g);
  if (!query.empty()) scope.set_query(query);
  auto r = s.ListRecords(&scope, 0, true, {}).reply;
  return r ? dump(*r) : "<none>";
}

// input root: d(a.txt b.pdf) c.txt  -> ids d=3 a=4 b=5 c=6
struct Workspace {
  // The ids start at 3 because 0, 1 and 2 are taken by the schema, the input root and the output
  // root. Several cases rely on these numbers, so new records belong after c.
  MemStore s;
  int32_t d, a, b, c;
  explicit Workspace(MemStore::Options o = {}) : s(std::move(o)) {
    // Parent -1 means the root of the given graph.
    d = s.PutChild(-1, dir("d"), IN);
    a = s.PutChild(d, rec("a.txt", v1::RECORD_TYPE_FILE, 10), IN);
    b = s.PutChild(d, rec("b.pdf", v1::RECORD_TYPE_FILE, 20), IN);
    c = s.PutChild(-1, rec("c.txt", v1::RECORD_TYPE_FILE, 30), IN);
  }
};

TEST(MemStore, StartsWithSchemaAndRoots) {
  MemStore s;
  EXPECT_EQ(s.Size(), 3);
  EXPECT_TRUE(s.Empty(IN));
  EXPECT_TRUE(s.Empty(OUT));
  EXPECT_TRUE(s.Empty(UNL));
  int visits = 0;
  // The three fixed records are in the table but are not visited, so a new store gives no visits
  // at all.
  s.Walk(0, ANY, [&](const Record&, int32_t, int) {
    ++visits;
    return Error();
  });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(s.Get(0).typ, v1::RECORD_TYPE_SCHEMA);
  EXPECT_EQ(s.Name(IN, 0), "Schema");
  EXPECT_EQ(s.Name(IN, 1), "Input - add content to get started");
  EXPECT_EQ(s.Name(OUT, 2), "Output");
  const Record schema = s.Get(0);
  ASSERT_EQ(schema.metadata.size(), 4u);
  EXPECT_EQ(schema.metadata[2].Name(), "FileModifiedTime");
  EXPECT_EQ(schema.metadata[3].Namespace(), "sorrelby_windows");
  ASSERT_EQ(schema.metadata[3].children.size(), 4u);
  EXPECT_EQ(schema.metadata[3].children[3].Name(), "ChangeTime");
}

// Only the top level is listed, in stored order, so a field merged twice or in another place shows
// up as a difference.
std::vector<std::string> topKeys(const Record& r) {
  std::vector<std::string> out;
  for (const Meta& m : r.metadata) out.push_back(std::string(m.Namespace()) + ":" + std::string(m.Name()));
  return out;
}

TEST(MemStore, VocabulariesAreMergedAtStartAndAgainAfterAFullReset) {
  // Declared before the store, so that it outlives it: the callback holds a reference and clean-up
  // tasks may still call it.
  std::atomic<int> reads{0};
  MemStore::Options o;
  o.vocabularies = [&] {
    ++reads;
    Meta dc("dc", "dc");
    dc.children.emplace_back("dc", "title");
    // The flag picks the target: dc goes to the schema record, bagit to the output root.
    return std::vector<std::pair<bool, Forest>>{{false, {dc}}, {true, {Meta("bagit", "bagit")}}};
  };
  MemStore s(o);
  const std::vector<std::string> schema = {"sorrelby:input_name", "sorrelby:output_name",
                                           "sorrelby:FileModifiedTime",
                                           "sorrelby_windows:file_information_basic", "dc:dc"};
  const std::vector<std::string> output = {"sorrelby:output_name", "bagit:bagit"};
  EXPECT_EQ(topKeys(s.Get(SCHEMA)), schema);
  EXPECT_EQ(topKeys(s.Get(OUTPUT_GRAPH)), output);

  // A job's field in the schema goes with the reset; the vocabularies' fields stay, once.
  s.Mutate(SCHEMA, [](Record& r) { r.metadata.emplace_back(SorrelbyNamespace, "hash"); });
  // x is the only linked record, so removing it leaves both trees empty and the clean-up resets
  // the workspace.
  int32_t id = s.PutChild(-1, rec("x"), IN);
  s.LinkRecords(UNL, IN, 0, {id});
  s.WaitVacuum();
  ASSERT_EQ(s.Size(), 3);
  EXPECT_EQ(topKeys(s.Get(SCHEMA)), schema);
  EXPECT_EQ(topKeys(s.Get(OUTPUT_GRAPH)), output);
  // dc still has its single child: the merge after the reset started from a fresh schema record
  // and did not add title a second time.
  EXPECT_EQ(s.Get(SCHEMA).metadata[4].children.size(), 1u);

  // Clean-ups that do not reset read no definitions.
  int before = reads.load();
  // This record stays in the input tree, so removing y cannot lead to a reset.
  s.PutChild(-1, rec("keep"), IN);
  s.LinkRecords(UNL, IN, 0, {s.PutChild(-1, rec("y"), IN)});
  s.WaitVacuum();
  EXPECT_EQ(reads.load(), before);
}

TEST(MemStore, PutChildGivesRisingIdsAndSortsByDisplayName) {
  MemStore s;
  Ids ids;
  for (const char* n : {"file2", "file10", "File1", "b"}) ids.push_back(s.PutChild(-1, rec(n), IN));
  EXPECT_EQ(ids, (Ids{3, 4, 5, 6}));
  // The order is by bytes: capitals come before small letters, and file10 before file2 because '1'
  // is less than '2'.
  EXPECT_EQ(listing(s, IN), "Input - add content to get started(File1 b file10 file2)");
  // 999 is outside the table and 0 is the schema record, which takes no children. Both give -1 and
  // leave nothing behind: the size stays 3 + 4 = 7.
  EXPECT_EQ(s.PutChild(999, rec("x"), IN), -1);
  EXPECT_EQ(s.PutChild(0, rec("x"), IN), -1);
  EXPECT_EQ(s.Size(), 7);
}

// A record without a name field shows its path in either graph. A name field that is present but
// empty counts as a name, so n2 shows "" in the output graph instead of falling back. The field is
// also found below a group, as in n3.
TEST(MemStore, DisplayNames) {
  MemStore s;
  Record none;
  none.path = "/p/none";
  Record emptyOut = rec("in");
  emptyOut.metadata.emplace_back(SorrelbyNamespace, "output_name", "");
  Record nested;
  nested.path = "/p/nested";
  nested.metadata.emplace_back("x", "group");
  nested.metadata[0].children.emplace_back(SorrelbyNamespace, "input_name", "deep");
  int32_t n1 = s.PutChild(-1, none, IN);
  int32_t n2 = s.PutChild(-1, emptyOut, IN);
  int32_t n3 = s.PutChild(-1, nested, IN);
  EXPECT_EQ(s.Name(IN, n1), "/p/none");
  EXPECT_EQ(s.Name(OUT, n1), "/p/none");
  EXPECT_EQ(s.Name(IN, n2), "in");
  EXPECT_EQ(s.Name(OUT, n2), "");
  EXPECT_EQ(s.Name(IN, n3), "deep");
}

TEST(MemStore, LengthCountsTheSubtree) {
  Workspace w;
  // A file gives 0, while a folder counts itself: d + a + b = 3, and the input root with all four
  // records is 5. The childless output root still gives 1.
  EXPECT_EQ(w.s.Length(IN, w.a), 0);
  EXPECT_EQ(w.s.Length(IN, w.d), 3);
  EXPECT_EQ(w.s.Length(IN, 1), 5);
  EXPECT_EQ(w.s.Length(OUT, 2), 1);
}

TEST(MemStore, IdsOutsideTheTableAreHarmless) {
  Workspace w;
  const std::string before = listing(w.s, IN);
  // The table holds ids 0 to 6, so 7 is the first one past its end. The extreme values would show
  // an overflow in any arithmetic done on an id before it is checked.
  for (int32_t bad : {-7, 7, 1000, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(w.s.Get(bad).typ, v1::RECORD_TYPE_UNSPECIFIED);
    EXPECT_EQ(w.s.Name(IN, bad), "");
    EXPECT_EQ(w.s.Length(IN, bad), 0);
    EXPECT_EQ(w.s.Parent(IN, bad), 0);
    EXPECT_EQ(w.s.FindGraph(bad), ANY);
    w.s.UpdateField(bad, nullptr, true, field("sorrelby", "x", "y"));
    w.s.Unlink(IN, bad, true);
    w.s.Up(IN, bad);
    w.s.Down(IN, bad);
    if (bad >= 0) w.s.AttachChild(bad, w.a, IN);  // a negative parent means the root
    w.s.AttachChild(w.d, bad, IN);
    w.s.AdoptChildren(bad, w.d, IN);
    w.s.PutContents(bad, nullptr);
    EXPECT_FALSE(w.s.Mutate(bad, [](Record&) {}));
    if (bad >= 0) w.s.LinkRecords(OUT, IN, bad, {w.a});
    w.s.LinkRecords(OUT, IN, -1, {bad});
    w.s.LinkRecords(UNL, IN, 0, {bad});
    v1::Scope scope;
    scope.add_ids(bad);
    EXPECT_FALSE(w.s.ListRecords(&scope, 0, true, {}).reply);
    if (bad < 0) continue;  // a negative walk root means the tree's root
    EXPECT_EQ(w.s.FeatureReport(bad, IN, path1("", "input_name")).features_size(), 0);
    int visits = 0;
    w.s.Walk(bad, IN, [&](const Record&, int32_t, int) {
      ++visits;
      return Error();
    });
    EXPECT_EQ(visits, 0);
  }
  // The links to the unlinked graph above may have started clean-ups; the listing is compared once
  // they have ended.
  w.s.WaitVacuum();
  EXPECT_EQ(listing(w.s, IN), before);
  EXPECT_TRUE(w.s.Empty(OUT));
}

TEST(MemStore, OutputLocationRenamesTheOutputRoot) {
  Workspace w;
  // Without a path the field goes to the top level of the record. Setting output_location on any
  // record, here a plain input file, also changes the name of record 2, and the value stays on the
  // record itself.
  w.s.UpdateField(w.a, nullptr, true, field("sorrelby", "output_location", "/srv/out"));
  EXPECT_EQ(w.s.Name(OUT, 2), "Output - /srv/out");
  EXPECT_EQ(GetValue(w.s.Get(w.a).metadata, path1("sorrelby", "output_location")), "/srv/out");
}

TEST(MemStore, RenamedRecordIsSortedByTheNextInsert) {
  Workspace w;
  auto p = path1("sorrelby", "input_name");
  // a.txt becomes z.txt, so it has to move from the front of d to its end. The insert below goes
  // into the same folder and must land between b.pdf and z.txt.
  w.s.UpdateField(w.a, &p, true, field("sorrelby", "input_name", "z.txt"));
  w.s.PutChild(w.d, rec("c.txt"), IN);
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(c.txt d(b.pdf c.txt z.txt))");
}

TEST(MemStore, FindGraphAsksOutputThenInputThenUnlinked) {
  Workspace w;
  // c keeps a hidden place in the input tree, so it is in two trees at once; the answer OUT below
  // shows that the output tree is asked first.
  w.s.LinkRecords(OUT, IN, -1, {w.c});
  w.s.LinkRecords(UNL, IN, 0, {w.b});
  w.s.WaitVacuum();
  EXPECT_EQ(w.s.FindGraph(w.c), OUT);
  EXPECT_EQ(w.s.FindGraph(w.a), IN);
  EXPECT_EQ(w.s.FindGraph(w.b), UNL);
  // The roots belong to no graph.
  EXPECT_EQ(w.s.FindGraph(1), ANY);
}

TEST(MemStore, WalkOrdersDepthsAndStops) {
  Workspace w;
  // Returns the visited ids with their depths, and the error Walk ended with. The visit is noted
  // before `stop` is asked, so the record that stops the walk is the last one seen.
  auto collect = [&](int32_t root, GraphType g, std::function<Error(int32_t)> stop) {
    std::vector<std::pair<int32_t, int>> seen;
    Error err = w.s.Walk(root, g, [&](const Record&, int32_t id, int depth) {
      seen.emplace_back(id, depth);
      return stop(id);
    });
    return std::make_pair(seen, err);
  };
  auto none = [](int32_t) { return Error(); };
  using Seen = std::vector<std::pair<int32_t, int>>;
  // Parents come before their children and siblings go by name, which is why c (id 6) comes before
  // d (id 3).
  EXPECT_EQ(collect(-1, IN, none).first, (Seen{{1, 0}, {w.c, 1}, {w.d, 1}, {w.a, 2}, {w.b, 2}}));
  // SkipDir leaves out what is below d, but the walk goes on and ends without an error. At the
  // root there is nothing left to walk, and SkipDir itself comes back to the caller.
  auto skipD = collect(-1, IN, [&](int32_t id) { return id == w.d ? Error::SkipDir() : Error(); });
  EXPECT_EQ(skipD.first, (Seen{{1, 0}, {w.c, 1}, {w.d, 1}}));
  EXPECT_FALSE(skipD.second);
  auto skipRoot = collect(-1, IN, [](int32_t) { return Error::SkipDir(); });
  EXPECT_EQ(skipRoot.first.size(), 1u);
  EXPECT_TRUE(skipRoot.second.IsSkipDir());
  // Any other error ends the walk at once and is returned: b, which follows a, is not visited.
  auto stopA = collect(-1, IN, [&](int32_t id) { return id == w.a ? Error("stop") : Error(); });
  EXPECT_EQ(stopA.second.text(), "stop");
  EXPECT_EQ(stopA.first.back().first, w.a);
  // Over the table the walk follows the ids and has no nesting, so each depth is 0.
  EXPECT_EQ(collect(0, ANY, none).first, (Seen{{3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  w.s.LinkRecords(UNL, IN, 0, {w.c, w.a});
  w.s.WaitVacuum();
  // Unlinked records come in rising id order at depth 1, although c (6) was given before a (4).
  EXPECT_EQ(collect(0, UNL, none).first, (Seen{{w.a, 1}, {w.c, 1}}));
}

TEST(MemStore, WalkVisitorMayChangeTheStore) {
  Workspace w;
  int visits = 0;
  w.s.Walk(-1, IN, [&](const Record& r, int32_t id, int) {
    ++visits;
    // PutChild takes the record lock exclusively, so this would deadlock if Walk held the lock
    // while calling the visitor. substr(6) drops the leading "/data/" from the path.
    if (id != 1) w.s.PutChild(w.d, rec("new-" + r.path.substr(6)), IN);
    return Error();
  });
  EXPECT_EQ(visits, 5);  // records added meanwhile are not visited
  // 7 records plus one for each of the four visits below the root.
  EXPECT_EQ(w.s.Size(), 11);
}

TEST(MemStore, TreeListingWithFields) {
  Workspace w;
  v1::Scope scope;
  scope.set_graph(IN);
  auto r = w.s.ListRecords(&scope, 0, false, {path1("sorrelby", "input_name"), path1("x", "y")}).reply;
  ASSERT_TRUE(r);
  // With display off the entries show paths instead of names, and the root has none.
  EXPECT_EQ(dump(*r), "(/data/c.txt /data/d(/data/a.txt /data/b.pdf))");
  ASSERT_EQ(r->children(1).fields_size(), 2);
  EXPECT_EQ(r->children(1).fields(0).value(), "d");
  // A field path that finds nothing still takes its place in the reply as an empty field, so the
  // position in `fields` matches the position of the path asked for.
  EXPECT_EQ(r->children(1).fields(1).name(), "");
  EXPECT_EQ(r->children(1).typ(), v1::RECORD_TYPE_DIRECTORY);
  EXPECT_EQ(r->children(1).children(0).id(), w.a);
  // A single id starts the listing there.
  scope.add_ids(w.d);
  r = w.s.ListRecords(&scope, 0, true, {}).reply;
  ASSERT_TRUE(r);
  EXPECT_EQ(dump(*r), "d(a.txt b.pdf)");
  // No tree listing of the unlinked graph.
  scope.Clear();
  scope.set_graph(UNL);
  EXPECT_FALSE(w.s.ListRecords(&scope, 0, true, {}).reply);
}

TEST(MemStore, QueryListingShowsMatchesWithAncestors) {
  Workspace w;
  // d does not match the query itself; it is there only because b.pdf is below it. The root keeps
  // its start-up text and gets the query added only once it has been renamed, as below.
  EXPECT_EQ(listing(w.s, IN, "Extension=pdf"), "Input - add content to get started(d(b.pdf))");
  auto p = path1("sorrelby", "input_name");
  w.s.UpdateField(1, &p, true, field("sorrelby", "input_name", "Input"));
  EXPECT_EQ(listing(w.s, IN, "Extension=txt"), "Input - Query: Extension=txt(c.txt d(a.txt))");
  // A query that takes no record still gives the root in a tree listing. Flat pages differ: they
  // give no reply at all.
  EXPECT_EQ(listing(w.s, IN, "nonsense"), "Input - Query: nonsense");
  const std::string longQuery = "sorrelby:input_name=" + std::string(60, 'q');
  std::string name = listing(w.s, IN, longQuery);
  // The full name would be 15 + 20 + 60 = 95 bytes, over the limit of 64, so 60 bytes and the dots
  // remain.
  EXPECT_EQ(name, ("Input - Query: " + longQuery).substr(0, 60) + "... ");
}

TEST(MemStore, SnippetNeverCutsACharacter) {
  EXPECT_EQ(snippet("short"), "short");
  // 64 bytes is the longest name kept whole; one byte more and it is cut to 60.
  EXPECT_EQ(snippet(std::string(64, 'x')), std::string(64, 'x'));
  EXPECT_EQ(snippet(std::string(65, 'x')), std::string(60, 'x') + "... ");
  // "é" is two bytes; one would straddle byte 60.
  std::string s = std::string(59, 'x') + "é" + std::string(10, 'y');
  // The name has 59 + 2 + 10 = 71 bytes. Cutting at 60 would leave half of the two-byte character,
  // so the cut moves back to 59.
  EXPECT_EQ(snippet(s), std::string(59, 'x') + "... ");
}

TEST(MemStore, FlatPages) {
  MemStore s;
  int32_t folder = s.PutChild(-1, dir("f"), OUT);
  // Numbers from 100 to 159 all have three digits, so sorting by bytes gives the order of
  // insertion.
  for (int i = 0; i < 60; ++i) s.PutChild(folder, rec("n" + std::to_string(100 + i)), OUT);
  v1::Scope scope;
  scope.set_graph(OUT);
  // Leaves the folder out, so the pages hold the 60 files alone: 50 on the first, 10 on the
  // second, none on a third.
  scope.add_typs(v1::RECORD_TYPE_FILE);
  auto p1 = s.ListRecords(&scope, 1, true, {}).reply;
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->id(), 2);
  EXPECT_EQ(p1->name(), "Output");
  ASSERT_EQ(p1->children_size(), 50);
  EXPECT_EQ(p1->children(0).name(), "n100");
  // Entries of a page are flat, whatever their place in the tree.
  EXPECT_EQ(p1->children(0).children_size(), 0);
  auto p2 = s.ListRecords(&scope, 2, true, {}).reply;
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->children_size(), 10);
  EXPECT_FALSE(s.ListRecords(&scope, 3, true, {}).reply);
  scope.set_query("Extension=nothing");
  EXPECT_FALSE(s.ListRecords(&scope, 1, true, {}).reply);
}

// Pages with an order walk the records by one column: numbers inside texts by value, empty
// values last in both directions, ties in tree order. Checked against the tree-order pages
// sorted here by the numbers themselves.
TEST(MemStore, SortedPagesWalkOneColumn) {
  MemStore s;
  int32_t folder = s.PutChild(-1, dir("f"), IN);
  for (int i = 0; i < 120; ++i) {
    Record r = rec("n" + std::to_string(i));
    // Every fourth record has no value; the others a permutation of 0..119, one tie (7).
    if (i % 4 != 0) r.metadata.emplace_back("x", "v", "V" + std::to_string(i == 9 ? 7 : (i * 37) % 120));
    s.PutChild(folder, r, IN);
  }
  v1::Scope scope;
  scope.set_graph(IN);
  scope.add_typs(v1::RECORD_TYPE_FILE);
  // Joins the pages until the first one without a reply, so a record missing or repeated at a page
  // border shows up in the comparison.
  auto pagesOf = [&](const std::vector<FieldPath>& fields, const v1::ListOrder* order) {
    std::vector<std::string> names;
    for (int page = 1;; ++page) {
      auto r = s.ListRecords(&scope, page, true, fields, order).reply;
      if (!r) break;
      for (const auto& c : r->children()) names.push_back(c.name());
    }
    return names;
  };
  // Tree order is by bytes (n0, n1, n10, n100 and so on); it is the base that decides ties below.
  const std::vector<std::string> tree = pagesOf({}, nullptr);
  ASSERT_EQ(tree.size(), 120u);
  // -1 marks an empty value. 37 and 120 share no factor, so i * 37 % 120 gives different values;
  // the tie is between n9, set to 7, and n91, since 91 * 37 = 3367 = 28 * 120 + 7.
  auto valueOf = [](const std::string& name) {
    int i = std::stoi(name.substr(1));
    return i % 4 == 0 ? -1 : (i == 9 ? 7 : (i * 37) % 120);
  };
  auto byValue = [&](bool down) {
    std::vector<std::string> out = tree;
    // Has to be stable: n9 must stay before n91 in both directions, as in the tree.
    std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
      int x = valueOf(a), y = valueOf(b);
      // When just one of the two is empty, the other goes first. This is settled before `down` is
      // looked at, so empty values stay last in either direction.
      if ((x < 0) != (y < 0)) return y < 0;
      return down ? x > y : x < y;
    });
    return out;
  };
  auto byName = [&](bool down) {
    std::vector<std::string> out = tree;
    // The numbers in the names are all different, so a plain sort is enough here.
    std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
      int x = std::stoi(a.substr(1)), y = std::stoi(b.substr(1));
      return down ? x > y : x < y;
    });
    return out;
  };
  struct Case {
    const char* what;
    FieldPath path;  // with a namespace it is read packed; without, from the unpacked record
    // The index of the column among the asked field paths; -1 sorts by the name.
    int field;
    bool down;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"value up", path1("x", "v"), 0, false, byValue(false)},
      {"value down", path1("x", "v"), 0, true, byValue(true)},
      {"any namespace up", MakePath({{"", "v"}}), 0, false, byValue(false)},
      {"any namespace down", MakePath({{"", "v"}}), 0, true, byValue(true)},
      {"name up", path1("x", "v"), -1, false, byName(false)},
      {"name down", path1("x", "v"), -1, true, byName(true)},
  };
  for (const Case& c : cases) {
    v1::ListOrder order;
    order.set_field(c.field);
    order.set_descending(c.down);
    EXPECT_EQ(pagesOf({c.path}, &order), c.want) << c.what;
  }
  // A column that is not there is refused, not guessed.
  v1::ListOrder bad;
  // Only one path is asked for, so 0 is the last valid column.
  bad.set_field(1);
  EXPECT_TRUE(s.ListRecords(&scope, 1, true, {path1("x", "v")}, &bad).err);
}

TEST(MemStore, UnlinkedPages) {
  Workspace w;
  // c stays in the input tree, which keeps the clean-up from resetting and emptying the unlinked
  // graph.
  w.s.LinkRecords(UNL, IN, 0, {w.d, w.a, w.b});
  w.s.WaitVacuum();
  v1::Scope scope;
  scope.set_graph(UNL);
  auto p = w.s.ListRecords(&scope, 1, true, {}).reply;
  ASSERT_TRUE(p);
  // Unlinked records have no root of their own; the page is headed by the input root. They come by
  // id, so d (3) is first.
  EXPECT_EQ(p->id(), 1);
  ASSERT_EQ(p->children_size(), 3);
  EXPECT_EQ(p->children(0).id(), w.d);
  EXPECT_FALSE(w.s.ListRecords(&scope, 2, true, {}).reply);
}

TEST(MemStore, FeatureReportCountsValuesEmptyLast) {
  MemStore s;
  for (const char* v : {"a", "a", "", "b"}) {
    Record r = rec("x");
    r.metadata.emplace_back("dc", "subject", v);
    s.PutChild(-1, r, IN);
  }
  Record two = rec("y");
  two.metadata.emplace_back("dc", "subject", "b");
  two.metadata.emplace_back("dc", "subject", "b");
  s.PutChild(-1, two, IN);
  auto r = s.FeatureReport(-1, IN, path1("dc", "subject"));
  ASSERT_EQ(r.features_size(), 3);
  EXPECT_EQ(r.features(0).value(), "b");
  // Values are counted, not records: one b from the loop and two from the record y make 3.
  EXPECT_EQ(r.features(0).count(), 3);
  EXPECT_EQ(r.features(1).value(), "a");
  EXPECT_EQ(r.features(1).count(), 2);
  // An empty value is reported under the word "empty", after the others.
  EXPECT_EQ(r.features(2).value(), "empty");
  EXPECT_EQ(r.features(2).count(), 1);
}

TEST(MemStore, LinkingBetweenGraphs) {
  Workspace w;
  // Input to output copies the structure and hides the records from the input view.
  w.s.LinkRecords(OUT, IN, -1, {w.d, w.a, w.b});
  EXPECT_EQ(listing(w.s, OUT), "Output(d(a.txt b.pdf))");
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(c.txt)");
  // The record is only hidden in the input tree and keeps its parent there.
  EXPECT_EQ(w.s.Parent(IN, w.d), 1);  // kept for putting back
  // Output to input puts them back and takes them out of the output tree.
  w.s.LinkRecords(IN, OUT, -1, {w.d, w.a, w.b});
  EXPECT_EQ(listing(w.s, OUT), "Output");
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(c.txt d(a.txt b.pdf))");
  // Without an origin the ids are linked under the parent.
  int32_t e = w.s.PutChild(-1, dir("e"), OUT);
  // The schema and the two roots among the ids are passed over; only c is linked.
  w.s.LinkRecords(OUT, ANY, e, {w.c, 1, 2, 0});
  EXPECT_EQ(listing(w.s, OUT), "Output(e(c.txt))");
  // Parent 0 (an absent target id) links nothing.
  w.s.LinkRecords(OUT, ANY, 0, {w.a});
  EXPECT_EQ(listing(w.s, OUT), "Output(e(c.txt))");
  // Linking a folder below itself is refused.
  w.s.LinkRecords(OUT, ANY, w.c, {e});
  EXPECT_EQ(listing(w.s, OUT), "Output(e(c.txt))");
}

TEST(MemStore, RemovedRecordsComeBackFromTheUnlinkedGraph) {
  Workspace w;
  w.s.LinkRecords(UNL, IN, 0, {w.a});
  w.s.WaitVacuum();
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(c.txt d(b.pdf))");
  // a returns to its old parent d although the target given is the root.
  w.s.LinkRecords(IN, UNL, -1, {w.a});
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(c.txt d(a.txt b.pdf))");
  // Shifting the input tree into itself changes nothing.
  w.s.LinkRecords(IN, IN, -1, {w.a});
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(c.txt d(a.txt b.pdf))");
}

TEST(MemStore, CountersAddAndTakeOff) {
  MemStore s;
  Reports add;
  add.Inc("sizes", "<1KB", 3);
  add.Inc("extension", "txt", 1);
  s.Increment(add);
  s.Increment(add);
  Reports off;
  off.Inc("sizes", "<1KB", 2);
  off.Inc("extension", "txt", 2);
  off.Inc("unknown", "x", 1);
  s.Decrement(off);
  Reports now = s.Counters();
  // 3 + 3 - 2 = 4.
  EXPECT_EQ(now.data().at("sizes").at("<1KB"), 4);
  // At 0 the value is dropped, but its report stays as an empty entry. Taking off from a report
  // that does not exist creates none.
  EXPECT_TRUE(now.data().at("extension").empty());
  EXPECT_EQ(now.data().count("unknown"), 0u);
  auto sizes = s.Report(v1::REPORT_TYPE_SIZES);
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->features_size(), 1);
  EXPECT_EQ(sizes->features(0).count(), 4);
  EXPECT_FALSE(s.Report(v1::REPORT_TYPE_DUPLICATES));
}

TEST(MemStore, PreparedReportsFollowTheCountersAndRemovals) {
  MemStore s;  // removals are taken off with the default contributions
  EXPECT_EQ(s.Reports().report_size(), 0);
  EXPECT_EQ(s.Reports().digest(), "");
  int32_t f = s.PutChild(-1, rec("a.txt", v1::RECORD_TYPE_FILE, 500), IN);
  // Besides being counted, this record keeps the input tree from becoming empty; a reset would
  // clear all counters instead of taking one off.
  s.PutChild(-1, rec("keep.txt", v1::RECORD_TYPE_FILE, 1), IN);
  Reports add;
  add.Inc("sizes", "<1KB", 2);
  add.Inc("extension", "txt", 2);
  s.Increment(add);
  auto avail = s.Reports();
  ASSERT_EQ(avail.report_size(), 2);
  EXPECT_EQ(avail.report(0), v1::REPORT_TYPE_SIZES);
  EXPECT_EQ(avail.report(1), v1::REPORT_TYPE_EXTENSIONS);
  EXPECT_NE(avail.digest().find("2 files in the input pane"), std::string::npos);
  s.LinkRecords(UNL, IN, 0, {f});
  s.WaitVacuum();
  auto ext = s.Report(v1::REPORT_TYPE_EXTENSIONS);
  ASSERT_TRUE(ext);
  ASSERT_EQ(ext->features_size(), 1);
  // The clean-up took one txt off for the removed file: 2 - 1 = 1.
  EXPECT_EQ(ext->features(0).count(), 1);
}

TEST(MemStore, ListingsAreBoundedInFieldPathsAndReplySize) {
  MemStore::Options o;
  // 16384 bytes, the "16 kB" of the message below. All 300 records in one reply go over it, a page
  // of 50 does not.
  o.maxListReplyBytes = 16 << 10;
  MemStore s(o);
  for (int i = 0; i < 300; ++i) s.PutChild(-1, rec("r" + std::to_string(i)), IN);
  v1::Scope scope;
  scope.set_graph(IN);

  Listing tree = s.ListRecords(&scope, 0, true, {});
  EXPECT_FALSE(tree.reply);
  EXPECT_EQ(tree.err.text(),
            "listing too large: the reply would take more than 16 kB; ask for fewer field paths, "
            "or list by pages (50 records a page) or with a query");
  Listing page = s.ListRecords(&scope, 1, true, {path1("sorrelby", "input_name")});
  ASSERT_FALSE(page.err) << page.err.text();
  ASSERT_TRUE(page.reply);
  EXPECT_EQ(page.reply->children_size(), 50);

  // A store with the default bound, so that only the number of paths can be the reason for
  // refusing.
  MemStore plain;
  plain.PutChild(-1, rec("r"), IN);
  std::vector<v1::FieldPath> many(kMaxListFieldPaths + 1, path1("x", "y"));
  Listing refused = plain.ListRecords(&scope, 1, true, many);
  EXPECT_FALSE(refused.reply);
  EXPECT_EQ(refused.err.text(), "too many field paths: 1001 asked, at most 1000 per listing");
  // Now exactly at the limit of 1000, which is still allowed.
  many.pop_back();
  EXPECT_TRUE(plain.ListRecords(&scope, 1, true, many).reply);
}

TEST(MemStore, WireListingIsTheSerialisedListing) {
  MemStore::Options o;
  MemStore s(o);
  int32_t a = s.PutChild(-1, dir("a"), IN);
  s.PutChild(a, rec("x.txt", v1::RECORD_TYPE_FILE, 5), IN);
  s.PutChild(a, rec("bytes \xff\xfe.txt"), IN);
  int32_t b = s.PutChild(a, dir("b"), IN);
  // 200 entries make b's encoded length larger than 127, so its length prefix takes more than one
  // byte.
  for (int i = 0; i < 200; ++i) s.PutChild(b, rec("f" + std::to_string(i)), IN);
  Record nameless;
  nameless.typ = v1::RECORD_TYPE_FILE;
  nameless.path = "/elsewhere/\xc3(no name).txt";
  s.PutChild(-1, nameless, IN);
  Record empty;
  s.PutChild(-1, empty, IN);
  int32_t o1 = s.PutChild(-1, dir("out"), OUT);
  s.UpdateField(o1, nullptr, true, field("sorrelby", "output_name", "renamed"));
  s.LinkRecords(OUT, IN, o1, {b});

  struct Case {
    // Without a value the scope's graph is left unset, which is not the same as naming one.
    std::optional<GraphType> graph;
    std::vector<int32_t> ids;
    int32_t page;
    bool display;
    std::string query;
    std::vector<v1::FieldPath> fields;
  };
  // The cases cover both ways through ListRecordsWire: whole trees written straight into bytes,
  // and listings with a page, a query or field paths, which go through the reply message.
  const Case cases[] = {
      {IN, {}, 0, true, "", {}},  {IN, {}, 0, false, "", {}},      {OUT, {}, 0, true, "", {}},
      {std::nullopt, {}, 0, true, "", {}}, {IN, {b}, 0, true, "", {}}, {IN, {9999}, 0, true, "", {}},
      {IN, {}, -1, true, "", {}}, {IN, {}, 0, true, "Extension=txt", {}},
      {IN, {}, 1, true, "", {}},  {IN, {}, 0, true, "", {path1("sorrelby", "input_name")}},
      {UNL, {}, 0, true, "", {}},
  };
  for (const Case& c : cases) {
    v1::Scope scope;
    if (c.graph) scope.set_graph(*c.graph);
    for (int32_t id : c.ids) scope.add_ids(id);
    if (!c.query.empty()) scope.set_query(c.query);
    SCOPED_TRACE(scope.ShortDebugString() + " page " + std::to_string(c.page) +
                 (c.display ? " display" : ""));
    Listing l = s.ListRecords(&scope, c.page, c.display, c.fields);
    std::string want = l.reply ? l.reply->SerializeAsString() : std::string();
    // Filled beforehand, so that a case without a reply passes only if the call empties the
    // string.
    std::string got = "left over";
    ASSERT_FALSE(s.ListRecordsWire(&scope, c.page, c.display, c.fields, got));
    EXPECT_EQ(got, want);
  }

  // The wire listing is bounded by its real bytes: 300 records pass a bound that their
  // messages would cross, and the bound holds to the byte.
  v1::Scope scope;
  auto filled = [](size_t bound) {
    MemStore::Options small;
    small.maxListReplyBytes = bound;
    auto st = std::make_unique<MemStore>(small);
    for (int i = 0; i < 300; ++i) st->PutChild(-1, rec("r" + std::to_string(i)), IN);
    return st;
  };
  std::string real;
  ASSERT_FALSE(filled(16 << 10)->ListRecordsWire(&scope, 0, true, {}, real));
  EXPECT_TRUE(filled(16 << 10)->ListRecords(&scope, 0, true, {}).err);
  v1::ListRecordsResponse decoded;
  ASSERT_TRUE(decoded.ParseFromString(real));
  EXPECT_EQ(decoded.children_size(), 300);
  std::string out;
  EXPECT_FALSE(filled(real.size())->ListRecordsWire(&scope, 0, true, {}, out));
  EXPECT_EQ(out, real);
  auto tight = filled(real.size() - 1);
  Error err = tight->ListRecordsWire(&scope, 0, true, {}, out);
  EXPECT_NE(err.text().find("list by pages (50 records a page)"), std::string::npos) << err.text();
}

TEST(MemStore, VacuumTakesOffWhatUnlinkedRecordsContributed) {
  std::atomic<int> calls{0};
  MemStore::Options o;
  o.contributions = [&](Store& st, int32_t id, Reports& delta) {
    ++calls;
    // The last three bytes of the path are the extension, as in "/data/a.txt". Calling Get here is
    // possible because the callback runs without locks.
    delta.Inc("extension", st.Get(id).path.substr(st.Get(id).path.size() - 3), 1);
  };
  Workspace w(o);
  Reports add;
  add.Inc("extension", "txt", 2);
  add.Inc("extension", "pdf", 1);
  w.s.Increment(add);
  w.s.LinkRecords(UNL, IN, 0, {w.a});
  w.s.WaitVacuum();
  w.s.Vacuum();  // nothing new: nothing taken off twice
  w.s.WaitVacuum();
  // The second clean-up finds a already counted out and does not ask for its contributions again.
  EXPECT_EQ(calls.load(), 1);
  Reports now = w.s.Counters();
  EXPECT_EQ(now.data().at("extension").at("txt"), 1);
  EXPECT_EQ(now.data().at("extension").at("pdf"), 1);
}

TEST(MemStore, FullResetWhenBothTreesAreEmpty) {
  Workspace w;
  // A fifth schema field, whose absence at the end shows that the schema record was rebuilt.
  w.s.Mutate(SCHEMA, [](Record& r) { r.metadata.emplace_back("dc", "title"); });
  Reports add;
  add.Inc("sizes", "0", 1);
  w.s.Increment(add);
  w.s.LinkRecords(OUT, IN, -1, {w.c});
  w.s.LinkRecords(UNL, IN, 0, {w.d, w.a, w.b});
  w.s.WaitVacuum();
  // All 3 + 4 records are still in the table: removed ones keep their ids until a reset.
  EXPECT_EQ(w.s.Size(), 7);  // the output tree still holds c
  w.s.LinkRecords(UNL, OUT, 0, {w.c});
  w.s.WaitVacuum();
  // c was only hidden in the input tree, so both roots are now childless: full reset.
  EXPECT_EQ(w.s.Size(), 3);
  EXPECT_EQ(w.s.Get(0).metadata.size(), 4u);
  EXPECT_TRUE(w.s.Counters().empty());
  v1::Scope scope;
  scope.set_graph(UNL);
  EXPECT_FALSE(w.s.ListRecords(&scope, 1, true, {}).reply);
  int visits = 0;
  w.s.Walk(0, UNL, [&](const Record&, int32_t, int) {
    ++visits;
    return Error();
  });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(w.s.FindGraph(w.a), ANY);
  // Numbering starts again at 3, the id that d had before the reset.
  EXPECT_EQ(w.s.PutChild(-1, rec("again"), IN), 3);
  EXPECT_EQ(listing(w.s, IN), "Input - add content to get started(again)");
  // The reused id does not inherit the old record's place in the unlinked graph.
  EXPECT_FALSE(w.s.ListRecords(&scope, 1, true, {}).reply);
  EXPECT_EQ(w.s.FindGraph(3), IN);
  // Checked without a clean-up in between: 3 is the only linked record, so a clean-up here would
  // reset the workspace and the page below would be gone.
  w.s.Unlink(IN, 3, false);
  EXPECT_EQ(w.s.FindGraph(3), UNL);
  auto p1 = w.s.ListRecords(&scope, 1, true, {}).reply;
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->children_size(), 1);
}

TEST(MemStore, VacuumTasksRunOneAtATime) {
  // `most` keeps the highest number of callbacks seen running at the same time. The atomics are
  // declared before the store, so they outlive the tasks it waits for.
  std::atomic<int> inside{0}, most{0}, calls{0};
  MemStore::Options o;
  o.contributions = [&](Store&, int32_t, Reports&) {
    int now = ++inside;
    most = std::max(most.load(), now);
    // Long enough that tasks started one after another would overlap here if nothing held them
    // apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inside;
    ++calls;
  };
  MemStore s(o);
  Ids ids;
  for (int i = 0; i < 6; ++i) ids.push_back(s.PutChild(-1, rec("r" + std::to_string(i)), IN));
  s.PutChild(-1, rec("keep"), IN);
  for (int32_t id : ids) s.LinkRecords(UNL, IN, 0, {id});
  s.WaitVacuum();
  // Each of the six removed records is handed over once, however the tasks divide them up.
  EXPECT_EQ(calls.load(), 6);
  EXPECT_EQ(most.load(), 1);
}

TEST(MemStore, DestroyingWaitsForCleanUp) {
  // The store is destroyed at the end of each round with tasks possibly still running. There is
  // nothing to compare: a task that outlived its store would touch freed memory, and repeating
  // varies the timing.
  for (int i = 0; i < 20; ++i) {
    MemStore s;
    int32_t id = s.PutChild(-1, rec("x"), IN);
    s.LinkRecords(UNL, IN, 0, {id});
    s.Vacuum();
  }
}

}  // namespace
}  // namespace sorrelby
