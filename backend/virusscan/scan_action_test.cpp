// The scan job over a MemStore: files on disk and entries of a zip inside a tar, read from
// their archives, with a signature database written by the test.
#include "virusscan/scan_job.h"

#include <gtest/gtest.h>

#include <map>

#include "actions/metadata_search.h"
#include "store/graph_edits.h"
#include "testing/archive_fixture.h"
#include "testing/virus_signatures.h"

namespace sorrelby::virusscan {
namespace {

using namespace testsupport;
using archivetest::buildArchive;
using archivetest::Format;
namespace fs = std::filesystem;

class ScanJobTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    db_ = (dir_ / "db").string();
    WriteDatabase(db_);
    fs::create_directories(dir_ / "in");
    write("in/clean.txt", "just text\n");
    write("in/test.com", Eicar());
    write("in/gone.txt", "removed after it was added");
    std::string zip = buildArchive(Format::Zip, {{"readme.txt", "hello"}, {"x.com", Eicar()}});
    write("in/nested.tar", buildArchive(Format::Tar, {{"a.txt", "alpha"}, {"inner.zip", zip}}));
    ASSERT_FALSE(AddPath((dir_ / "in").string(), store_));
    fs::remove(dir_ / "in/gone.txt");
    ASSERT_FALSE(unpack(idOf(path("nested.tar"))));
    ASSERT_FALSE(unpack(idOf(path("nested.tar") + "/inner.zip")));
  }
  std::string path(const std::string& name) { return (dir_ / "in" / name).string(); }

  // path relative to in/ -> outcome (and signature or reason) of every record scanned.
  std::map<std::string, std::string> outcomes() {
    std::map<std::string, std::string> out;
    for (int32_t id = 3; id < store_.Size(); ++id) {
      Record r = store_.Get(id);
      const Meta* o = jobs::FindNode(r.metadata, SorrelbyNamespace, "virus_outcome");
      if (o == nullptr) continue;
      std::string v = o->value;
      if (const Meta* s = jobs::FindNode(r.metadata, SorrelbyNamespace, "virus_signature"))
        v += " " + s->value;
      out[r.path.substr((dir_ / "in").string().size() + 1)] = v;
    }
    return out;
  }
  std::map<std::string, int> report() {
    std::map<std::string, int> out;
    auto r = store_.Report(v1::REPORT_TYPE_VIRUS_SCAN);
    if (r) {
      for (const auto& f : r->features()) out[f.value()] = f.count();
    }
    return out;
  }

  std::string db_;
};

TEST_F(ScanJobTest, MarksEveryFileAndEntryCountsAndQueries) {
  // Unpacking the zip inside the tar put a copy of it in the cache; the scan adds nothing there.
  const std::vector<std::string> cached = cacheFiles();
  JobProgress progress;
  Error err = VirusScan(store_, nullptr, db_, progress);
  // The file removed since it was added is marked as for the checksum jobs; the job goes on.
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("1 of 8 files could not be read; first: open " + path("gone.txt")),
            std::string::npos)
      << err.text();
  EXPECT_TRUE(jobs::HasNode(store_.Get(idOf(path("gone.txt"))).metadata, SorrelbyNamespace,
                            "job", "virus scan"));
  const std::string infected = std::string("infected ") + kSignature;
  std::map<std::string, std::string> want = {
      {"clean.txt", "clean"},
      {"test.com", infected},
      {"nested.tar", infected},  // the engine opens the archives inside it too
      {"nested.tar/a.txt", "clean"},
      {"nested.tar/inner.zip", infected},
      {"nested.tar/inner.zip/readme.txt", "clean"},
      {"nested.tar/inner.zip/x.com", infected},
  };
  EXPECT_EQ(outcomes(), want);
  EXPECT_EQ(report(), (std::map<std::string, int>{{"clean", 3}, {"infected", 4}}));
  EXPECT_EQ(progress.Read().summary, "4 files infected");
  // Entries were read from their archives: nothing was extracted for the scan.
  EXPECT_EQ(cacheFiles(), cached);

  v1::Scope scope;
  scope.set_query("Virus=infected");
  EXPECT_EQ(Ids(store_, &scope).size(), 4u);

  // A second run with the same database keeps every verdict and count.
  JobProgress again;
  EXPECT_TRUE(VirusScan(store_, nullptr, db_, again));
  EXPECT_EQ(outcomes(), want);
  EXPECT_EQ(report(), (std::map<std::string, int>{{"clean", 3}, {"infected", 4}}));
  EXPECT_EQ(again.Read().summary, "no infected files found");
}

TEST_F(ScanJobTest, NoDatabaseOrCancelLeavesRecordsUnscanned) {
  JobProgress progress;
  Error err = VirusScan(store_, nullptr, (dir_ / "nothing").string(), progress);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("clamav-freshclam"), std::string::npos) << err.text();
  EXPECT_FALSE(jobs::HasNode(store_.Get(SCHEMA).metadata, SorrelbyNamespace, "virus_scan"));

  JobProgress cancelled;
  cancelled.Cancel();
  EXPECT_EQ(VirusScan(store_, nullptr, db_, cancelled).text(), CancelledError().text());
  EXPECT_TRUE(outcomes().empty());
  EXPECT_TRUE(report().empty());
}

}  // namespace
}  // namespace sorrelby::virusscan
