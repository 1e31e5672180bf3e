// What leaves the server decodes on the client: texts are valid UTF-8 whatever bytes the names
// on disk hold, and one listing cannot ask for gigabytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/utf8.h"
#include "testing/server_fixture.h"

namespace sorrelby {
namespace {

using testing::ServerProcess;
using testing::ServerTest;
using testing::TempDir;

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD as it shows on the wire

class WireTest : public ServerTest {
 protected:
  // Runs a job or an add and returns its final status, read with a call that must decode.
  v1::GetStatusResponse finish(int32_t index) {
    sp_->WaitJob(index);
    grpc::ClientContext ctx;
    v1::GetStatusRequest req;
    req.set_status(index);
    v1::GetStatusResponse resp;
    grpc::Status st = sp_->stub().GetStatus(&ctx, req, &resp);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return resp;
  }
  v1::GetStatusResponse add(const std::string& path) {
    grpc::ClientContext ctx;
    v1::PutFilePathRequest req;
    req.set_path(path);
    v1::PutFilePathResponse resp;
    EXPECT_TRUE(sp_->stub().PutFilePath(&ctx, req, &resp).ok());
    return finish(resp.status());
  }
  v1::GetStatusResponse job(v1::JobType type, std::vector<int32_t> ids) {
    grpc::ClientContext ctx;
    v1::PutJobRequest req;
    req.set_job(type);
    for (int32_t id : ids) req.mutable_scope()->add_ids(id);
    v1::PutJobResponse resp;
    EXPECT_TRUE(sp_->stub().PutJob(&ctx, req, &resp).ok());
    return finish(resp.status());
  }
  grpc::Status list(const v1::ListRecordsRequest& req, v1::ListRecordsResponse* resp) {
    grpc::ClientContext ctx;
    return sp_->stub().ListRecords(&ctx, req, resp);
  }
};

// The value of the first field of this name, depth-first.
std::string valueOf(const google::protobuf::RepeatedPtrField<v1::Metadata>& forest,
                    const std::string& name) {
  for (const auto& m : forest) {
    if (m.field().name() == name) return m.field().value();
    if (std::string v = valueOf(m.children(), name); !v.empty()) return v;
  }
  return {};
}

std::string names(const v1::ListRecordsResponse& n) {
  std::string s = n.name();
  if (n.children_size() == 0) return s;
  s += "[";
  for (int i = 0; i < n.children_size(); ++i) s += (i ? " " : "") + names(n.children(i));
  return s + "]";
}

TEST_F(WireTest, NamesOutsideUtf8AreShownWithReplacementCharactersAndStillRead) {
  // Two names that differ only in bytes outside UTF-8, a folder and an extension of such bytes.
  files_.Write("F/a\xE8.txt", "one");
  files_.Write("F/a\xE9.txt", "two");
  files_.Write("F/d\xFF/x.t\xFEt", "three");
  const std::string F = files_.path() + "/F";
  ASSERT_EQ(add(F).status(), v1::STATUS_TYPE_DONE);
  // Ids in walk order (bytes sort the names): F 3, a\xE8.txt 4, a\xE9.txt 5, d\xFF 6, x 7.

  v1::ListRecordsRequest tree;
  tree.set_display(true);
  v1::ListRecordsResponse resp;
  grpc::Status st = list(tree, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(names(resp), "Input[F[a" + kBad + ".txt a" + kBad + ".txt d" + kBad + "[x.t" + kBad +
                             "t]]]");
  tree.set_display(false);
  resp.Clear();
  st = list(tree, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(resp.children(0).children(2).children(0).name(),
            F + "/d" + kBad + "/x.t" + kBad + "t");

  v1::ListRecordsRequest paged;
  paged.set_page(1);
  auto* fp = paged.add_fields()->add_entries();
  fp->set_namespace_("sorrelby");
  fp->set_name("input_name");
  resp.Clear();
  st = list(paged, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  ASSERT_EQ(resp.children_size(), 5);
  EXPECT_EQ(resp.children(1).name(), F + "/a" + kBad + ".txt");
  EXPECT_EQ(resp.children(1).fields(0).value(), "a" + kBad + ".txt");

  v1::GetRecordResponse rec = get(7);
  EXPECT_EQ(rec.path(), F + "/d" + kBad + "/x.t" + kBad + "t");
  EXPECT_EQ(rec.metadata(0).field().value(), "x.t" + kBad + "t");

  {
    grpc::ClientContext ctx;
    v1::CountFeaturesRequest req;
    req.set_graph(v1::GRAPH_TYPE_INPUT);
    req.set_id(-1);
    auto* e = req.mutable_feature()->add_entries();
    e->set_name("input_name");
    v1::CountFeaturesResponse counts;
    st = sp_->stub().CountFeatures(&ctx, req, &counts);
    ASSERT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(counts.features_size(), 6);
  }
  {
    grpc::ClientContext ctx;
    v1::PreparedFeatureCountRequest req;
    req.set_report(v1::REPORT_TYPE_EXTENSIONS);
    v1::PreparedFeatureCountResponse exts;
    st = sp_->stub().PreparedFeatureCount(&ctx, req, &exts);
    ASSERT_TRUE(st.ok()) << st.error_message();
    ASSERT_EQ(exts.features_size(), 2);
    EXPECT_EQ(exts.features(1).value(), "t" + kBad + "t");
  }

  // The records keep the real names: both files are read, each with its own content.
  ASSERT_EQ(job(v1::JOB_TYPE_SHA256, {4, 5}).status(), v1::STATUS_TYPE_DONE);
  std::string one = valueOf(get(4).metadata(), "hash"), two = valueOf(get(5).metadata(), "hash");
  EXPECT_EQ(one.size(), 64u);
  EXPECT_EQ(two.size(), 64u);
  EXPECT_NE(one, two);

  // A failed job whose message names such a file still tells the client that it failed.
  ASSERT_EQ(::unlink((F + "/d\xFF/x.t\xFEt").c_str()), 0);
  v1::GetStatusResponse failed = job(v1::JOB_TYPE_SHA256, {7});
  EXPECT_EQ(failed.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_TRUE(IsValidUtf8(failed.message()));
  EXPECT_NE(failed.message().find("x.t" + kBad + "t"), std::string::npos) << failed.message();
}

TEST_F(WireTest, ListingsAreBoundedWithAClearError) {
  for (int i = 0; i < 1001; ++i) files_.Write("F/f" + std::to_string(i), "");
  ASSERT_EQ(add(files_.path() + "/F").status(), v1::STATUS_TYPE_DONE);

  v1::ListRecordsRequest req;
  for (int i = 0; i < 30000; ++i) {
    auto* e = req.add_fields()->add_entries();
    e->set_namespace_("x");
    e->set_name("field" + std::to_string(i));
  }
  v1::ListRecordsResponse resp;
  grpc::Status st = list(req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(st.error_message(), "too many field paths: 30000 asked, at most 1000 per listing");

  // At the bound a page is answered.
  req.mutable_fields()->DeleteSubrange(1000, 29000);
  req.set_page(1);
  st = list(req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  ASSERT_EQ(resp.children_size(), 50);
  EXPECT_EQ(resp.children(0).fields_size(), 1000);
}

TEST_F(WireTest, PagesComeInTheOrderAsked) {
  for (int i = 1; i <= 12; ++i) files_.Write("F/f" + std::to_string(i), "");
  ASSERT_EQ(add(files_.path() + "/F").status(), v1::STATUS_TYPE_DONE);

  v1::ListRecordsRequest req;
  req.set_page(1);
  req.set_display(true);
  auto order = [&](int field, bool down) {
    req.mutable_order()->set_field(field);
    req.mutable_order()->set_descending(down);
    v1::ListRecordsResponse resp;
    grpc::Status st = list(req, &resp);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return names(resp);
  };
  EXPECT_EQ(order(-1, false), "Input[F f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12]");
  EXPECT_EQ(order(-1, true), "Input[f12 f11 f10 f9 f8 f7 f6 f5 f4 f3 f2 f1 F]");
  // Without an order the tree's (byte order of the names) as before.
  req.clear_order();
  v1::ListRecordsResponse resp;
  ASSERT_TRUE(list(req, &resp).ok());
  EXPECT_EQ(names(resp), "Input[F f1 f10 f11 f12 f2 f3 f4 f5 f6 f7 f8 f9]");

  req.mutable_order()->set_field(0);
  grpc::Status st = list(req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(st.error_message(), "no column 0 to sort by: -1 for the name, or an index into the 0 field paths");
}

}  // namespace
}  // namespace sorrelby
