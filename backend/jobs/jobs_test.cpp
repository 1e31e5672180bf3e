// The dispatcher and the per-record jobs over a MemStore.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "actions/run_action.h"
#include "actions/siblings.h"
#include "jobs/job.h"
#include "metadata/field_path.h"
#include "testing/server_process.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;

// Runs jobs through Job and RunAction against a MemStore and real files in a temporary directory,
// then reads records and counters back. The fixture writes a file first and adds its record
// second, so paths point at contents the jobs can hash. FailsAt and SlowEvery are probe actions
// that expose the order and the stopping rule of RunAction without hashing anything. Many tests
// run the same job twice, because a rerun must neither add a second tree nor count a record again.
const char* kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char* kSha256Empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Keeps the order of ids, which the tests on write order and on the first failure depend on.
v1::Scope idsScope(const std::vector<int32_t>& ids) {
  v1::Scope s;
  for (int32_t id : ids) s.add_ids(id);
  return s;
}

// Finds the checksum tree whose first child equals label and returns its second child, the hash.
// The size test guards the indexing. An empty result means that no such tree exists, so comparing
// with "" checks that a job left the record alone.
std::string checksumOf(const Record& r, const std::string& label) {
  for (const Meta& m : r.metadata) {
    if (m.Name() != "checksum" || m.children.size() != 3) continue;
    if (m.children[0].value == label) return m.children[1].value;
  }
  return "";
}

class JobsTest : public ::testing::Test {
 protected:
  int32_t file(const std::string& rel, const std::string& content, int32_t parent = -1) {
    std::string path = dir_.Write(rel, content);
    return add(store_, parent, v1::RECORD_TYPE_FILE, path, v1::GRAPH_TYPE_INPUT,
               static_cast<int64_t>(content.size()));
  }
  int32_t folder(const std::string& rel, int32_t parent = -1) {
    return add(store_, parent, v1::RECORD_TYPE_DIRECTORY, dir_.Mkdir(rel));
  }
  // Gives an empty map when nothing has been counted yet, so callers can look up keys without
  // testing for the counter first.
  Reports::Values duplicates() {
    auto c = store_.Counters();
    auto it = c.data().find("duplicates");
    return it == c.data().end() ? Reports::Values{} : it->second;
  }

  testing::TempDir dir_;
  MemStore store_;
};

// The schema entry is keyed by namespace and name, not by algorithm, so SHA256 and MD5 share one
// "checksum" entry and repeated runs add nothing. It is added even though the scope holds no
// records.
TEST_F(JobsTest, EmptyWorkspaceChecksumAddsTheSchemaOnce) {
  ASSERT_FALSE(Job(v1::JOB_TYPE_SHA256, nullptr, "", store_));
  ASSERT_FALSE(Job(v1::JOB_TYPE_SHA256, nullptr, "", store_));
  ASSERT_FALSE(Job(v1::JOB_TYPE_MD5, nullptr, "", store_));
  Record schema = store_.Get(SCHEMA);
  EXPECT_EQ(countTop(schema, "checksum"), 1);
  const Meta* c = top(schema, "checksum");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Namespace(), "sorrelby");
  EXPECT_EQ(c->value, "");
  ASSERT_EQ(c->children.size(), 3u);
  EXPECT_EQ(c->children[0].Name(), "algorithm");
  EXPECT_EQ(c->children[1].Name(), "hash");
  EXPECT_EQ(c->children[2].Name(), "calculated_at");
  // Schema entries carry the shape of the tree only; values belong to the records.
  for (const Meta& m : c->children) EXPECT_EQ(m.value, "");
  EXPECT_TRUE(store_.Counters().empty());

  ASSERT_FALSE(Job(v1::JOB_TYPE_UUID7, nullptr, "", store_));
  ASSERT_FALSE(Job(v1::JOB_TYPE_UUID7, nullptr, "", store_));
  schema = store_.Get(SCHEMA);
  EXPECT_EQ(countTop(schema, "uuidv7"), 1);
  EXPECT_EQ(top(schema, "uuidv7")->Namespace(), "sorrelby");
}

TEST_F(JobsTest, TypesOutsideTheTableAreInvalidActions) {
  EXPECT_EQ(Job(v1::JOB_TYPE_ADD_CONTENT, nullptr, "", store_).text(),
            "invalid action JOB_TYPE_ADD_CONTENT");
  EXPECT_EQ(Job(v1::JOB_TYPE_UNSPECIFIED, nullptr, "", store_).text(),
            "invalid action JOB_TYPE_UNSPECIFIED");
  // A number without an enum name is reported as the number itself.
  EXPECT_EQ(Job(static_cast<v1::JobType>(77), nullptr, "", store_).text(), "invalid action 77");
}

// The second SHA256 run is the point here: it must find the existing trees, leaving two checksums
// per file and the counters as they were.
TEST_F(JobsTest, ChecksumsAreWrittenOncePerAlgorithmAndCounted) {
  int32_t f = folder("f");
  int32_t a = file("f/a.txt", "abc", f);
  int32_t b = file("f/b.txt", "abc", f);
  int32_t e = file("f/e.txt", "", f);
  ASSERT_FALSE(Job(v1::JOB_TYPE_SHA256, nullptr, "", store_));
  ASSERT_FALSE(Job(v1::JOB_TYPE_MD5, nullptr, "", store_));
  ASSERT_FALSE(Job(v1::JOB_TYPE_SHA256, nullptr, "", store_));

  Record ra = store_.Get(a);
  EXPECT_EQ(countTop(ra, "checksum"), 2);
  EXPECT_EQ(checksumOf(ra, "SHA256"), kSha256Abc);
  EXPECT_EQ(checksumOf(ra, "MD5"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(checksumOf(store_.Get(e), "SHA256"), kSha256Empty);
  EXPECT_EQ(countTop(store_.Get(f), "checksum"), 0);  // folders are left alone
  // The tree: checksum (no value) > algorithm, hash, calculated_at, all in "sorrelby".
  const Meta& tree = ra.metadata[ra.metadata.size() - 2];
  // The two trees were appended in run order, SHA256 and then MD5, so the last but one is the
  // SHA256 tree.
  EXPECT_EQ(tree.Namespace(), "sorrelby");
  EXPECT_EQ(tree.Name(), "checksum");
  EXPECT_EQ(tree.value, "");
  for (const Meta& m : tree.children) EXPECT_EQ(m.Namespace(), "sorrelby");
  EXPECT_EQ(tree.children[0].value, "SHA256");
  // Whole seconds, with either Z or a numeric offset; a fraction of a second would not match.
  EXPECT_TRUE(std::regex_match(
      tree.children[2].value,
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << tree.children[2].value;

  auto dup = duplicates();
  // a.txt and b.txt hold the same bytes, so each adds one to the same key. Had the rerun counted
  // again, this would be 4.
  EXPECT_EQ(dup[kSha256Abc], 2);
  EXPECT_EQ(dup["900150983cd24fb0d6963f7d28e17f72"], 2);
  EXPECT_EQ(dup[kSha256Empty], 1);
  // Two distinct contents times two algorithms. A lookup of a missing key above would have
  // inserted it with zero and failed its own check.
  EXPECT_EQ(dup.size(), 4u);
  EXPECT_EQ(checksumOf(store_.Get(b), "SHA256"), kSha256Abc);
}

// Fails on one record as a broken engine would: a failure of the job, not of that record.
class FailsAt final : public ParallelAction {
 public:
  explicit FailsAt(int32_t bad) : bad_(bad) {}
  Meta Schema() override { return Meta(SorrelbyNamespace, "probe"); }
  // Fails while preparing, before any write exists. Otherwise the returned write captures id by
  // value, because it runs after this call has ended.
  Result<PendingWrite> Prepare(const Record&, Store&, int32_t id) override {
    if (id == bad_) return Error("the engine broke");
    return PendingWrite([id](Store& s, Reports& rep) {
      s.Mutate(id, [](Record& r) { r.metadata.push_back(Meta(SorrelbyNamespace, "probe", "x")); });
      // Counted inside the write and not in the preparation, so records prepared ahead but never
      // applied leave no trace in the reports.
      rep.Inc("duplicates", "probed");
      return Error();
    });
  }

 private:
  int32_t bad_;
};

TEST_F(JobsTest, AFailureStopsTheJobAndKeepsWhatCameBefore) {
  // Enough records for the read-ahead workers to run past the failing one.
  std::vector<int32_t> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(file("f" + std::to_string(i), "same"));
  // Indexes 0 to 22 come before the failure, so 23 records must carry the probe and the counter
  // must read 23.
  const size_t bad = 23;
  FailsAt action(ids[bad]);
  v1::Scope scope = idsScope(ids);
  Error err = RunAction(action, &scope, store_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "the engine broke");  // passed up unchanged
  for (size_t i = 0; i < ids.size(); ++i) {
    // Records after the failing one may already have been prepared by then, but their writes must
    // be dropped.
    EXPECT_EQ(countTop(store_.Get(ids[i]), "probe"), i < bad ? 1 : 0) << i;
  }
  auto dup = duplicates();
  ASSERT_EQ(dup.size(), 1u);
  // The reports gathered before the failure still reach the store; RunAction merges them whether
  // or not an error came back.
  EXPECT_EQ(dup.begin()->second, static_cast<int32_t>(bad));
}

// Records that take a while among quick ones: the writer, which waits for batches of quick
// records, still applies every write exactly once and in list order.
class SlowEvery final : public ParallelAction {
 public:
  // Keeps a reference to the caller's vector, which must outlive the action.
  SlowEvery(int every, std::vector<int32_t>& applied) : every_(every), applied_(applied) {}
  Meta Schema() override { return Meta(SorrelbyNamespace, "probe"); }
  Result<PendingWrite> Prepare(const Record&, Store&, int32_t id) override {
    if (id % every_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Pushing needs no lock, since RunAction applies writes one at a time on the calling thread,
    // even when Prepare runs on workers.
    return PendingWrite([this, id](Store&, Reports&) {
      applied_.push_back(id);
      return Error();
    });
  }

 private:
  int every_;
  std::vector<int32_t>& applied_;
};

TEST_F(JobsTest, WritesAreAppliedInListOrderAmongSlowAndQuickRecords) {
  std::vector<int32_t> ids;
  for (int i = 0; i < 150; ++i) ids.push_back(file("q" + std::to_string(i), "q"));
  std::vector<int32_t> applied;
  // Ids divisible by 25 sleep for 30 ms in Prepare, so later quick records can be ready while the
  // writer still waits for a slow one.
  SlowEvery action(25, applied);
  v1::Scope scope = idsScope(ids);
  ASSERT_FALSE(RunAction(action, &scope, store_));
  // Equality of the whole vectors covers order, omissions and repeats at once.
  EXPECT_EQ(applied, ids);
}

// A file that cannot be read (removed since it was added, a named pipe in its place) fails
// alone: it is marked, the others get their checksums, and the job ends with the count.
TEST_F(JobsTest, AnUnreadableFileFailsAloneAndTheRestAreDone) {
  std::vector<int32_t> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(file("f" + std::to_string(i), "same"));
  const size_t gone = 23, pipe = 40;
  std::string missing = store_.Get(ids[gone]).path;
  std::string fifo = store_.Get(ids[pipe]).path;
  ASSERT_EQ(::unlink(missing.c_str()), 0);
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  // Opening a named pipe for reading normally blocks until something opens it for writing, so the
  // job has to refuse it by its file type or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  v1::Scope scope = idsScope(ids);
  Error err = Job(v1::JOB_TYPE_SHA1, &scope, "", store_);
  // "First" means first in list order: index 23, the missing file, comes before index 40, the
  // pipe.
  EXPECT_EQ(err.text(), "2 of 60 files could not be read; first: open " + missing +
                            ": no such file or directory");
  // Joins the first two children of the record's first job_error, the job's label and the message,
  // or returns "" when there is no complete mark.
  auto mark = [&](size_t i) -> std::string {
    Record r = store_.Get(ids[i]);
    const Meta* m = top(r, "job_error");
    if (!m || m->children.size() != 3) return "";
    return m->children[0].value + " | " + m->children[1].value;
  };
  for (size_t i = 0; i < ids.size(); ++i) {
    bool bad = i == gone || i == pipe;
    EXPECT_EQ(countTop(store_.Get(ids[i]), "checksum"), bad ? 0 : 1) << i;
    EXPECT_EQ(countTop(store_.Get(ids[i]), "job_error"), bad ? 1 : 0) << i;
  }
  EXPECT_EQ(mark(gone), "SHA1 | open " + missing + ": no such file or directory");
  EXPECT_EQ(mark(pipe), "SHA1 | open " + fifo + ": not a regular file");
  // All the files hold the same text, so the 58 readable ones fall under a single hash.
  EXPECT_EQ(duplicates().begin()->second, 58);
  // Two records were marked, yet the schema gains a single job_error entry.
  EXPECT_EQ(countTop(store_.Get(SCHEMA), "job_error"), 1);

  // Readable again: a new run fills them in and takes the marks away; other jobs' marks stay.
  dir_.Write("f23", "same");
  // The pipe has to go before the path can name a regular file again.
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  dir_.Write("f40", "same");
  // f23 was restored just above and is removed again, so that the MD5 run fails on it alone and
  // leaves a mark of its own beside the SHA1 one.
  ASSERT_EQ(::unlink(missing.c_str()), 0);
  ASSERT_TRUE(Job(v1::JOB_TYPE_MD5, &scope, "", store_));
  dir_.Write("f23", "same");
  ASSERT_FALSE(Job(v1::JOB_TYPE_SHA1, &scope, "", store_));
  EXPECT_EQ(countTop(store_.Get(ids[pipe]), "job_error"), 0);
  // rfind with position 0 is a prefix test. The successful SHA1 run took away its own mark, so the
  // first one left is MD5's.
  EXPECT_EQ(mark(gone).rfind("MD5 | ", 0), 0u);
  // Both files hold "same", so the hash filled in late must equal the one from the first run.
  EXPECT_EQ(checksumOf(store_.Get(ids[gone]), "SHA1"), checksumOf(store_.Get(ids[0]), "SHA1"));
}

TEST_F(JobsTest, ProgressCountsRecordsAndACancelledJobStopsBeforeItsNextRecord) {
  std::vector<int32_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(file("p" + std::to_string(i), "x"));
  v1::Scope scope = idsScope(ids);
  JobProgress done;
  ASSERT_FALSE(Job(v1::JOB_TYPE_MD5, &scope, "", store_, done));
  EXPECT_EQ(done.Read().itemsDone, 40);
  EXPECT_EQ(done.Read().itemsTotal, 40);

  JobProgress cancelled;
  // Cancelled before the run begins, so not even the first record may be handled. The loop reuses
  // the object, as a cancelled progress stays cancelled.
  cancelled.Cancel();
  for (v1::JobType t : {v1::JOB_TYPE_SHA256, v1::JOB_TYPE_UUID4}) {
    EXPECT_EQ(Job(t, &scope, "", store_, cancelled).text(), "cancelled") << t;
  }
  for (int32_t id : ids) {
    EXPECT_EQ(checksumOf(store_.Get(id), "SHA256"), "");
    EXPECT_EQ(countTop(store_.Get(id), "uuidv4"), 0);
  }
}

// c is listed before a, and both strays lie outside the record table: 99999 is past its end and -4
// is negative.
TEST_F(JobsTest, ExplicitIdsAreUsedInTheirOrderAndStrayIdsSkipped) {
  int32_t a = file("a", "1");
  int32_t b = file("b", "2");
  int32_t c = file("c", "3");
  v1::Scope scope = idsScope({c, 99999, -4, a});
  // With explicit ids the graph, types and query are ignored; if any of them were applied, neither
  // file would be selected.
  scope.set_graph(v1::GRAPH_TYPE_OUTPUT);
  scope.add_typs(v1::RECORD_TYPE_DIRECTORY);
  scope.set_query("nothing matches this");
  ASSERT_FALSE(Job(v1::JOB_TYPE_UUID7, &scope, "", store_));
  // Version 7 UUIDs begin with a timestamp in fixed-width hex, so comparing them as strings
  // compares when they were generated.
  std::string uc = top(store_.Get(c), "uuidv7")->value;
  std::string ua = top(store_.Get(a), "uuidv7")->value;
  EXPECT_LT(uc, ua);  // c was handled first
  EXPECT_EQ(top(store_.Get(b), "uuidv7"), nullptr);
  // Strays in a checksum job too, with the read-ahead path.
  ASSERT_FALSE(Job(v1::JOB_TYPE_CRC, &scope, "", store_));
  EXPECT_EQ(checksumOf(store_.Get(a), "CRC"), "83dcefb7");
}

TEST_F(JobsTest, IdentifiersForEveryKindOncePerVersion) {
  int32_t f = folder("f");
  int32_t a = file("f/a", "x", f);
  ASSERT_FALSE(Job(v1::JOB_TYPE_UUID4, nullptr, "", store_));
  std::string first = top(store_.Get(f), "uuidv4")->value;
  // Must keep the existing identifier rather than replace it, which the comparison with first
  // checks.
  ASSERT_FALSE(Job(v1::JOB_TYPE_UUID4, nullptr, "", store_));
  ASSERT_FALSE(Job(v1::JOB_TYPE_UUID6, nullptr, "", store_));
  Record rf = store_.Get(f);
  EXPECT_EQ(countTop(rf, "uuidv4"), 1);
  EXPECT_EQ(top(rf, "uuidv4")->value, first);
  EXPECT_EQ(top(rf, "uuidv4")->Namespace(), "sorrelby");
  // Index 14 is the version digit: eight digits, a hyphen, four digits and another hyphen come
  // before it.
  EXPECT_EQ(top(rf, "uuidv6")->value[14], '6');
  EXPECT_EQ(top(store_.Get(a), "uuidv4")->value[14], '4');
  EXPECT_EQ(top(store_.Get(INPUT_GRAPH), "uuidv4"), nullptr);  // roots are not in scopes
  EXPECT_TRUE(store_.Counters().empty());
}

TEST_F(JobsTest, VirtualFilesAreHashedOnlyOnceProduced) {
  // Same text in both, but only the second starts out as already produced.
  auto pending = std::make_shared<StringContents>("abc");
  auto ready = std::make_shared<StringContents>("abc", true);
  int32_t p = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "p");
  int32_t r = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "r");
  int32_t none = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "none");
  store_.PutContents(p, pending);
  store_.PutContents(r, ready);
  ASSERT_FALSE(Job(v1::JOB_TYPE_SHA256, nullptr, "", store_));
  EXPECT_EQ(countTop(store_.Get(p), "checksum"), 0);
  EXPECT_EQ(countTop(store_.Get(none), "checksum"), 0);
  // The job must not trigger production just to have something to hash.
  EXPECT_EQ(pending->produced, 0);
  EXPECT_EQ(checksumOf(store_.Get(r), "SHA256"), kSha256Abc);
}

TEST_F(JobsTest, SiblingsShareTheStem) {
  int32_t f = folder("f");
  int32_t json = file("f/photo.json", "{}", f);
  int32_t jpg = file("f/photo.jpg", "", f);
  int32_t tif = file("f/photo.tif", "", f);
  file("f/photo2.jpg", "", f);
  int32_t notes = file("f/notes", "", f);
  int32_t notesTxt = file("f/notes.txt", "", f);
  int32_t inner = folder("f/photo", f);
  file("f/photo/photo.png", "", inner);  // not a direct child of f
  auto sib = getSiblings(store_, json, v1::GRAPH_TYPE_INPUT);
  // Sorted so that the check does not depend on the order in which siblings are returned; the
  // expected ids are in creation order.
  std::sort(sib.begin(), sib.end());
  // The folder "photo" counts as a sibling, since its name equals the stem. photo2.jpg has another
  // stem, and the record asked about is left out.
  EXPECT_EQ(sib, (std::vector<int32_t>{jpg, tif, inner}));
  EXPECT_EQ(getSiblings(store_, notes, v1::GRAPH_TYPE_INPUT), std::vector<int32_t>{notesTxt});
  EXPECT_TRUE(getSiblings(store_, json, v1::GRAPH_TYPE_OUTPUT).empty());
  EXPECT_TRUE(getSiblings(store_, 4242, v1::GRAPH_TYPE_INPUT).empty());
  // Only the last extension is cut off.
  EXPECT_EQ(stemOf("/x/archive.tar.gz"), "archive.tar");
}

TEST_F(JobsTest, EnsureMaterialisedProducesInReverseWalkOrder) {
  std::vector<int32_t> log;
  int32_t d = add(store_, -1, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "d", v1::GRAPH_TYPE_OUTPUT);
  int32_t x = add(store_, d, v1::RECORD_TYPE_VIRTUAL_FILE, "x", v1::GRAPH_TYPE_OUTPUT);
  int32_t y = add(store_, d, v1::RECORD_TYPE_VIRTUAL_FILE, "y", v1::GRAPH_TYPE_OUTPUT);
  int32_t z = add(store_, d, v1::RECORD_TYPE_VIRTUAL_FILE, "z", v1::GRAPH_TYPE_OUTPUT);
  auto cx = std::make_shared<StringContents>("x");
  auto cy = std::make_shared<StringContents>("y", true);
  auto cz = std::make_shared<StringContents>("z");
  // All three append to one shared log, which gives the order of production across them.
  for (auto* c : {cx.get(), cy.get(), cz.get()}) c->log = &log;
  store_.PutContents(x, cx);
  store_.PutContents(y, cy);
  store_.PutContents(z, cz);
  ASSERT_FALSE(ensureMaterialised(store_, d));
  // The walk meets x, y, z; in reverse that is z, y, x, and y drops out because it is already
  // produced.
  EXPECT_EQ(log, (std::vector<int32_t>{z, x}));
  EXPECT_TRUE(cx->Materialised() && cz->Materialised());

  auto bad = std::make_shared<StringContents>("b", false, "cannot produce");
  int32_t w = add(store_, d, v1::RECORD_TYPE_VIRTUAL_FILE, "w", v1::GRAPH_TYPE_OUTPUT);
  store_.PutContents(w, bad);
  // x, y and z are produced by now, so w is the only one left to fail, and its error comes back
  // unchanged.
  EXPECT_EQ(ensureMaterialised(store_, d).text(), "cannot produce");
}

}  // namespace
}  // namespace sorrelby::jobs
