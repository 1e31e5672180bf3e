// The fixity re-check through the real server: files checksummed, changed, deleted or made
// unreadable on disk, re-checked, and the failures found again with a metadata query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "testing/server_fixture.h"

namespace sorrelby {
namespace {

namespace fs = std::filesystem;
using testing::ServerTest;

class FixityGrpcTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    src_ = files_.Mkdir("coll");
    files_.Write("coll/a.txt", "alpha");
    files_.Write("coll/b.txt", "bravo");
    files_.Write("coll/c.txt", "charlie");
    files_.Write("coll/sub/d.txt", "delta");
    files_.Write("coll/sub/e.txt", "echo");
    zip("zulu");
  }

  void zip(const std::string& content) { writeZip(src_ + "/pack.zip", {{"in/z.txt", content}}); }

  // The paths (relative to the collection) of the input records the query selects, as the
  // data-entry page lists them.
  std::set<std::string> query(const std::string& q) {
    grpc::ClientContext ctx;
    v1::ListRecordsRequest req;
    req.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
    req.mutable_scope()->set_query(q);
    req.set_page(1);
    v1::ListRecordsResponse resp;
    EXPECT_TRUE(sp_->stub().ListRecords(&ctx, req, &resp).ok());
    std::set<std::string> out;
    for (const auto& c : resp.children()) out.insert(get(c.id()).path().substr(src_.size() + 1));
    return out;
  }

  // The record's fixity nodes as "value@checked_at" texts.
  static std::vector<std::string> fixity(const v1::GetRecordResponse& r) {
    std::vector<std::string> out;
    for (const auto& m : r.metadata()) {
      if (m.field().namespace_() != "sorrelby" || m.field().name() != "fixity") continue;
      std::string at = m.children_size() == 1 && m.children(0).field().name() == "checked_at"
                           ? m.children(0).field().value()
                           : "?";
      out.push_back(m.field().value() + "@" + at);
    }
    return out;
  }

  std::string src_;
};

TEST_F(FixityGrpcTest, ChangedMissingAndUnreadableFilesAreRecordedAndFoundByQuery) {
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(job(v1::JOB_TYPE_UNARCHIVE).status(), v1::STATUS_TYPE_DONE);
  // e.txt gets no checksum: it is outside the scope of both checksum jobs.
  auto ids = byPath();
  v1::Scope notE;
  for (const auto& [p, id] : ids)
    if (p != src_ + "/sub/e.txt") notE.add_ids(id);
  ASSERT_EQ(job(v1::JOB_TYPE_SHA256, &notE).status(), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(job(v1::JOB_TYPE_MD5, &notE).status(), v1::STATUS_TYPE_DONE);

  auto first = job(v1::JOB_TYPE_FIXITY);
  ASSERT_EQ(first.status(), v1::STATUS_TYPE_DONE) << first.message();
  // a, b, c, d, the zip and its entry; e has no checksum.
  EXPECT_EQ(first.summary(), "6 files unchanged; 1 without a checksum skipped");
  EXPECT_EQ(query("sorrelby:fixity=ok").size(), 6u);
  EXPECT_EQ(first.bytes_done(), first.bytes_total());

  // One byte of a.txt changes (same size), c.txt goes, d.txt becomes a folder that cannot be
  // read as a file, and the archive's entry changes after its bytes were cached by the
  // checksum jobs.
  files_.Write("coll/a.txt", "alphA");
  fs::remove(src_ + "/c.txt");
  fs::remove(src_ + "/sub/d.txt");
  fs::create_directory(src_ + "/sub/d.txt");
  zip("zulU");

  auto second = job(v1::JOB_TYPE_FIXITY);
  ASSERT_EQ(second.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(second.message(), "3 of 6 files changed; 1 missing; 1 could not be read: open " +
                                  src_ + "/sub/d.txt: not a regular file");
  EXPECT_EQ(query("sorrelby:fixity=changed"),
            (std::set<std::string>{"a.txt", "pack.zip", "pack.zip/in/z.txt"}));
  EXPECT_EQ(query("sorrelby:fixity=missing"), (std::set<std::string>{"c.txt"}));
  EXPECT_EQ(query("sorrelby:fixity=ok"), (std::set<std::string>{"b.txt"}));
  // Each record holds its latest result only; the unreadable file holds none.
  ASSERT_EQ(fixity(get(ids[src_ + "/a.txt"])).size(), 1u);
  EXPECT_EQ(fixity(get(ids[src_ + "/a.txt"]))[0].substr(0, 10), "changed@20");
  EXPECT_TRUE(fixity(get(ids[src_ + "/sub/d.txt"])).empty());
  EXPECT_TRUE(fixity(get(ids[src_ + "/sub/e.txt"])).empty());

  // Restored files read as unchanged again.
  files_.Write("coll/a.txt", "alpha");
  auto third = job(v1::JOB_TYPE_FIXITY, &notE);
  ASSERT_EQ(third.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(third.message().rfind("2 of 6 files changed; 1 missing; 1 could not be read", 0), 0u)
      << third.message();
  EXPECT_EQ(query("sorrelby:fixity=ok"), (std::set<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace sorrelby
