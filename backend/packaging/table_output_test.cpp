/*
 * Pins the CSV text of a table at three levels: the quoting of single cells, the header row, and
 * whole tables read back through a MemStore. The fixture builds a small output tree, and its run
 * adds the table as a file of that tree and reads it, so the rows come from the walk that serves a
 * real read. The last test goes through the TableOutput job instead of attaching contents by hand.
 */
#include "packaging/table_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memstore/memstore.h"
#include "packaging/output_jobs.h"
#include "store/read_closers.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;
constexpr GraphType OUT = v1::GRAPH_TYPE_OUTPUT;

// An empty namespace is left unset rather than set to "", and such an entry finds a name under
// another namespace: {"", "title"} reads the title stored under "dc".
FieldPath path(std::vector<std::pair<std::string, std::string>> entries) {
  FieldPath p;
  for (auto& [ns, name] : entries) {
    auto* e = p.add_entries();
    if (!ns.empty()) e->set_namespace_(ns);
    e->set_name(name);
  }
  return p;
}

TEST(TableOutput, Quoting) {
  // White space forces quotes only at the start of a cell, the two-byte no-break space included,
  // so "trail " stays bare. A row of one empty cell is a bare line feed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"a", "b"}, "a,b\n"},
      {{"Harbour, Sea"}, "\"Harbour, Sea\"\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\n"},
      {{" lead", "\tlead", "\xC2\xA0nbsp", "trail "}, "\" lead\",\"\tlead\",\"\xC2\xA0nbsp\",trail \n"},
      {{"\\.", "\\.x"}, "\"\\.\",\\.x\n"},
      {{"", "x", ""}, ",x,\n"},
      {{""}, "\n"},
  };
  for (const auto& [row, want] : cases) {
    // A new writer per case keeps Text down to the one row under test.
    csvWriter w;
    w.Write(row);
    EXPECT_EQ(w.Text(), want);
  }
}

TEST(TableOutput, HeaderRules) {
  auto header = [](std::vector<std::string> headers, size_t columns) {
    Table t;
    t.headers = std::move(headers);
    // Only the number of columns matters to the header, so the paths stay empty.
    t.fields.resize(columns);
    return t.CSVHeader();
  };
  using V = std::vector<std::string>;
  // As many headers as columns leaves the path column unnamed, and "Filepath" fills in. One header
  // more names that column itself, further ones are cut, and missing ones are padded with empty
  // cells.
  EXPECT_EQ(header({"title", "date"}, 2), (V{"Filepath", "title", "date"}));
  EXPECT_EQ(header({"path", "title", "date"}, 2), (V{"path", "title", "date"}));
  EXPECT_EQ(header({"path", "title", "date", "extra"}, 2), (V{"path", "title", "date"}));
  EXPECT_EQ(header({"title"}, 3), (V{"Filepath", "title", "", ""}));
  EXPECT_EQ(header({"title"}, 0), (V{""}));
  EXPECT_EQ(header({}, 2), V{});
}

class TableWalk : public ::testing::Test {
 protected:
  // The tree is Box with a.pdf and a grouping, and the grouping holds b.txt. The grouping gets no
  // row and no path segment in the tests below, so b.txt is listed as "Box/b.txt".
  void SetUp() override {
    box = add(s, -1, v1::RECORD_TYPE_DIRECTORY, "/in/Box", OUT);
    a = add(s, box, v1::RECORD_TYPE_FILE, "/in/Box/a.pdf", OUT, 512);
    s.Mutate(a, [](Record& r) { r.metadata.push_back(Meta("dc", "title", "Harbour, Sea")); });
    g = add(s, box, v1::RECORD_TYPE_VIRTUAL_GROUPING, "group", OUT);
    b = add(s, g, v1::RECORD_TYPE_FILE, "/in/b.txt", OUT, 7);
  }
  std::string run(const Table& t, int32_t parent = OUTPUT_GRAPH) {
    Record rec;
    rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
    rec.path = "t.csv";
    // The record goes in first because its id is needed to attach the contents. It joins the tree
    // it lists, so the expected texts also show that the table leaves itself out.
    int32_t id = s.PutChild(parent, rec, OUT);
    s.PutContents(id, std::make_shared<tableOutput>(t));
    Result<ReadCloserPtr> in = GetReadCloser(s, id);
    EXPECT_TRUE(in);
    std::string text = ReadAll(*in.value).value;
    // Reading must leave the record with the size of the text made, in bytes.
    EXPECT_EQ(s.Get(id).size, static_cast<int64_t>(text.size()));
    return text;
  }
  MemStore s;
  int32_t box = 0, a = 0, g = 0, b = 0;
};

TEST_F(TableWalk, RowsFollowTheOutputTree) {
  Table t;
  t.graph = "input";  // the output tree is listed whatever the table says
  t.headers = {"title", "bytes"};
  // The third path is empty and finds nothing, and the third header is missing, so each line ends
  // in a comma.
  t.fields = {path({{"", "title"}}), path({{"sorrelby", "size"}}), FieldPath()};
  EXPECT_EQ(run(t),
            "Filepath,title,bytes,\n"
            "Box,,0,\n"
            "Box/a.pdf,\"Harbour, Sea\",512,\n"
            "Box/b.txt,,7,\n");
}

TEST_F(TableWalk, KindsFilterKeepsFolderNames) {
  Table t;
  t.types = {"File"};
  // Without headers the first line is already a record. The "path" field gives the stored path,
  // which for b.txt differs from its place in the tree.
  t.fields = {path({{"sorrelby", "path"}})};
  EXPECT_EQ(run(t), "Box/a.pdf,/in/Box/a.pdf\nBox/b.txt,/in/b.txt\n");
}

// In a bag the table sits in "data": paths start there and the folder is no row of its own.
TEST_F(TableWalk, TableInsideAFolderListsRelativeToIt) {
  Table t;
  EXPECT_EQ(run(t, box), "a.pdf\nb.txt\n");
}

TEST_F(TableWalk, UnlinkedRecords) {
  int32_t in = add(s, -1, v1::RECORD_TYPE_FILE, "/in/gone.txt");
  // The record hangs in no output folder, so its first cell is the full stored path.
  s.LinkRecords(v1::GRAPH_TYPE_UNLINKED, v1::GRAPH_TYPE_INPUT, -1, {in});
  Table t;
  t.graph = "Unlinked";
  t.fields = {path({{"sorrelby", "input_name"}})};
  EXPECT_EQ(run(t), "/in/gone.txt,gone.txt\n");
}

// A CSV table is UTF-8 text: a name or value that is not fails the table, naming it.
TEST_F(TableWalk, TextThatIsNotUtf8FailsTheTable) {
  // The output name replaces the stored one in the row's path, which is how the bad byte reaches
  // the table; 0xFF occurs in no UTF-8 text.
  s.Mutate(b, [](Record& r) { r.metadata.push_back(Meta(SorrelbyNamespace, "output_name", "b\xFF.txt")); });
  Table t;
  Record rec;
  rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
  rec.path = "t.csv";
  int32_t id = s.PutChild(OUTPUT_GRAPH, rec, OUT);
  s.PutContents(id, std::make_shared<tableOutput>(t));
  EXPECT_EQ(GetReadCloser(s, id).err.text(),
            "cannot write t.csv: the row of Box/b\xFF.txt holds text that is not valid UTF-8; "
            "correct it and commit again");
}

TEST(TableOutputJob, AddsTheFileToTheOutputRoot) {
  MemStore s;
  ASSERT_FALSE(TableOutput(s, "no-such-table"));
  int32_t id = -1;
  s.WalkRead(OUTPUT_GRAPH, OUT, [&](const Record& r, int32_t rid, int depth) {
    if (depth == 1 && r.path == "no-such-table.csv") id = rid;
    return Error();
  });
  // Ids 0 to 2 are the fixed top records. The start value -1 also fails here when the walk finds
  // no such file directly below the root.
  ASSERT_GT(id, 2);
  EXPECT_EQ(s.Get(id).typ, v1::RECORD_TYPE_VIRTUAL_FILE);
  Result<ReadCloserPtr> in = GetReadCloser(s, id);
  ASSERT_TRUE(in);
  EXPECT_EQ(ReadAll(*in.value).value, "");  // unreadable label: empty table, itself left out
}

}  // namespace
}  // namespace sorrelby::jobs
