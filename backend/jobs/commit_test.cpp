// Commit of the output graph to disk, over a MemStore.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "jobs/commit.h"
#include "jobs/job.h"
#include "jobs/test_support.h"
#include "server/testing/server_process.h"

namespace sorrelby::jobs {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;
constexpr GraphType OUT = v1::GRAPH_TYPE_OUTPUT;

// Gives an empty string for a file that cannot be opened, so a missing file fails a comparison
// with real content.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every path below `root`, relative, folders marked with a trailing "/".
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  std::error_code ec;
  // With the error code, a missing `root` gives an empty set instead of an exception. Links are
  // not followed.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    // is_directory follows a link, so the second test is needed to list a link to a folder without
    // the slash.
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

class CommitTest : public ::testing::Test {
 protected:
  // Only names the folder. It does not exist until a commit or a test makes it, which lets tests
  // check that nothing was created.
  void SetUp() override { out_ = dir_.path() + "/out"; }
  void locate(const std::string& where) { setField(store_, OUTPUT_GRAPH, "output_location", where); }
  // A real file below "src" and its output record. `rel` may hold folders to keep equal file names
  // apart on disk; the file is still committed under its last element.
  int32_t src(const std::string& rel, const std::string& content, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_FILE, dir_.Write("src/" + rel, content), OUT);
  }
  int32_t vdir(const std::string& name, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, name, OUT);
  }
  // Goes through Job as a caller would, then waits for the vacuum the commit has started, so that
  // it has ended before the store is checked.
  Error commit() {
    Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_);
    store_.WaitVacuum();
    return e;
  }

  testing::TempDir dir_;
  std::string out_;
  MemStore store_;
};

TEST_F(CommitTest, NothingToCommit) {
  locate(out_);
  EXPECT_EQ(commit().text(), "nothing to commit");
  // The empty graph is refused before the walk, and it is the walk that creates the location.
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CommitTest, NoOutputLocation) {
  src("a.txt", "a");
  EXPECT_EQ(commit().text(), "output location has not been set");
  // A failed commit keeps the output graph, so it can be run again once a location is set.
  EXPECT_FALSE(store_.Empty(OUT));
}

TEST_F(CommitTest, WritesTheTreeAndEmptiesTheOutputGraph) {
  // Neither folder exists yet, so the visit of the root has to create the missing parents too.
  locate(out_ + "/deep/er");
  int32_t a = vdir("A");
  src("b.txt", "bee", a);
  int32_t named = src("c.txt", "sea", a);
  setField(store_, named, "output_name", "renamed.txt");
  // A record with neither name field is written under the last element of its path.
  Record bare;
  bare.typ = v1::RECORD_TYPE_FILE;
  bare.path = dir_.Write("src/bare.bin", "raw");
  store_.PutChild(a, bare, OUT);
  int32_t d = add(store_, a, v1::RECORD_TYPE_DIRECTORY, dir_.Mkdir("src/D"), OUT);
  // Three levels deep: the names "A" and "D" from the visitor's stack make up its folder, "A/D".
  int32_t v = add(store_, d, v1::RECORD_TYPE_VIRTUAL_FILE, "v.xml", OUT);
  auto produced = std::make_shared<StringContents>("<made/>");
  store_.PutContents(v, produced);

  ASSERT_FALSE(commit());
  std::string root = out_ + "/deep/er";
  EXPECT_EQ(tree(root), (std::set<std::string>{"A/", "A/b.txt", "A/renamed.txt", "A/bare.bin",
                                                "A/D/", "A/D/v.xml"}));
  EXPECT_EQ(slurp(root + "/A/b.txt"), "bee");
  EXPECT_EQ(slurp(root + "/A/renamed.txt"), "sea");
  EXPECT_EQ(slurp(root + "/A/D/v.xml"), "<made/>");
  // The contents were made exactly once, by the commit.
  EXPECT_EQ(produced->produced, 1);
  EXPECT_TRUE(store_.Empty(OUT));
}

TEST_F(CommitTest, GroupingsAddNoFolderAndLaterFilesWin) {
  locate(out_);
  // Visited before the grouping at the same depth. If its name stayed on the stack, "g.txt" would
  // end up in "Early".
  int32_t early = vdir("Early");
  src("e.txt", "e", early);
  int32_t g = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_GROUPING, "Group", OUT);
  int32_t inG = src("x/g.txt", "g", g);
  (void)inG;
  int32_t one = vdir("Same");
  src("one/x.txt", "first", one);
  int32_t two = vdir("Same");
  src("two/x.txt", "second", two);
  // Creates the output folder, which the next line needs as well. A file that no record names must
  // survive the commit, while "g.txt" is overwritten.
  std::ofstream(dir_.Mkdir("out") + "/stale.txt") << "stays";
  std::ofstream(out_ + "/g.txt") << "replaced";

  ASSERT_FALSE(commit());
  EXPECT_EQ(tree(out_), (std::set<std::string>{"Early/", "Early/e.txt", "g.txt", "Same/",
                                                "Same/x.txt", "stale.txt"}));
  EXPECT_EQ(slurp(out_ + "/g.txt"), "g");
  // Folders sort by name, so both "Same" folders are walked in insertion order: the later wins.
  EXPECT_EQ(slurp(out_ + "/Same/x.txt"), "second");
}

TEST_F(CommitTest, HostileOutputNamesEndTheCommitBeforeWriting) {
  // The length is given for the last name because the text would otherwise end at the NUL and
  // leave "nul", which is a valid name.
  const std::string names[] = {"", ".", "..", "../escape.txt", "a/b.txt", "/etc/passwd",
                               std::string("nul\0.txt", 8)};
  // One kind for each branch of the visitor that checks a name: copied files, folders and produced
  // files.
  const RecordType kinds[] = {v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_DIRECTORY,
                              v1::RECORD_TYPE_VIRTUAL_FILE};
  std::string source = dir_.Write("src/h.txt", "h");
  for (RecordType kind : kinds) {
    for (const std::string& name : names) {
      MemStore store;
      testing::TempDir where;
      // Two levels down, so that a file escaping through "../" would still land below `where` and
      // show up in the tree.
      std::string loc = where.path() + "/inner/out";
      setField(store, OUTPUT_GRAPH, "output_location", loc);
      int32_t id = add(store, -1, kind, source, OUT);
      // With contents in place, a produced file can fail only because of its name.
      store.PutContents(id, std::make_shared<StringContents>("v", true));
      setField(store, id, "output_name", name);
      Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", store);
      ASSERT_TRUE(e) << "kind " << kind << " name " << name;
      EXPECT_NE(e.text().find("invalid output name"), std::string::npos) << e.text();
      // The location itself is there because the root is visited before the first name is checked.
      EXPECT_EQ(tree(where.path()), (std::set<std::string>{"inner/", "inner/out/"})) << name;
      EXPECT_FALSE(store.Empty(OUT));
    }
  }
}

TEST_F(CommitTest, NeverWritesOverItsSources) {
  // A file flattened into an output location that is its own folder.
  int32_t f = src("a.txt", "precious");
  // The check for committed folders looks only at directory records and lets this pass, so the
  // refusal has to come from the copy itself.
  locate(dir_.path() + "/src");
  Error e = commit();
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("the destination is the source file itself"), std::string::npos)
      << e.text();
  EXPECT_EQ(slurp(store_.Get(f).path), "precious");
  EXPECT_FALSE(store_.Empty(OUT));
}

TEST_F(CommitTest, OutputLocationInsideACommittedFolderIsRefused) {
  std::string folder = dir_.Mkdir("src/coll");
  dir_.Write("src/coll/a.txt", "a");
  int32_t d = add(store_, -1, v1::RECORD_TYPE_DIRECTORY, folder, OUT);
  add(store_, d, v1::RECORD_TYPE_FILE, folder + "/a.txt", OUT);
  // "sub" does not exist, so the path must be tidied before it is compared. The message still
  // shows it as it was set.
  locate(folder + "/sub/../out");
  Error e = commit();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "output location " + folder + "/sub/../out lies inside " + folder +
                          ", which is being committed");
  // Not even the output folder was made: the check runs before the walk.
  EXPECT_EQ(tree(folder), std::set<std::string>{"a.txt"});
}

TEST_F(CommitTest, DoesNotWriteThroughALinkInTheOutputLocation) {
  std::string elsewhere = dir_.Mkdir("elsewhere");
  dir_.Mkdir("out");
  // The link has the name of the folder to be made, so mkdir finds something there, and following
  // it would put "b.txt" into `elsewhere`.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (out_ + "/A").c_str()), 0);
  locate(out_);
  int32_t a = vdir("A");
  src("b.txt", "b", a);
  Error e = commit();
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("symbolic link"), std::string::npos) << e.text();
  EXPECT_TRUE(tree(elsewhere).empty());
}

TEST_F(CommitTest, ProducedContentsThatFailEndTheCommit) {
  locate(out_);
  int32_t v = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "v.txt", OUT);
  store_.PutContents(v, std::make_shared<StringContents>("", false, "cannot produce"));
  add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "w.txt", OUT);  // no producer at all
  // The error of the first file ends the walk; "w.txt" would have given "no contents found".
  EXPECT_EQ(commit().text(), "cannot produce");
  EXPECT_FALSE(fs::exists(out_ + "/v.txt"));
  EXPECT_FALSE(store_.Empty(OUT));
}

TEST(CommitNames, SingleElementNamesOnly) {
  // Only the exact names "." and ".." are refused, so a leading dot or three dots are fine.
  for (const char* ok : {"a", "a b.txt", ".hidden", "...", "é"}) {
    EXPECT_FALSE(CheckOutputName(ok, 3)) << ok;
  }
  EXPECT_EQ(CheckOutputName("..", 7).text(),
            "invalid output name \"..\" of record 7: a name must be a single file or folder name");
}

}  // namespace
}  // namespace sorrelby::jobs
