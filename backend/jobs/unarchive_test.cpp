// Unarchive over a MemStore, with archives made by python3's zipfile and tarfile.
#include "jobs/unarchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "config/config.h"
#include "jobs/job.h"
#include "jobs/test_support.h"
#include "server/testing/server_process.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;

// outer.zip: docs/a.txt, b.txt and inner.zip (holding x/y.txt); t.tar.gz: c.txt;
// and some files that are not archives.
const char* kMakeArchives = R"(python3 - "$1" <<'PY'
import io, sys, tarfile, zipfile, os
d = sys.argv[1]
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w") as z:
    z.writestr("x/y.txt", "deep")
with zipfile.ZipFile(os.path.join(d, "outer.zip"), "w") as z:
    z.writestr("docs/a.txt", "alpha")
    z.writestr("b.txt", "bravo")
    z.writestr("inner.zip", inner.getvalue())
with tarfile.open(os.path.join(d, "t.tar.gz"), "w:gz") as t:
    data = b"charlie"
    info = tarfile.TarInfo("c.txt"); info.size = len(data); info.mtime = 1700000000
    t.addfile(info, io.BytesIO(data))
open(os.path.join(d, "plain.txt"), "w").write("just text\n")
open(os.path.join(d, "empty.bin"), "w").close()
open(os.path.join(d, "list.mtree"), "w").write("#mtree\n./secret type=file contents=/etc/hostname\n")
open(os.path.join(d, "broken.zip"), "wb").write(b"PK\x03\x04" + b"\x00" * 40)
PY)";

// The archives are made once for the whole suite, as that takes a Python run, and the tests only
// read them. The store and the cache folder belong to the fixture object, so each test starts with
// its own.
class UnarchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new testing::TempDir();
    std::string script = files_->Write("make.sh", kMakeArchives);
    // A failing script is only noted here; SetUp turns it into a failure of each test, so none
    // runs on missing archives.
    made_ = std::system(("bash " + script + " " + files_->Mkdir("in")).c_str()) == 0;
  }
  static void TearDownTestSuite() { delete files_; }
  void SetUp() override {
    ASSERT_TRUE(made_);
    config::SetCacheDir(dir_.Mkdir("cache"));
  }
  int32_t file(const std::string& name, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_FILE, in() + "/" + name);
  }
  static std::string in() { return files_->path() + "/in"; }
  // child path (relative to the archive record's path) -> id, for the records below `id`.
  std::map<std::string, int32_t> below(int32_t id) {
    std::map<std::string, int32_t> out;
    std::string prefix = store_.Get(id).path + "/";
    store_.WalkRead(id, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t rid, int depth) {
      // Depth 0 is the record itself. Its path is one character shorter than the prefix, which
      // ends in a slash, so substr would throw for it.
      if (depth > 0) out[r.path.substr(prefix.size())] = rid;
      return Error();
    });
    return out;
  }
  // Errors come back as text, so a failed comparison shows what went wrong.
  std::string read(int32_t id) {
    auto rc = GetReadCloser(store_, id);
    if (!rc) return "error: " + rc.err.text();
    auto s = ReadAll(*rc.value);
    rc.value->Close();
    return s ? s.value : "error: " + s.err.text();
  }
  // No ids are set, so the scope names the input graph as a whole.
  v1::Scope all() {
    v1::Scope s;
    s.set_graph(v1::GRAPH_TYPE_INPUT);
    return s;
  }

  static testing::TempDir* files_;
  static bool made_;
  testing::TempDir dir_;
  MemStore store_;
};
testing::TempDir* UnarchiveTest::files_ = nullptr;
bool UnarchiveTest::made_ = false;

TEST_F(UnarchiveTest, OpensArchivesAndPassesOverTheRest) {
  int32_t folder = add(store_, -1, v1::RECORD_TYPE_DIRECTORY, in());
  int32_t zip = file("outer.zip", folder);
  int32_t tgz = file("t.tar.gz", folder);
  int32_t plain = file("plain.txt", folder);
  int32_t empty = file("empty.bin", folder);
  int32_t mtree = file("list.mtree", folder);
  v1::Scope scope = all();
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));

  EXPECT_EQ(store_.Get(zip).typ, v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(store_.Get(tgz).typ, v1::RECORD_TYPE_ARCHIVE);
  // These three must stay plain files without entries. The mtree list is a format libarchive
  // knows, but it only names a file outside itself, and unpackArchive leaves that format out.
  for (int32_t id : {plain, empty, mtree}) {
    EXPECT_EQ(store_.Get(id).typ, v1::RECORD_TYPE_FILE) << store_.Get(id).path;
    EXPECT_TRUE(below(id).empty());
  }
  EXPECT_EQ(store_.Get(folder).typ, v1::RECORD_TYPE_DIRECTORY);

  auto entries = below(zip);
  // The script writes three entries into outer.zip. The fourth, docs, has no entry of its own
  // there and is made from the path docs/a.txt.
  ASSERT_EQ(entries.size(), 4u);
  ASSERT_TRUE(entries.count("docs") && entries.count("docs/a.txt") && entries.count("b.txt") &&
              entries.count("inner.zip"));
  EXPECT_EQ(store_.Get(entries["docs"]).typ, v1::RECORD_TYPE_ARCHIVE_DIRECTORY);
  EXPECT_EQ(store_.Parent(v1::GRAPH_TYPE_INPUT, entries["docs/a.txt"]), entries["docs"]);
  EXPECT_EQ(store_.Parent(v1::GRAPH_TYPE_INPUT, entries["b.txt"]), zip);
  EXPECT_EQ(store_.Get(entries["b.txt"]).typ, v1::RECORD_TYPE_ARCHIVE_FILE);
  EXPECT_EQ(read(entries["docs/a.txt"]), "alpha");
  EXPECT_EQ(read(below(tgz)["c.txt"]), "charlie");

  // The files of the archives are counted in the reports.
  auto counters = store_.Counters();
  // The three are docs/a.txt, b.txt and c.txt. The count leaves out plain.txt, which the test
  // added itself and no archive brought in; in the same way the one zip is inner.zip, not
  // outer.zip.
  EXPECT_EQ(counters.data().at("extension").at("txt"), 3);
  EXPECT_EQ(counters.data().at("extension").at("zip"), 1);

  // The nested archive is an entry until a second run opens it from its extracted copy.
  int32_t inner = entries["inner.zip"];
  EXPECT_EQ(store_.Get(inner).typ, v1::RECORD_TYPE_ARCHIVE_FILE);
  // The first run made outer.zip and t.tar.gz ARCHIVE records, which are passed over now, so only
  // inner.zip is opened.
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));
  EXPECT_EQ(store_.Get(inner).typ, v1::RECORD_TYPE_ARCHIVE_ARCHIVE);
  EXPECT_EQ(below(zip).size(), 6u);  // outer entries added once, inner two below inner.zip
  auto deep = below(inner);
  ASSERT_TRUE(deep.count("x/y.txt"));
  EXPECT_EQ(read(deep["x/y.txt"]), "deep");
  // The three from before and y.txt from the nested archive.
  EXPECT_EQ(store_.Counters().data().at("extension").at("txt"), 4);

  // A checksum job reads archive entries too.
  ASSERT_FALSE(Job(v1::JOB_TYPE_MD5, &scope, "", store_));
  EXPECT_EQ(countTop(store_.Get(deep["x/y.txt"]), "checksum"), 1);
}

// The file begins like a zip and goes on with zeros, so it is recognised and then fails, unlike a
// file that is no archive.
TEST_F(UnarchiveTest, ABrokenArchiveEndsTheJob) {
  int32_t ok = file("t.tar.gz");
  int32_t broken = file("broken.zip");
  int32_t after = file("outer.zip");
  v1::Scope scope;
  // The order of the ids matters: the checks expect the one before the broken file to be done and
  // the one after it untouched.
  for (int32_t id : {ok, broken, after}) scope.add_ids(id);
  Error e = Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_);
  ASSERT_TRUE(e);
  // unpackArchive puts the path and a colon before libarchive's message, whose own wording is left
  // open here.
  EXPECT_NE(e.text().find("broken.zip: "), std::string::npos) << e.text();
  EXPECT_EQ(store_.Get(ok).typ, v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(store_.Get(broken).typ, v1::RECORD_TYPE_FILE);
  EXPECT_EQ(store_.Get(after).typ, v1::RECORD_TYPE_FILE);
}

// The record exists but its file does not, so the error comes from opening the stream, before any
// archive is looked for, and must reach the caller unchanged.
TEST_F(UnarchiveTest, AMissingFileEndsTheJob) {
  int32_t gone = add(store_, -1, v1::RECORD_TYPE_FILE, in() + "/gone.zip");
  v1::Scope scope;
  scope.add_ids(gone);
  EXPECT_EQ(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_).text(),
            "open " + in() + "/gone.zip: no such file or directory");
}

}  // namespace
}  // namespace sorrelby::jobs
