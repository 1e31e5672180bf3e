/*
 * Checks the operations on a store from outside against a small output tree held in memory. Most
 * tests build a fresh Output, apply one or two edits and compare the whole tree, printed as nested
 * names, with an expected string; this also catches records that moved without being asked to. In
 * those strings siblings stand in name order after PutChild, not in the order they were added,
 * while FlattenAll puts the files it frees at the end. The helpers behind the edits and the schema
 * functions are tested directly.
 */
#include "store/graph_edits.h"

#include <gtest/gtest.h>

#include <climits>

#include "memstore/memstore.h"
#include "metadata/field_path.h"
#include "store/graph_edits_detail.h"
#include "testing/store_records.h"

namespace sorrelby {
namespace {

using IdList = std::vector<int32_t>;
constexpr auto IN = v1::GRAPH_TYPE_INPUT;
constexpr auto OUT = v1::GRAPH_TYPE_OUTPUT;
constexpr auto UNL = v1::GRAPH_TYPE_UNLINKED;

using testsupport::dir;
using testsupport::dump;
using testsupport::rec;

// A missing reply becomes a text of its own, so the comparison fails with a readable message
// instead of dereferencing null.
std::string listing(Store& s, GraphType g) {
  v1::Scope scope;
  scope.set_graph(g);
  auto r = s.ListRecords(&scope, 0, true, {}).reply;
  return r ? dump(*r) : "<none>";
}

// output root: box(inner(x.txt y.txt) a.txt) b.txt report.final.pdf
struct Output {
  // Seven records on top of the fixed ids 0 to 2 make a table of 10 entries, the size that
  // EditsIgnoreIdsOutsideTheTable expects to find unchanged.
  MemStore s;
  int32_t box, inner, x, y, a, b, report;
  Output() {
    box = s.PutChild(-1, dir("box"), OUT);
    inner = s.PutChild(box, dir("inner"), OUT);
    // The size of 5 matters: the Size=5 query in RecordCount and the pointer check in the grouping
    // test look for it.
    x = s.PutChild(inner, rec("x.txt", v1::RECORD_TYPE_FILE, 5), OUT);
    y = s.PutChild(inner, rec("y.txt"), OUT);
    a = s.PutChild(box, rec("a.txt"), OUT);
    b = s.PutChild(-1, rec("b.txt"), OUT);
    report = s.PutChild(-1, rec("report.final.pdf"), OUT);
  }
  std::string out() { return listing(s, OUT); }
};

TEST(GraphEdits, Stem) {
  // Only the last dot after the last separator counts, and either slash is a separator:
  // "dir.d/file" has no dot after its slash and stays whole, while "dir/a.b" loses ".b" and keeps
  // its folder. A leading dot counts as well, so ".profile" gives an empty stem.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.final.pdf", "report.final"}, {"a.txt", "a"},        {".profile", ""},
      {"Makefile", "Makefile"},             {"dir.d/file", "dir.d/file"},
      {"dir.d\\file", "dir.d\\file"},       {"trailing.", "trailing"}, {"", ""},
      {"x.tar.gz", "x.tar"},                {"dir/a.b", "dir/a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Stem(in), want) << in;
}

TEST(GraphEdits, IdsFromAScope) {
  Output o;
  int32_t i1 = o.s.PutChild(-1, rec("in.txt"), IN);
  int32_t i2 = o.s.PutChild(-1, dir("folder"), IN);
  int32_t i3 = o.s.PutChild(i2, rec("deep.pdf"), IN);

  // Explicit ids win over the graph and the query set beside them, and they keep the order given:
  // 7 comes before 3.
  v1::Scope explicitIds;
  explicitIds.add_ids(7);
  explicitIds.add_ids(3);
  explicitIds.set_graph(OUT);
  explicitIds.set_query("Extension=none");
  EXPECT_EQ(Ids(o.s, &explicitIds), (IdList{7, 3}));
  explicitIds.add_ids(-1);
  explicitIds.add_ids(5000);
  EXPECT_EQ(Ids(o.s, &explicitIds), (IdList{7, 3}));  // ids outside the table are dropped

  // Without a scope the input tree is listed in walk order and without its root: folder, then
  // deep.pdf inside it, then in.txt, although in.txt was added first.
  EXPECT_EQ(Ids(o.s, nullptr), (IdList{i2, i3, i1}));
  struct Case {
    const char* name;
    GraphType graph;
    std::vector<RecordType> typs;
    const char* query;
    IdList want;
  };
  // Kinds and query must both hold: the folder has the right kind but not the extension, deep.pdf
  // the reverse, so that case finds nothing. The output case shows the walk order: b.txt, then box
  // with a.txt, then inner with x.txt and y.txt.
  const std::vector<Case> cases = {
      {"unspecified graph means input", v1::GRAPH_TYPE_UNSPECIFIED, {}, "", {i2, i3, i1}},
      {"kinds", IN, {v1::RECORD_TYPE_DIRECTORY}, "", {i2}},
      {"query", IN, {}, "Extension=pdf", {i3}},
      {"kinds and query", IN, {v1::RECORD_TYPE_DIRECTORY}, "Extension=pdf", {}},
      {"output without the root", OUT, {}, "Extension=txt", {o.b, o.a, o.x, o.y}},
  };
  for (const auto& c : cases) {
    v1::Scope scope;
    scope.set_graph(c.graph);
    for (auto t : c.typs) scope.add_typs(t);
    if (*c.query) scope.set_query(c.query);
    EXPECT_EQ(Ids(o.s, &scope), c.want) << c.name;
  }
  MemStore empty;
  v1::Scope out;
  out.set_graph(OUT);
  EXPECT_TRUE(Ids(empty, &out).empty());

  // Only i1 is unlinked, so the listing must hold neither the records left in the input tree nor
  // id 0, under which i1 now hangs.
  o.s.LinkRecords(UNL, IN, 0, {i1});
  o.s.WaitVacuum();
  v1::Scope unl;
  unl.set_graph(UNL);
  EXPECT_EQ(Ids(o.s, &unl), (IdList{i1}));
}

TEST(GraphEdits, RecordCount) {
  Output o;
  // Unlike Ids, RecordCount includes the root: the seven output records give 8, and asking for
  // files alone gives 5. Under box, a.txt, x.txt and y.txt make 3.
  EXPECT_EQ(RecordCount(o.s, -1, IN, "", {}), 1);  // the root itself
  EXPECT_EQ(RecordCount(o.s, -1, OUT, "", {}), 8);
  EXPECT_EQ(RecordCount(o.s, -1, OUT, "", {v1::RECORD_TYPE_FILE}), 5);
  EXPECT_EQ(RecordCount(o.s, o.box, OUT, "Extension=txt", {}), 3);
  EXPECT_EQ(RecordCount(o.s, -1, v1::GRAPH_TYPE_UNSPECIFIED, "Size=5", {}), 1);
  EXPECT_EQ(RecordCount(o.s, 4242, OUT, "", {}), 0);
}

TEST(GraphEdits, WrappedQueryIsFalseOutsideTheTable) {
  Output o;
  // An empty query accepts every record, so a false answer from this one can only come from the
  // check against the table.
  auto w = MakeWrappedQuery(o.s, ParseQuery(""));
  EXPECT_TRUE(w(o.x));
  EXPECT_FALSE(w(-1));
  EXPECT_FALSE(w(999));
  auto pdf = MakeWrappedQuery(o.s, ParseQuery("Extension=pdf"));
  EXPECT_TRUE(pdf(o.report));
  EXPECT_FALSE(pdf(o.x));
}

TEST(GraphEdits, MoveUpSkipsFixedIds) {
  Output o;
  // The fixed id listed first must not keep a.txt from moving. It leaves box for the level above,
  // and MoveDown then puts it back into box, past b.txt, which stands between them.
  MoveUp(o.s, OUT, {1, o.a});
  EXPECT_EQ(o.out(), "Output(a.txt b.txt box(inner(x.txt y.txt)) report.final.pdf)");
  MoveDown(o.s, OUT, {2, o.a});
  EXPECT_EQ(o.out(), "Output(b.txt box(a.txt inner(x.txt y.txt)) report.final.pdf)");
}

TEST(GraphEdits, FlattenDissolvesOneFolder) {
  Output o;
  Flatten(o.s, OUT, o.inner);
  EXPECT_EQ(o.out(), "Output(b.txt box(a.txt x.txt y.txt) report.final.pdf)");
  // The dissolved folder keeps its record in the table but hangs under 0 instead of in the tree.
  EXPECT_EQ(o.s.Parent(OUT, o.inner), 0);
  const std::string before = o.out();
  for (int32_t id : {0, 1, 2, -3, 4242, INT32_MAX}) Flatten(o.s, OUT, id);
  Flatten(o.s, IN, o.box);  // not in the input graph
  EXPECT_EQ(o.out(), before);
}

TEST(GraphEdits, FlattenAllLeavesOnlyFiles) {
  Output o;
  FlattenAll(o.s, OUT, o.box);
  // Files from every level end up directly under the root, behind those already there; box and
  // inner are both gone. An id of -1 flattens the whole tree, with the same result here.
  EXPECT_EQ(o.out(), "Output(b.txt report.final.pdf a.txt x.txt y.txt)");
  Output whole;
  FlattenAll(whole.s, OUT, -1);
  EXPECT_EQ(whole.out(), "Output(b.txt report.final.pdf a.txt x.txt y.txt)");
}

TEST(GraphEdits, NewParentForASelection) {
  Output o;
  NewParent(o.s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_ZIP,
            {o.report, o.b}, false);
  // The new folder takes its name from the first id listed: report.final.pdf gives "report.final",
  // even though b.txt is shown first inside it.
  EXPECT_EQ(o.out(), "Output(box(a.txt inner(x.txt y.txt)) report.final(b.txt report.final.pdf))");
  int32_t np = o.s.Parent(OUT, o.report);
  Record made = o.s.Get(np);
  EXPECT_EQ(made.typ, v1::RECORD_TYPE_VIRTUAL_DIRECTORY);
  EXPECT_EQ(GetValue(made.metadata, MakePath({{"sorrelby", "archive_type"}})), "zip");
}

TEST(GraphEdits, NewParentForEachRecord) {
  Output o;
  // y.txt is not a sibling of a.txt and b.txt's parent differs: only a.txt's siblings count.
  NewParent(o.s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_UNSPECIFIED,
            {o.b, o.report, o.y}, true);
  // y.txt is no sibling of the first id, b.txt, and so stays in inner. The other two each get a
  // folder named after their own stem.
  EXPECT_EQ(o.out(), "Output(b(b.txt) box(a.txt inner(x.txt y.txt)) report.final(report.final.pdf))");
  MemStore s;
  // An empty stem still makes a parent, one with an empty name, which prints as "(.profile)".
  int32_t dot = s.PutChild(-1, rec(".profile"), OUT);
  NewParent(s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_UNSPECIFIED, {dot}, true);
  EXPECT_EQ(listing(s, OUT), "Output((.profile))");
}

TEST(GraphEdits, NewParentKeepsNestedSelectionsTogether) {
  Output o;
  // The folder and one of its files: the file moves along inside the folder.
  NewParent(o.s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_UNSPECIFIED,
            {o.inner, o.x}, false);
  EXPECT_EQ(o.out(), "Output(b.txt box(a.txt inner(inner(x.txt y.txt))) report.final.pdf)");
  // A record listed after a descendant of its own is not moved below that descendant.
  Output p;
  NewParent(p.s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_UNSPECIFIED,
            {p.x, p.box}, false);
  EXPECT_EQ(p.out(), "Output(b.txt box(a.txt inner(x(x.txt) y.txt)) report.final.pdf)");
}

TEST(GraphEdits, GroupingShowsOtherParentsAsPointers) {
  Output o;
  NewParent(o.s, OUT, v1::RECORD_TYPE_VIRTUAL_GROUPING, v1::ARCHIVE_TYPE_UNSPECIFIED,
            {o.b, o.report, o.inner}, false);
  // b and the report move; inner stays and is shown as pointers of the same shape.
  EXPECT_EQ(o.out(),
            "Output(b(b.txt inner(x.txt y.txt) report.final.pdf) box(a.txt inner(x.txt y.txt)))");
  int32_t group = o.s.Parent(OUT, o.b);
  EXPECT_EQ(o.s.Get(group).typ, v1::RECORD_TYPE_VIRTUAL_GROUPING);
  v1::Scope scope;
  scope.set_graph(OUT);
  scope.add_ids(group);
  auto l = o.s.ListRecords(&scope, 0, true, {}).reply;
  ASSERT_TRUE(l);
  // Name order puts the pointer folder between b.txt and report.final.pdf, hence index 1.
  const auto& ptrFolder = l->children(1);
  EXPECT_EQ(ptrFolder.typ(), v1::RECORD_TYPE_VIRTUAL_POINTER);
  Record p = o.s.Get(ptrFolder.id());
  EXPECT_EQ(p.path, "/data/inner");
  EXPECT_EQ(GetValue(p.metadata, MakePath({{"sorrelby", "pointer"}})), std::to_string(o.inner));
  Record px = o.s.Get(ptrFolder.children(0).id());
  // A pointer carries the size of the record it stands for, and its "pointer" field names that
  // record's id, not the id of the pointer folder above it.
  EXPECT_EQ(px.size, 5);
  EXPECT_EQ(GetValue(px.metadata, MakePath({{"sorrelby", "pointer"}})), std::to_string(o.x));
}

TEST(GraphEdits, HelpersOverSelections) {
  Output o;
  EXPECT_EQ(removeNonSiblings(o.s, OUT, {o.a, o.x, o.inner, o.b}), (IdList{o.a, o.inner}));
  // x and y are dropped because their parent, inner, is listed too, and it does not matter that x
  // comes before inner. Id 1 is fixed, so inner becomes the first kept id.
  auto [top, kept] = getTopmost(o.s, OUT, {1, o.x, o.inner, o.y, o.a});
  EXPECT_EQ(top, o.inner);
  EXPECT_EQ(kept, (IdList{o.inner, o.a}));
  EXPECT_EQ(getTopmost(o.s, OUT, {0, 1, 2}).first, 0);
  auto [same, others] = splitTopmost(o.s, OUT, {o.a, o.b, o.inner, o.report});
  EXPECT_EQ(same, (IdList{o.a, o.inner}));
  EXPECT_EQ(others, (IdList{o.b, o.report}));
}

TEST(GraphEdits, EditsIgnoreIdsOutsideTheTable) {
  Output o;
  const std::string before = o.out();
  const IdList bad = {-5, 4242, INT32_MAX, INT32_MIN};
  for (bool all : {false, true}) {
    NewParent(o.s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_ZIP, bad, all);
    NewParent(o.s, OUT, v1::RECORD_TYPE_VIRTUAL_GROUPING, v1::ARCHIVE_TYPE_ZIP, bad, all);
  }
  MoveUp(o.s, OUT, bad);
  MoveDown(o.s, OUT, bad);
  for (int32_t id : bad) {
    // Negative ids are held back here because FlattenAll reads -1 as the whole tree.
    if (id >= 0) FlattenAll(o.s, OUT, id);
    attachAsPointer(o.s, OUT, o.box, id >= 0 ? id : 4242);
  }
  EXPECT_EQ(o.out(), before);
  // The tree alone would not show a new parent that was created and then left unattached; the
  // table size does.
  EXPECT_EQ(o.s.Size(), 10);
}

TEST(GraphEdits, SchemaMergeAndDrop) {
  MemStore s;
  Forest vocab;
  vocab.emplace_back("dc", "title");
  vocab.emplace_back("dc", "group");
  vocab.back().children.emplace_back("dc", "part");
  AddSchema(s, false, vocab);
  AddSchema(s, false, vocab);  // merging twice adds nothing
  // Only top-level fields count here, so "part" below "group" adds nothing. The two vocabulary
  // fields raise the count from 4, the number left after the drop, to 6.
  EXPECT_EQ(s.Get(SCHEMA).metadata.size(), 6u);
  AddSchema(s, true, vocab);
  EXPECT_EQ(s.Get(OUTPUT_GRAPH).metadata.size(), 3u);
  DropSchema(s, false, vocab);
  EXPECT_EQ(s.Get(SCHEMA).metadata.size(), 4u);
  EXPECT_EQ(s.Get(OUTPUT_GRAPH).metadata.size(), 3u);
}

}  // namespace
}  // namespace sorrelby
