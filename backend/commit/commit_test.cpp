// Commit of the output graph to disk, over a MemStore.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <set>
#include <sstream>

#include "commit/commit.h"
#include "commit/commit_plan.h"
#include "commit/copy_file.h"
#include "jobs/job.h"
#include "packaging/output_jobs.h"
#include "store/read_closers.h"
#include "testing/server_process.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;
constexpr GraphType OUT = v1::GRAPH_TYPE_OUTPUT;

// Gives an empty string for a file that cannot be opened, so a match with non-empty text also
// proves that the file is there.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every path below `root`, relative, folders marked with a trailing "/".
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  // With the error code a missing root gives an empty set instead of an exception. An empty tree
  // therefore means that the folder is empty or absent.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    // is_directory follows links, hence the second test: a link to a folder is listed without the
    // "/".
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

// Each test gets its own temporary folder and store. Sources go below "src" and the output to
// "out" beside it, so the two stay apart unless a test brings them together on purpose.
class CommitTest : public ::testing::Test {
 protected:
  // Sets the path only. The commit has to create the folder, and tests that need it beforehand
  // make it themselves.
  void SetUp() override { out_ = dir_.path() + "/out"; }
  void locate(const std::string& where) { setField(store_, OUTPUT_GRAPH, "output_location", where); }
  // Writes a real file and adds a record that points to it. The parent -1 puts the record at the
  // top of the output graph, so it lands directly in the output location.
  int32_t src(const std::string& rel, const std::string& content, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_FILE, dir_.Write("src/" + rel, content), OUT);
  }
  // The name is also the record's path; there is no folder on disk behind it.
  int32_t vdir(const std::string& name, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, name, OUT);
  }
  // The algorithm and hash are nested below one checksum entry. "abc" is too short to be an MD5
  // digest, so a commit that succeeds with it has not compared it with the file.
  void checksumMD5(int32_t id) {
    store_.Mutate(id, [](Record& r) {
      r.metadata.push_back(Meta(SorrelbyNamespace, "checksum", "",
                                {Meta(SorrelbyNamespace, "algorithm", "MD5"),
                                 Meta(SorrelbyNamespace, "hash", "abc")}));
    });
  }
  Error commit() {
    Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_);
    // Waits for the store's vacuum, so that the test does not go on while it still runs.
    store_.WaitVacuum();
    return e;
  }

  testing::TempDir dir_;
  std::string out_;
  MemStore store_;
};

// The location is set, so the empty graph is the reason left to refuse, and that happens before
// the folder is created.
TEST_F(CommitTest, NothingToCommit) {
  locate(out_);
  EXPECT_EQ(commit().text(), "nothing to commit");
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CommitTest, NoOutputLocation) {
  src("a.txt", "a");
  EXPECT_EQ(commit().text(), "output location has not been set");
  // The records survive the refusal, so the user can set a location and commit again.
  EXPECT_FALSE(store_.Empty(OUT));
}

TEST_F(CommitTest, WritesTheTreeAndEmptiesTheOutputGraph) {
  // Neither "deep" nor its parent exists yet, so the commit has to create the whole chain.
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
  // A folder record that stands for a real directory. Its files are not picked up from disk; only
  // the records below it are written.
  int32_t d = add(store_, a, v1::RECORD_TYPE_DIRECTORY, dir_.Mkdir("src/D"), OUT);
  int32_t v = add(store_, d, v1::RECORD_TYPE_VIRTUAL_FILE, "v.xml", OUT);
  auto produced = std::make_shared<StringContents>("<made/>");
  store_.PutContents(v, produced);

  // An Error converts to true when it holds a failure, so ASSERT_FALSE here means that the commit
  // succeeded.
  ASSERT_FALSE(commit());
  std::string root = out_ + "/deep/er";
  EXPECT_EQ(tree(root), (std::set<std::string>{"A/", "A/b.txt", "A/renamed.txt", "A/bare.bin",
                                                "A/D/", "A/D/v.xml"}));
  EXPECT_EQ(slurp(root + "/A/b.txt"), "bee");
  EXPECT_EQ(slurp(root + "/A/renamed.txt"), "sea");
  EXPECT_EQ(slurp(root + "/A/D/v.xml"), "<made/>");
  // The contents had not been produced before the commit. It has to produce them once, and not
  // again when it reads them.
  EXPECT_EQ(produced->produced, 1);
  EXPECT_TRUE(store_.Empty(OUT));
}

TEST_F(CommitTest, GroupingsAddNoFolderAndFoldersOfOneNameMerge) {
  locate(out_);
  int32_t early = vdir("Early");
  src("e.txt", "e", early);
  // The grouping gives no level, and "x" is merely where the source lies, so the target is
  // "out/g.txt".
  int32_t g = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_GROUPING, "Group", OUT);
  int32_t inG = src("x/g.txt", "g", g);
  (void)inG;
  // Two separate records that share the target "Same". The steps for it are all folders, so the
  // collision check lets them merge.
  int32_t one = vdir("Same");
  src("one/x.txt", "first", one);
  int32_t two = vdir("Same");
  src("two/y.txt", "second", two);
  // stale.txt is no target of this commit and must stay, while g.txt is one and must be replaced
  // by the new contents.
  std::ofstream(dir_.Mkdir("out") + "/stale.txt") << "stays";
  std::ofstream(out_ + "/g.txt") << "replaced";

  Error e = commit();
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(tree(out_), (std::set<std::string>{"Early/", "Early/e.txt", "g.txt", "Same/",
                                                "Same/x.txt", "Same/y.txt", "stale.txt"}));
  EXPECT_EQ(slurp(out_ + "/g.txt"), "g");
  EXPECT_EQ(slurp(out_ + "/Same/x.txt"), "first");
  EXPECT_EQ(slurp(out_ + "/Same/y.txt"), "second");
}

// Two zips holding dir/x.txt, unarchived into one folder: the later entry would silently
// replace the earlier one, so the commit refuses before writing anything.
TEST_F(CommitTest, TwoRecordsForOneFileAreRefusedBeforeWriting) {
  locate(out_);
  // This record has no fault and comes first in the walk, so a commit that checked while writing
  // would leave it in the output.
  src("first.txt", "written first, were the check late");
  int32_t folder = vdir("src");
  for (const char* zip : {"a.zip", "b.zip"}) {
    std::string archive = dir_.Write(std::string("in/") + zip, "zip");
    // Both zips give a folder "src/dir", which may merge; the clash is between the two files in
    // it. The archives are real files on disk because the message finds the archive's name by
    // looking for a regular file along the entry's path.
    int32_t d = add(store_, folder, v1::RECORD_TYPE_ARCHIVE_DIRECTORY, archive + "/dir", OUT);
    int32_t x = add(store_, d, v1::RECORD_TYPE_ARCHIVE_FILE, archive + "/dir/x.txt", OUT);
    store_.PutContents(x, std::make_shared<StringContents>(zip, true));
  }
  EXPECT_EQ(commit().text(),
            "2 records would be written to src/dir/x.txt: a.zip \u203a dir/x.txt, b.zip \u203a "
            "dir/x.txt; rename or unlink all but one of them");
  EXPECT_TRUE(tree(out_).empty());
  EXPECT_FALSE(store_.Empty(OUT));
}

// Files a killed commit left under temporary names go when the next commit writes their
// folder; a bag would otherwise count them.
TEST_F(CommitTest, LeftoverPartialFilesAreRemoved) {
  locate(out_);
  int32_t a = vdir("A");
  src("b.txt", "b", a);
  // The prefix with twelve characters after it has the form of the commit's temporary names, so
  // the file counts as a leftover.
  std::string partial = std::string(kPartialPrefix) + "abcdefghijkl";
  // One leftover lies in the location itself and one in a folder below it; both places must be
  // cleaned. keep.txt shows that files with other names are left alone.
  dir_.Write("out/" + partial, "half");
  dir_.Write("out/A/" + partial, "half");
  dir_.Write("out/keep.txt", "mine");
  ASSERT_FALSE(commit());
  EXPECT_EQ(tree(out_), (std::set<std::string>{"A/", "A/b.txt", "keep.txt"}));
}

TEST_F(CommitTest, FoldersKeepTheirSourcesPermissions) {
  locate(out_);
  std::string priv = dir_.Mkdir("src/private");
  // With the common umask 022 a new folder would get 0755, so 0700 has to come from the source
  // folder.
  ASSERT_EQ(::chmod(priv.c_str(), 0700), 0);
  int32_t d = add(store_, -1, v1::RECORD_TYPE_DIRECTORY, priv, OUT);
  src("private/p.txt", "secret", d);
  ASSERT_FALSE(commit());
  struct stat st;
  ASSERT_EQ(::stat((out_ + "/private").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Contents whose stream waits until released, to hold a commit in the middle.
class GatedContents : public Materialisable {
 public:
  explicit GatedContents(std::shared_future<void> gate) : gate_(std::move(gate)) {}
  Error Close() override { return Error(); }
  Error Materialise(Store&, int32_t) override { return Error(); }
  bool Materialised() override { return true; }
  Result<ReadCloserPtr> Reader() override {
    // Tells the test that the commit has reached this stream. set_value throws when called twice,
    // so one object serves a single Reader call.
    entered.set_value();
    gate_.wait();
    return AsReadCloser(std::make_shared<StringContents>("g", true));
  }
  std::promise<void> entered;

 private:
  std::shared_future<void> gate_;
};

TEST_F(CommitTest, ASecondCommitMeanwhileSaysOneIsRunning) {
  locate(out_);
  std::promise<void> release;
  auto gated = std::make_shared<GatedContents>(release.get_future().share());
  int32_t v = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "v.txt", OUT);
  store_.PutContents(v, gated);
  std::future<Error> first = std::async(std::launch::async, [&] { return commit(); });
  // Returns once the first commit is inside Reader, so it is certain to be running when the second
  // one starts; no sleep is needed.
  gated->entered.get_future().wait();
  // EXPECT rather than ASSERT: returning here would destroy `first`, whose destructor waits for
  // the commit, while the gate is still shut, and the test would hang.
  EXPECT_EQ(Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_).text(),
            "a commit of this workspace is running; wait until it has ended");
  release.set_value();
  EXPECT_FALSE(first.get());
  EXPECT_EQ(slurp(out_ + "/v.txt"), "g");
}

TEST_F(CommitTest, HostileOutputNamesEndTheCommitBeforeWriting) {
  const std::string names[] = {"", ".", "..", "../escape.txt", "a/b.txt", "/etc/passwd",
                               std::string("nul\0.txt", 8)};
  // One kind for each kind of step: a copied file, a folder and a produced file. The name check
  // must stop all of them.
  const RecordType kinds[] = {v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_DIRECTORY,
                              v1::RECORD_TYPE_VIRTUAL_FILE};
  std::string source = dir_.Write("src/h.txt", "h");
  for (RecordType kind : kinds) {
    for (const std::string& name : names) {
      MemStore store;
      testing::TempDir where;
      // The location is two levels down, so a file written by "../escape.txt" would land in
      // "inner" and show up in the tree.
      std::string loc = where.path() + "/inner/out";
      setField(store, OUTPUT_GRAPH, "output_location", loc);
      int32_t id = add(store, -1, kind, source, OUT);
      store.PutContents(id, std::make_shared<StringContents>("v", true));
      setField(store, id, "output_name", name);
      Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", store);
      ASSERT_TRUE(e) << "kind " << kind << " name " << name;
      EXPECT_NE(e.text().find("invalid output name"), std::string::npos) << e.text();
      // The location itself has been created by then; nothing else may be there.
      EXPECT_EQ(tree(where.path()), (std::set<std::string>{"inner/", "inner/out/"})) << name;
      EXPECT_FALSE(store.Empty(OUT));
    }
  }
}

TEST_F(CommitTest, NeverWritesOverItsSources) {
  // A file flattened into an output location that is its own folder.
  int32_t f = src("a.txt", "precious");
  // The record keeps its name a.txt, so its target is the very path it is read from.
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
  // "sub" does not exist and the ".." cancels it, so the place meant is "out" in the committed
  // folder. The check must see through this, yet the message shows the location as it was entered.
  locate(folder + "/sub/../out");
  Error e = commit();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "output location " + folder + "/sub/../out lies inside " + folder +
                          ", which is being committed");
  // Neither "out" nor "sub" has been made: the refusal comes before the location is created.
  EXPECT_EQ(tree(folder), std::set<std::string>{"a.txt"});
}

TEST_F(CommitTest, DoesNotWriteThroughALinkInTheOutputLocation) {
  std::string elsewhere = dir_.Mkdir("elsewhere");
  dir_.Mkdir("out");
  // The link has the name of the folder to be written, so following it would put b.txt into
  // "elsewhere".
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
  // Both records would fail. The error is that of the first in walk order, which ends the commit.
  EXPECT_EQ(commit().text(), "cannot produce");
  EXPECT_FALSE(fs::exists(out_ + "/v.txt"));
  EXPECT_FALSE(store_.Empty(OUT));
}

// Contents whose stream breaks after a few bytes, as a write does when the disk fills.
class BreakingContents : public Materialisable {
 public:
  Error Close() override { return Error(); }
  Error Materialise(Store&, int32_t) override { return Error(); }
  bool Materialised() override { return true; }
  Result<ReadCloserPtr> Reader() override {
    class Breaking : public ReadCloser {
     public:
      // The first read delivers up to four bytes and the next one fails, so the break comes when a
      // part of the contents has already been handed over.
      Result<size_t> Read(void* buf, size_t n) override {
        if (done_) return Error("write: no space left on device");
        done_ = true;
        std::memset(buf, 'p', n < 4 ? n : 4);
        return n < 4 ? n : size_t{4};
      }
      Error Close() override { return Error(); }

     private:
      bool done_ = false;
    };
    return ReadCloserPtr(std::make_unique<Breaking>());
  }
};

TEST_F(CommitTest, AFailedRecommitKeepsTheEarlierOutput) {
  locate(out_);
  int32_t a = src("a.txt", "first a");
  std::string aPath = store_.Get(a).path;
  int32_t v = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "v.txt", OUT);
  store_.PutContents(v, std::make_shared<StringContents>("first v", true));
  // The success empties the output graph, which lets the same names be added again below without a
  // collision.
  ASSERT_FALSE(commit());
  ASSERT_EQ(slurp(out_ + "/v.txt"), "first v");

  // The same names again: a produced file whose stream breaks, then a copy whose source is gone.
  int32_t v2 = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "v.txt", OUT);
  store_.PutContents(v2, std::make_shared<BreakingContents>());
  EXPECT_EQ(commit().text(), "write: no space left on device");
  // The failed commit kept its records; without the purge v2 would still be in the graph and could
  // fail the next commit.
  store_.Purge(OUT);
  add(store_, -1, v1::RECORD_TYPE_FILE, aPath, OUT);
  // Removed after the record was added, so the record points to nothing and the commit finds out
  // when it checks the sources.
  ASSERT_EQ(::unlink(aPath.c_str()), 0);
  Error e = commit();
  EXPECT_NE(e.text().find("No such file or directory"), std::string::npos) << e.text();
  EXPECT_EQ(slurp(out_ + "/v.txt"), "first v");
  EXPECT_EQ(slurp(out_ + "/a.txt"), "first a");
  // No temporary file of the two failed commits is left either.
  EXPECT_EQ(tree(out_), (std::set<std::string>{"a.txt", "v.txt"}));
}

// Targets that are sources of the commit, by name, by another hard link, or as the archive an
// entry is read from: refused before anything is written.
TEST_F(CommitTest, NoTargetIsAFileTheCommitReads) {
  // Each case fills a store from a folder that is also the output location. In `why`, "IN" stands
  // for that folder, whose path is known only when the case runs.
  struct Case {
    std::string what;
    std::function<void(MemStore&, const std::string& in)> build;
    std::string refused;  // relative to the input folder
    std::string why;
  };
  const std::vector<Case> cases = {
      {"renamed onto each other",
       [](MemStore& s, const std::string& in) {
         // The reported loss: x.txt named y.txt and y.txt named z.txt, committed into their
         // own folder, left x's contents in all three.
         int32_t x = add(s, -1, v1::RECORD_TYPE_FILE, in + "/x.txt", OUT);
         int32_t y = add(s, -1, v1::RECORD_TYPE_FILE, in + "/y.txt", OUT);
         // x would be written to y.txt, the source of the other record. It is not x's own source,
         // so the message is the one about a file this commit reads.
         setField(s, x, "output_name", "y.txt");
         setField(s, y, "output_name", "z.txt");
       },
       "y.txt", "it is the source file IN/y.txt, which this commit reads"},
      {"another hard link",
       [](MemStore& s, const std::string& in) {
         // The ASSERT leaves only this lambda, not the test, and works here because the lambda
         // returns nothing.
         ASSERT_EQ(::link((in + "/y.txt").c_str(), (in + "/twin.txt").c_str()), 0);
         int32_t y = add(s, -1, v1::RECORD_TYPE_FILE, in + "/y.txt", OUT);
         setField(s, y, "output_name", "new.txt");
         int32_t x = add(s, -1, v1::RECORD_TYPE_FILE, in + "/x.txt", OUT);
         // twin.txt shares its inode with y.txt, so comparing paths would miss it. The message
         // names the path the source was read under, y.txt.
         setField(s, x, "output_name", "twin.txt");
       },
       "twin.txt", "it is the source file IN/y.txt, which this commit reads"},
      {"its own source",
       [](MemStore& s, const std::string& in) {
         add(s, -1, v1::RECORD_TYPE_FILE, in + "/x.txt", OUT);
       },
       "x.txt", "the destination is the source file itself"},
      {"the archive of an entry",
       [](MemStore& s, const std::string& in) {
         // The entry's path runs through pack.zip, a regular file on disk, and the output name
         // makes that same archive the target.
         int32_t e = add(s, -1, v1::RECORD_TYPE_ARCHIVE_FILE, in + "/pack.zip/in/e.txt", OUT);
         s.PutContents(e, std::make_shared<StringContents>("entry", true));
         setField(s, e, "output_name", "pack.zip");
       },
       "pack.zip", "it is the archive IN/pack.zip, which this commit reads"},
  };
  for (const Case& c : cases) {
    testing::TempDir where;
    std::string in = where.Mkdir("in");
    where.Write("in/x.txt", "x");
    where.Write("in/y.txt", "y");
    where.Write("in/pack.zip", "zip");
    MemStore s;
    setField(s, OUTPUT_GRAPH, "output_location", in);
    c.build(s, in);
    // Taken after `build`, because the hard link case adds a file of its own.
    std::set<std::string> before = tree(in);
    Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", s);
    std::string why = c.why;
    // The case of a record's own source has no "IN" in its text, hence the test for npos.
    if (size_t at = why.find("IN"); at != std::string::npos) why.replace(at, 2, in);
    EXPECT_EQ(e.text(), "cannot write " + in + "/" + c.refused + ": " + why +
                            "; choose an output location outside the folders the files come "
                            "from")
        << c.what;
    EXPECT_EQ(tree(in), before) << c.what;
    EXPECT_EQ(slurp(in + "/x.txt"), "x") << c.what;
    EXPECT_EQ(slurp(in + "/y.txt"), "y") << c.what;
    EXPECT_EQ(slurp(in + "/pack.zip"), "zip") << c.what;
    EXPECT_FALSE(s.Empty(OUT)) << c.what;
  }
}

TEST_F(CommitTest, NamesAreCheckedBeforeAnythingIsWritten) {
  // An OPEX sidecar needs 5 bytes more than the name it describes: 251 + 5 is one too many.
  locate(out_);
  src("first.txt", "written first, were the check late");
  src(std::string(250, 'a'), "ok");
  // 250 + 5 = 255 bytes is the longest name that fits, so the sidecar of the "a" file passes and
  // the one of the "b" file, with 251 + 5 = 256, fails.
  src(std::string(251, 'b'), "no");
  ASSERT_FALSE(Job(v1::JOB_TYPE_OPEX, nullptr, "", store_));
  Error e = commit();
  std::string sidecar = out_ + "/" + std::string(251, 'b') + ".opex";
  // rfind with position 0 tests for a prefix; the record number that follows is left open.
  EXPECT_EQ(e.text().rfind("cannot write " + sidecar + ": its name is 256 bytes long, but a "
                           "file name can have at most 255; shorten the output name of record ",
                           0),
            0u)
      << e.text();
  EXPECT_TRUE(tree(out_).empty());

  // The names of the commit's own temporary files are not given to anything else.
  store_.Purge(OUT);
  int32_t sneaky = src("s.txt", "s");
  // The same form as a leftover temporary file, but asked for as an output name.
  setField(store_, sneaky, "output_name", std::string(kPartialPrefix) + "abcdefghijkl");
  e = commit();
  EXPECT_NE(e.text().find("kept for the commit's unfinished files"), std::string::npos)
      << e.text();
  EXPECT_TRUE(tree(out_).empty());

  store_.Purge(OUT);
  // Without a sidecar the long name is within the limit, which shows that the refusals above did
  // not spoil the location for a later commit.
  src(std::string(250, 'a'), "ok");
  ASSERT_FALSE(commit());
  EXPECT_EQ(tree(out_), std::set<std::string>{std::string(250, 'a')});
}

TEST_F(CommitTest, OnlyRegularFilesAreReadAndNothingWaits) {
  std::string fifo = dir_.path() + "/src/fifo";
  dir_.Mkdir("src");
  // Opening a FIFO for reading waits until somebody writes to it, so a commit that simply opened
  // its source would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir_.path() + "/src/zero";
  // /dev/zero has no end, and it is reached through a link, so the file behind the link has to be
  // examined.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  std::string good = dir_.path() + "/src/a-good.txt";
  std::ofstream(good) << "fine";
  for (const std::string& bad : {fifo, zero}) {
    MemStore s;
    setField(s, OUTPUT_GRAPH, "output_location", out_);
    add(s, -1, v1::RECORD_TYPE_FILE, good, OUT);  // refused before this is written
    add(s, -1, v1::RECORD_TYPE_FILE, bad, OUT);
    Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", s);
    // The message must start with the copy's own words for the bad source, although the good
    // record comes before it.
    EXPECT_EQ(e.text().rfind("error executing copy from " + bad, 0), 0u) << e.text();
    EXPECT_NE(e.text().find("not a regular file"), std::string::npos) << e.text();
    EXPECT_TRUE(tree(out_).empty());
  }
}

TEST_F(CommitTest, NamesKeepTheirBytes) {
  // Two names that differ only in bytes that are not UTF-8 are two files.
  locate(out_);
  int32_t a = src("one", "first");
  int32_t b = src("two", "second");
  // Neither byte forms valid UTF-8 here. If names were converted with a replacement character,
  // both would become the same name and collide.
  setField(store_, a, "output_name", "caf\xE9.txt");
  setField(store_, b, "output_name", "caf\xFF.txt");
  ASSERT_FALSE(commit());
  EXPECT_EQ(slurp(out_ + "/caf\xE9.txt"), "first");
  EXPECT_EQ(slurp(out_ + "/caf\xFF.txt"), "second");
  EXPECT_EQ(tree(out_).size(), 2u);
}

// Formats that hold UTF-8 text refuse names and values that are not (and XML the control
// characters it cannot hold, and bag-info the labels that would break its lines), naming the
// file, before the first payload file is written.
TEST_F(CommitTest, OutputsRefuseWhatTheyCannotHoldBeforeWriting) {
  // `wants` is what the message must start with, and `also` is a part that may stand further on,
  // behind the record number.
  struct Case {
    v1::JobType job;
    std::string name, title, label;
    std::string wants;
    std::string also = "";
  };
  const std::string bagLabel = "the bag-info label ";
  const Case cases[] = {
      {v1::JOB_TYPE_BAGIT, "bad\xFF.txt", "t", "Contact-Name",
       "cannot write manifest-md5.txt: the payload path data/bad\xFF.txt is not valid UTF-8"},
      {v1::JOB_TYPE_OPEX, "bad\xFF.txt", "t\xFF", "", "cannot write bad\xFF.txt.opex: the OPEX Title of record"},
      {v1::JOB_TYPE_OPEX, "ok.txt", "bell\x07", "",
       "cannot write ok.txt.opex: the OPEX Title of record ",
       "holds the control character U+0007, which XML cannot hold"},
      {v1::JOB_TYPE_BAGIT, "ok.txt", "t", "Payload-Oxum ",
       "cannot write bag-info.txt: " + bagLabel + "\"Payload-Oxum \" begins or ends with a blank"},
      {v1::JOB_TYPE_BAGIT, "ok.txt", "t", "", "cannot write bag-info.txt: " + bagLabel + "\"\" is empty"},
      {v1::JOB_TYPE_BAGIT, "ok.txt", "t", "A\nB", "cannot write bag-info.txt: " + bagLabel + "\"A\nB\" holds a colon"},
      {v1::JOB_TYPE_BAGIT, "ok.txt", "t", "bag-size",
       "cannot write bag-info.txt: " + bagLabel + "\"bag-size\" is computed by the bag itself"},
  };
  for (const Case& c : cases) {
    MemStore s;
    testing::TempDir where;
    setField(s, OUTPUT_GRAPH, "output_location", where.path() + "/out");
    // The label goes on the output graph's root record, since bag-info describes the whole bag.
    if (!c.label.empty() || c.job == v1::JOB_TYPE_BAGIT) {
      s.Mutate(OUTPUT_GRAPH, [&](Record& r) { r.metadata.push_back(Meta("bagit", c.label, "v")); });
    }
    add(s, -1, v1::RECORD_TYPE_FILE, where.Write("first.txt", "x"), OUT);
    int32_t f = add(s, -1, v1::RECORD_TYPE_FILE, where.Write(c.name, "x"), OUT);
    // Relies on the store giving consecutive ids: f - 1 is first.txt, added just before.
    for (int32_t id : {f - 1, f}) {
      s.Mutate(id, [&](Record& r) {
        r.metadata.push_back(Meta(SorrelbyNamespace, "checksum", "",
                                  {Meta(SorrelbyNamespace, "algorithm", "MD5"),
                                   Meta(SorrelbyNamespace, "hash", "abc")}));
        // Only the second file gets the title, so first.txt has no fault of its own and would be
        // written by a late check.
        if (id == f) r.metadata.push_back(Meta("OPEX", "Title", c.title));
      });
    }
    // The job that adds the output files accepts these values; the refusal has to come from the
    // commit.
    ASSERT_FALSE(Job(c.job, nullptr, "", s)) << c.wants;
    Error e = Job(v1::JOB_TYPE_COMMIT, nullptr, "", s);
    EXPECT_EQ(e.text().rfind(c.wants, 0), 0u) << e.text();
    EXPECT_NE(e.text().find(c.also), std::string::npos) << e.text();
    EXPECT_TRUE(tree(where.path() + "/out").empty()) << c.wants;
  }
}

// A bag is exactly its manifest: a folder holding other files takes a bag only on request.
TEST_F(CommitTest, ABagGoesIntoAFolderWithOtherFilesOnlyWithOverwrite) {
  locate(out_);
  int32_t f = src("a.txt", "a");
  checksumMD5(f);
  ASSERT_FALSE(Job(v1::JOB_TYPE_BAGIT, nullptr, "", store_));
  // The stray file lies in "data", not at the top, so the check must also look into the folders of
  // the bag.
  dir_.Write("out/data/stray.txt", "not in the manifest");
  Error e = commit();
  EXPECT_EQ(e.text(), "the output folder " + out_ + " already holds data/stray.txt, which is "
                      "not part of this bag; a bag must hold only its own files: choose an "
                      "empty folder, or commit with overwrite to write the bag among them");
  // The refused commit neither added the bag nor removed the stray file.
  EXPECT_EQ(tree(out_), (std::set<std::string>{"data/", "data/stray.txt"}));
  // The refusal kept the output graph, so the same bag can be committed again without another
  // BagIt job.
  ASSERT_FALSE(Job(v1::JOB_TYPE_COMMIT, nullptr, "overwrite", store_));
  EXPECT_EQ(slurp(out_ + "/data/a.txt"), "a");
}

TEST_F(CommitTest, ProgressCountsFilesAndBytes) {
  locate(out_);
  int32_t a = vdir("A");
  // The last argument is the record's size, from which the total is planned: 3 + 4 + 7 = 14 bytes.
  // It equals the real lengths, so the bytes done reach the same number.
  add(store_, a, v1::RECORD_TYPE_FILE, dir_.Write("src/b.txt", "bee"), OUT, 3);
  add(store_, a, v1::RECORD_TYPE_FILE, dir_.Write("src/c.txt", "sea!"), OUT, 4);
  int32_t v = add(store_, a, v1::RECORD_TYPE_VIRTUAL_FILE, "v.xml", OUT, 7);
  store_.PutContents(v, std::make_shared<StringContents>("<made/>", true));
  JobProgress progress;
  ASSERT_FALSE(Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_, progress));
  JobProgress::Snapshot s = progress.Read();
  // Three files; the folder A is not counted as an item.
  EXPECT_EQ(s.itemsTotal, 3);
  EXPECT_EQ(s.itemsDone, 3);
  EXPECT_EQ(s.bytesTotal, 14);
  EXPECT_EQ(s.bytesDone, 14);
}

TEST_F(CommitTest, ACancelledCommitWritesNothingMoreAndKeepsTheTree) {
  locate(out_);
  src("a.txt", "a");
  JobProgress progress;
  // Cancelled before the job starts, so the commit must notice it without having copied a file.
  progress.Cancel();
  EXPECT_EQ(Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_, progress).text(), "cancelled");
  EXPECT_TRUE(tree(out_).empty());
  EXPECT_FALSE(store_.Empty(OUT));
}

TEST(CommitNames, SingleElementNamesOnly) {
  // Only exactly "." and ".." are special: a leading dot, three dots, blanks and characters of
  // several bytes are allowed.
  for (const char* ok : {"a", "a b.txt", ".hidden", "...", "é"}) {
    EXPECT_FALSE(CheckOutputName(ok, 3)) << ok;
  }
  EXPECT_EQ(CheckOutputName("..", 7).text(),
            "invalid output name \"..\" of record 7: a name must be a single file or folder name");
}

}  // namespace
}  // namespace sorrelby::jobs
