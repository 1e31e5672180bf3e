// Unarchive over a MemStore, with archives made by python3's zipfile and tarfile.
#include "unarchive/unarchive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/config.h"
#include "testing/disk_image_fixtures.h"
#include "jobs/job.h"
#include "store/archive_fs_sessions.h"
#include "store/read_closers.h"
#include "testing/server_process.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;

// outer.zip: docs/a.txt, b.txt and inner.zip (holding x/y.txt); t.tar.gz: c.txt;
// and some files that are not archives.
const char* kMakeArchives = R"(python3 - "$1" <<'PY'
import gzip, hashlib, io, os, random, sys, tarfile, zipfile, zlib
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

# A manifest that names files elsewhere, glued in front of a zip.
real = io.BytesIO()
with zipfile.ZipFile(real, "w") as z:
    z.writestr("real.txt", "real member")
open(os.path.join(d, "mtree-zip.zip"), "wb").write(
    b"#mtree\n./fake type=file contents=/etc/hostname\n" + real.getvalue())

# Files that start with a zero block: no archives, whatever follows.
random.seed(5)
def tar_of(names, noise=0):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w") as t:
        for n in names:
            data = ("data of " + n).encode() + random.randbytes(noise)
            info = tarfile.TarInfo(n); info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return b.getvalue()
open(os.path.join(d, "disk.img"), "wb").write(b"\0" * 512 + b"boot code" * 100)
open(os.path.join(d, "sparse.bin"), "wb").write(b"\0" * 10240)
open(os.path.join(d, "zeros-then-tar.tar"), "wb").write(b"\0" * 512 + tar_of(["x.txt"]))
open(os.path.join(d, "zeros.tar.gz"), "wb").write(gzip.compress(b"\0" * 10240))

# Damage: in the first compressed bytes, and cuts at 30 kB, half and nine tenths of 180
# entries of incompressible data. cut-counts.txt has the entries whose data and padding lie
# before each cut, counted from what zlib can decompress.
names = ["f%03d.txt" % i for i in range(180)]
gz = bytearray(gzip.compress(tar_of(names, 3000)))
early = bytearray(gz)
for i in range(20, 60):
    early[i] ^= 0x55
open(os.path.join(d, "early.tar.gz"), "wb").write(bytes(early))
def whole_entries(cut):
    data = zlib.decompressobj(16 + 15).decompress(cut)
    k = off = 0
    while off + 512 <= len(data) and data[off:off + 512] != bytes(512):
        size = int(data[off + 124:off + 136].strip(b"\0 ") or b"0", 8)
        end = off + 512 + (size + 511) // 512 * 512
        if end > len(data):
            break
        k, off = k + 1, end
    return k
with open(os.path.join(d, "cut-counts.txt"), "w") as f:
    for name, at in [("cut-30k.tar.gz", 30000), ("cut-half.tar.gz", len(gz) // 2),
                     ("cut-most.tar.gz", len(gz) * 9 // 10)]:
        open(os.path.join(d, name), "wb").write(bytes(gz[:at]))
        f.write("%s %d\n" % (name, whole_entries(bytes(gz[:at]))))

# Many entries in an order unlike the walk's, with their MD5s.
many = ["d%d/f%03d.txt" % (i % 5, i) for i in range(200)]
random.shuffle(many)
with tarfile.open(os.path.join(d, "many.tar.gz"), "w:gz") as t:
    for n in many:
        data = ("many " + n).encode() * 50
        info = tarfile.TarInfo(n); info.size = len(data)
        t.addfile(info, io.BytesIO(data))
with open(os.path.join(d, "many.md5"), "w") as f:
    for n in many:
        f.write("%s %s\n" % (n, hashlib.md5(("many " + n).encode() * 50).hexdigest()))
PY)";

// Tests share one set of archives, made once for the suite, while each test gets its own store,
// cache folder and scratch folder. Records point straight at the shared files, so a test that
// needs to create something puts it in `dir_` and leaves the shared folder as it was made.
class UnarchiveTest : public ::testing::Test {
 protected:
  // Only records whether the script worked. SetUp() turns a failure into a failed assertion for
  // each test, so no test runs against a half-made folder.
  static void SetUpTestSuite() {
    files_ = new testing::TempDir();
    std::string script = files_->Write("make.sh", kMakeArchives);
    // The new folder is the script's "$1", which Python sees as sys.argv[1]. The Python command is
    // the last thing the script runs, so its exit status is the one tested here.
    made_ = std::system(("bash " + script + " " + files_->Mkdir("in")).c_str()) == 0;
  }
  static void TearDownTestSuite() { delete files_; }
  void SetUp() override {
    ASSERT_TRUE(made_);
    // A fresh cache folder per test lets a test demand that it is empty afterwards, without seeing
    // copies left by another test.
    config::SetCacheDir(dir_.Mkdir("cache"));
  }
  int32_t file(const std::string& name, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_FILE, in() + "/" + name);
  }
  static std::string in() { return files_->path() + "/in"; }
  // child path (relative to the archive record's path) -> id, for the records below `id`.
  std::map<std::string, int32_t> below(int32_t id) {
    // Keys are cut from the full record path: with the archive at ".../in/outer.zip", the record
    // ".../in/outer.zip/docs/a.txt" becomes "docs/a.txt". The walk covers every depth, so entries
    // of an opened nested archive show up too, as "inner.zip/x/y.txt".
    std::map<std::string, int32_t> out;
    std::string prefix = store_.Get(id).path + "/";
    store_.WalkRead(id, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t rid, int depth) {
      // Depth 0 is the archive record itself, whose path is shorter than the prefix.
      if (depth > 0) out[r.path.substr(prefix.size())] = rid;
      return Error();
    });
    return out;
  }
  // Errors come back as text, so that a failed read shows its reason in the comparison that
  // follows instead of ending the test inside a helper.
  std::string read(int32_t id) {
    auto rc = GetReadCloser(store_, id);
    if (!rc) return "error: " + rc.err.text();
    auto s = ReadAll(*rc.value);
    rc.value->Close();
    return s ? s.value : "error: " + s.err.text();
  }
  // A scope with a graph but no ids stands for the whole input graph, so folders and entries added
  // by an earlier job are covered as well.
  v1::Scope all() {
    v1::Scope s;
    s.set_graph(v1::GRAPH_TYPE_INPUT);
    return s;
  }

  // Static because the suite's set-up and tear-down are static; created in the one and deleted in
  // the other.
  static testing::TempDir* files_;
  static bool made_;
  testing::TempDir dir_;
  MemStore store_;
};
testing::TempDir* UnarchiveTest::files_ = nullptr;
bool UnarchiveTest::made_ = false;

TEST_F(UnarchiveTest, OpensArchivesAndPassesOverTheRest) {
  // The folder record is in the scope itself. Its kind is not one the job opens, so it must come
  // out unchanged.
  int32_t folder = add(store_, -1, v1::RECORD_TYPE_DIRECTORY, in());
  int32_t zip = file("outer.zip", folder);
  int32_t tgz = file("t.tar.gz", folder);
  int32_t plain = file("plain.txt", folder);
  int32_t empty = file("empty.bin", folder);
  // The manifest names a file outside the folder as the contents of an entry. No records below it
  // and an unchanged kind show that it was not taken for an archive.
  int32_t mtree = file("list.mtree", folder);
  v1::Scope scope = all();
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));

  EXPECT_EQ(store_.Get(zip).typ, v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(store_.Get(tgz).typ, v1::RECORD_TYPE_ARCHIVE);
  for (int32_t id : {plain, empty, mtree}) {
    EXPECT_EQ(store_.Get(id).typ, v1::RECORD_TYPE_FILE) << store_.Get(id).path;
    EXPECT_TRUE(below(id).empty());
  }
  EXPECT_EQ(store_.Get(folder).typ, v1::RECORD_TYPE_DIRECTORY);

  auto entries = below(zip);
  // The zip stores three names, but "docs/a.txt" implies a folder that has no entry of its own. A
  // record is made for it, which gives docs, docs/a.txt, b.txt and inner.zip.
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
  // The three are docs/a.txt, b.txt and c.txt. The records the test added by hand, such as
  // plain.txt, are not counted, and neither is outer.zip, so the single zip is inner.zip.
  EXPECT_EQ(counters.data().at("extension").at("txt"), 3);
  EXPECT_EQ(counters.data().at("extension").at("zip"), 1);

  // The nested archive is an entry until a second run opens it from its extracted copy.
  int32_t inner = entries["inner.zip"];
  EXPECT_EQ(store_.Get(inner).typ, v1::RECORD_TYPE_ARCHIVE_FILE);
  // outer.zip and t.tar.gz now have the kind ARCHIVE, which the job passes over. That is what
  // keeps this second run from listing them again.
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));
  EXPECT_EQ(store_.Get(inner).typ, v1::RECORD_TYPE_ARCHIVE_ARCHIVE);
  // Counted at all depths: the four from before plus inner.zip/x and inner.zip/x/y.txt.
  EXPECT_EQ(below(zip).size(), 6u);  // outer entries added once, inner two below inner.zip
  auto deep = below(inner);
  ASSERT_TRUE(deep.count("x/y.txt"));
  EXPECT_EQ(read(deep["x/y.txt"]), "deep");
  // Only y.txt is new. A higher number would mean that the reports of the first run had been
  // merged again.
  EXPECT_EQ(store_.Counters().data().at("extension").at("txt"), 4);

  // A checksum job reads archive entries too.
  ASSERT_FALSE(Job(v1::JOB_TYPE_MD5, &scope, "", store_));
  EXPECT_EQ(countTop(store_.Get(deep["x/y.txt"]), "checksum"), 1);
}

// broken.zip has a zip signature followed by zeros: enough to be recognised, not enough to be
// read. It is therefore an error and not a file to pass over.
TEST_F(UnarchiveTest, ABrokenArchiveEndsTheJob) {
  int32_t ok = file("t.tar.gz");
  int32_t broken = file("broken.zip");
  int32_t after = file("outer.zip");
  v1::Scope scope;
  // The order of the ids matters: one archive before the broken one and one after it show what is
  // kept and what is never reached.
  for (int32_t id : {ok, broken, after}) scope.add_ids(id);
  Error e = Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_);
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("broken.zip: "), std::string::npos) << e.text();
  // Nothing is rolled back when a later record fails.
  EXPECT_EQ(store_.Get(ok).typ, v1::RECORD_TYPE_ARCHIVE);
  // No entry was listed, so the kind is not switched and a later run would try the file again.
  EXPECT_EQ(store_.Get(broken).typ, v1::RECORD_TYPE_FILE);
  // The job returned before it came to this record.
  EXPECT_EQ(store_.Get(after).typ, v1::RECORD_TYPE_FILE);
}

// A named pipe in the folder is no archive: passed over without being opened (which would
// fail or wait), and the archives after it are opened.
TEST_F(UnarchiveTest, ANamedPipeIsPassedOver) {
  // Made in the test's own folder, not among the shared archives.
  const std::string pipe = dir_.path() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Nothing ever writes to the pipe, so a plain blocking open for reading would hang the test
  // instead of failing it.
  int32_t fifo = add(store_, -1, v1::RECORD_TYPE_FILE, pipe);
  int32_t tgz = file("t.tar.gz");
  v1::Scope scope;
  for (int32_t id : {fifo, tgz}) scope.add_ids(id);
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));
  EXPECT_EQ(store_.Get(fifo).typ, v1::RECORD_TYPE_FILE);
  // Shows that the job went on to the next record after the pipe.
  EXPECT_EQ(store_.Get(tgz).typ, v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(read(below(tgz)["c.txt"]), "charlie");
}

TEST_F(UnarchiveTest, AMissingFileEndsTheJob) {
  int32_t gone = add(store_, -1, v1::RECORD_TYPE_FILE, in() + "/gone.zip");
  v1::Scope scope;
  scope.add_ids(gone);
  // The stat() that looks for pipes and devices fails on a missing path, so the open error is kept
  // and ends the job. The whole text is compared because it is what the user gets to see.
  EXPECT_EQ(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_).text(),
            "open " + in() + "/gone.zip: no such file or directory");
}

// Detection and reading use one list of formats, and files starting with a zero block are no
// archives.
TEST_F(UnarchiveTest, OneListOfFormatsDecides) {
  // One row per file: the entries expected below it with their contents, or none when the file
  // must stay a plain FILE.
  struct Case {
    const char* file;
    std::map<std::string, std::string> entries;  // empty: not an archive
  } cases[] = {
      {"mtree-zip.zip", {{"real.txt", "real member"}}},
      {"disk.img", {}},
      {"sparse.bin", {}},
      {"zeros-then-tar.tar", {}},
      {"zeros.tar.gz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The rows share one store, but each scope names only the new record, so a row cannot be
    // affected by the ones before it.
    int32_t id = file(c.file);
    v1::Scope scope;
    scope.add_ids(id);
    // Success is expected for the rows without entries too: a file that is no archive does not
    // fail the job.
    ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));
    EXPECT_EQ(store_.Get(id).typ,
              c.entries.empty() ? v1::RECORD_TYPE_FILE : v1::RECORD_TYPE_ARCHIVE);
    auto got = below(id);
    // The size together with the look-ups below makes this an exact match. For mtree-zip.zip it
    // rules out an entry "fake" from the manifest in front of the zip.
    EXPECT_EQ(got.size(), c.entries.size());
    for (const auto& [name, content] : c.entries) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_EQ(read(got[name]), content);
    }
  }
}

TEST_F(UnarchiveTest, DamageKeepsWhatCanBeReadAndSaysWhereReadingStopped) {
  // The damage begins at byte 20 of the compressed data, so reading fails before a first entry can
  // be listed.
  int32_t early = file("early.tar.gz");
  v1::Scope scope;
  scope.add_ids(early);
  Error e = Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_);
  // rfind(text, 0) == 0 tests for a prefix. The message starts with the bare file name because the
  // archive is walked under the last element of the record's path.
  EXPECT_EQ(e.text().rfind("early.tar.gz: damaged or truncated compressed data: ", 0), 0u)
      << e.text();
  // With nothing listed the kind is not switched, unlike for the cut archives below.
  EXPECT_EQ(store_.Get(early).typ, v1::RECORD_TYPE_FILE);

  // A cut archive keeps every entry that is whole and leaves out the one the cut falls in.
  std::ifstream counts(in() + "/cut-counts.txt");
  std::string name;
  size_t whole = 0;
  int cuts = 0;
  // Each line holds a file name and the number of whole entries before the cut, worked out by the
  // script without the code under test.
  while (counts >> name >> whole) {
    SCOPED_TRACE(name);
    ++cuts;
    int32_t cut = file(name);
    // Without this the scope would still hold the record before it. early.tar.gz, for one, would
    // fail again and end the job before the cut archive was reached.
    scope.clear_ids();
    scope.add_ids(cut);
    e = Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_);
    // Ends in the "f" that begins every entry name, so the prefix test also checks that an entry
    // is named.
    const std::string stopped = name + ": reading stopped in the data of entry f";
    ASSERT_EQ(e.text().rfind(stopped, 0), 0u) << e.text();
    EXPECT_NE(e.text().find(", which is left out (at byte "), std::string::npos) << e.text();
    // Starts one character back, on that "f", and takes eight: "f", three digits and ".txt".
    std::string last = e.text().substr(stopped.size() - 1, 8);  // "fNNN.txt"
    auto entries = below(cut);
    // Too few would mean that whole entries were lost, too many that the partial one was added.
    EXPECT_EQ(entries.size(), whole);
    EXPECT_FALSE(entries.count(last)) << last;
    for (const auto& [entry, id] : entries) {
      std::string got = read(id);
      // "data of f012.txt" is 16 characters, so each entry must have 3016 bytes. An entry cut
      // short would differ here.
      EXPECT_EQ(got.size(), 3000 + std::string("data of " + entry).size()) << entry;
      // The remaining 3000 bytes are random, so only the readable start is compared.
      EXPECT_EQ(got.rfind("data of " + entry, 0), 0u) << entry;
    }
    // Run again: the entries read are not added twice.
    EXPECT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));
    // The kind was switched although the first run failed, so this run passes the record over and
    // reports success.
    EXPECT_EQ(below(cut).size(), entries.size());
  }
  // Guards against a missing or empty list, with which the loop would check nothing and the test
  // would still pass.
  EXPECT_EQ(cuts, 3);
}

TEST_F(UnarchiveTest, ReportsRecordsAndBytes) {
  int32_t folder = add(store_, -1, v1::RECORD_TYPE_DIRECTORY, in());
  int64_t bytes = 0;
  for (const char* f : {"outer.zip", "t.tar.gz", "plain.txt", "many.tar.gz"}) {
    int32_t id = file(f, folder);
    int64_t size = static_cast<int64_t>(std::filesystem::file_size(in() + "/" + f));
    // The job adds up the size held in the record, not the size on disk, so the real size has to
    // be set for the totals to mean anything.
    store_.Mutate(id, [&](Record& r) { r.size = size; });
    bytes += size;
  }
  v1::Scope scope = all();
  JobProgress progress;
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_, progress));
  JobProgress::Snapshot p = progress.Read();
  EXPECT_EQ(p.itemsDone, p.itemsTotal);
  // The folder and the four files. The folder counts as an item but adds no bytes, and the entries
  // added while the job runs do not raise the total.
  EXPECT_EQ(p.itemsTotal, 5);
  EXPECT_EQ(p.bytesTotal, bytes);
  // plain.txt counts in full although it was only looked at, and so does any part of an archive
  // that the reader did not need: the job adds what is left of each record's size after it.
  EXPECT_EQ(p.bytesDone, bytes);
}

// Checksums, fixity re-checks and commits read archive entries straight from the archive, in
// one pass over it, and leave nothing in the cache folder.
TEST_F(UnarchiveTest, ChecksumsAndCommitsStreamEntries) {
  int32_t many = file("many.tar.gz");
  v1::Scope scope = all();
  ASSERT_FALSE(Job(v1::JOB_TYPE_UNARCHIVE, &scope, "", store_));
  auto entries = below(many);
  std::map<std::string, std::string> md5;
  {
    std::ifstream list(in() + "/many.md5");
    std::string name, hex;
    while (list >> name >> hex) md5[name] = hex;
  }
  // The loops below run over this map, so a short or missing list would weaken them unnoticed.
  ASSERT_EQ(md5.size(), 200u);

  // The counter keeps running over the whole process, so only the difference across a job says
  // anything.
  int64_t passes = PassesOpened();
  ASSERT_FALSE(Job(v1::JOB_TYPE_MD5, &scope, "", store_));
  // Opening the archive afresh for each of the 200 entries would give about 200 passes. The
  // entries are stored in shuffled order, so the reader has to cope with an order that differs
  // from the walk's.
  EXPECT_LE(PassesOpened() - passes, 2);
  for (const auto& [name, hex] : md5) {
    ASSERT_TRUE(entries.count(name)) << name;
    Record rec = store_.Get(entries[name]);
    const Meta* sum = top(rec, "checksum");
    ASSERT_NE(sum, nullptr) << name;
    ASSERT_EQ(sum->children.size(), 3u) << name;
    // Of the three values below a checksum, the second is the digest itself.
    EXPECT_EQ(sum->children[1].value, hex) << name;
  }
  // Nothing was extracted to disk on the way.
  EXPECT_TRUE(std::filesystem::is_empty(config::CacheDir()));

  // The fixity re-check reads every entry afresh from its archive, in one pass too.
  passes = PassesOpened();
  ASSERT_FALSE(Job(v1::JOB_TYPE_FIXITY, &scope, "", store_));
  EXPECT_LE(PassesOpened() - passes, 2);
  for (const auto& [name, hex] : md5) {
    Record rec = store_.Get(entries[name]);
    const Meta* fixity = top(rec, "fixity");
    ASSERT_NE(fixity, nullptr) << name;
    EXPECT_EQ(fixity->value, "ok") << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(config::CacheDir()));

  // All records below the archive, folders included, but not the archive. Committed files
  // therefore land in "out/d3/f013.txt", with no folder for many.tar.gz.
  std::vector<int32_t> ids;
  store_.WalkRead(many, v1::GRAPH_TYPE_INPUT, [&](const Record&, int32_t id, int depth) {
    if (depth > 0) ids.push_back(id);
    return Error();
  });
  store_.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, ids);
  std::string out = dir_.path() + "/out";
  setField(store_, OUTPUT_GRAPH, "output_location", out);
  passes = PassesOpened();
  ASSERT_FALSE(Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_));
  EXPECT_LE(PassesOpened() - passes, 2);
  for (const auto& [name, hex] : md5) {
    std::ifstream f(out + "/" + name, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    std::string want;
    // Builds the same text as the script, "many " and the name, fifty times over. A file that was
    // not written reads as empty and fails the comparison.
    for (int i = 0; i < 50; ++i) want += "many " + name;
    EXPECT_EQ(body, want) << name;
    struct stat st {};
    ASSERT_EQ(::stat((out + "/" + name).c_str(), &st), 0);
    // The script sets no time for these entries, so tarfile stores 0. A file that kept the time of
    // the commit would fail.
    EXPECT_EQ(st.st_mtime, 0) << name;  // the entries' own time, 1970-01-01
  }
  EXPECT_TRUE(std::filesystem::is_empty(config::CacheDir()));
}

TEST_F(UnarchiveTest, OpensDiskImagesAndSaysWhichItCannotRead) {
  namespace fixtures = diskimage::testing;
  // The images are made with system tools that a machine may lack; the test is then skipped, not
  // failed.
  if (std::string missing = fixtures::MissingTools({"mkfs.vfat", "mcopy", "mkfs.ext4"});
      !missing.empty()) {
    GTEST_SKIP() << "missing " << missing;
  }
  const std::string d = dir_.Mkdir("images");
  // Makes a whole FAT image, an ext4 image cut to its first 400000 bytes, and bad.E01, which has a
  // recognisable start but only zeros after it. The steps are joined with &&, so one that fails
  // stops the rest and the assertion reports it.
  ASSERT_TRUE(fixtures::RunIn(
      d, fixtures::FatScript("floppy.img", 1440, "", "FLOPPY") + " && " +
             fixtures::Ext4Script("e.img", "2M", "EXT") +
             " && head -c 400000 e.img > cut.img && printf 'EVF\\t\\r\\n\\377\\0' > bad.E01"
             " && head -c 4096 /dev/zero >> bad.E01"));
  auto image = [&](const std::string& name) {
    return add(store_, -1, v1::RECORD_TYPE_FILE, d + "/" + name);
  };
  int32_t floppy = image("floppy.img"), bad = image("bad.E01");
  JobProgress progress;
  // Success although bad.E01 cannot be read: an image that fails before anything is listed becomes
  // a note in the summary and does not end the job.
  ASSERT_FALSE(Unarchive(store_, {floppy, bad}, progress));
  EXPECT_EQ(store_.Get(floppy).typ, v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(read(below(floppy).at("docs/b.txt")), "world\n");
  EXPECT_EQ(store_.Get(bad).typ, v1::RECORD_TYPE_FILE);
  // Committed straight from the image, with the file system's modification time.
  std::vector<int32_t> files;
  // The map is sorted by path, so a folder comes before the files in it.
  for (const auto& [name, id] : below(floppy)) files.push_back(id);
  store_.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, files);
  const std::string out = dir_.path() + "/out";
  setField(store_, OUTPUT_GRAPH, "output_location", out);
  ASSERT_FALSE(Job(v1::JOB_TYPE_COMMIT, nullptr, "", store_));
  struct stat st {};
  ASSERT_EQ(::stat((out + "/docs/b.txt").c_str(), &st), 0);
  std::tm noon{};
  // tm_year counts from 1900 and tm_mon from 0, so 5 is June. The -1 leaves it to mktime() to find
  // out whether summer time applies, as the expected time is local.
  noon.tm_year = 121, noon.tm_mon = 5, noon.tm_mday = 1, noon.tm_hour = 12, noon.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, std::mktime(&noon));
  const std::string summary = progress.Read().summary;
  // A single unread image takes the singular form, followed by the first image's own reason.
  EXPECT_EQ(summary.rfind("1 disk image not read, first: bad.E01: ", 0), 0u) << summary;
  // Damage: the files listed before it stay and the job fails naming the byte.
  int32_t cut = image("cut.img");
  Error e = Unarchive(store_, {cut});
  EXPECT_NE(e.text().find("stopped at byte"), std::string::npos) << e.text();
  EXPECT_EQ(store_.Get(cut).typ, v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(below(cut).count("a.txt"), 1u);
}

}  // namespace
}  // namespace sorrelby::jobs
