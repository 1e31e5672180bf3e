// Adding content through the running server: PutFilePath, the records it makes, the prepared
// reports and their digest, and removing records again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "server/testing/server_process.h"

namespace sorrelby {
namespace {

using testing::ServerProcess;
using testing::TempDir;

class AddPathServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    sp_ = ServerProcess::Start({}, &err);
    ASSERT_TRUE(sp_) << err;
  }

  v1::GetStatusResponse add(const std::string& path) {
    grpc::ClientContext ctx;
    v1::PutFilePathRequest req;
    req.set_path(path);
    v1::PutFilePathResponse resp;
    EXPECT_TRUE(sp_->stub().PutFilePath(&ctx, req, &resp).ok());
    return sp_->WaitJob(resp.status());
  }
  v1::ListRecordsResponse list() {
    grpc::ClientContext ctx;
    v1::ListRecordsRequest req;
    req.set_display(true);
    v1::ListRecordsResponse resp;
    EXPECT_TRUE(sp_->stub().ListRecords(&ctx, req, &resp).ok());
    return resp;
  }
  v1::GetRecordResponse get(int32_t id) {
    grpc::ClientContext ctx;
    v1::GetRecordRequest req;
    req.set_id(id);
    v1::GetRecordResponse resp;
    EXPECT_TRUE(sp_->stub().GetRecord(&ctx, req, &resp).ok());
    return resp;
  }
  v1::PreparedFeatureAvailableResponse available() {
    grpc::ClientContext ctx;
    v1::PreparedFeatureAvailableResponse resp;
    EXPECT_TRUE(sp_->stub().PreparedFeatureAvailable(&ctx, {}, &resp).ok());
    return resp;
  }
  std::vector<std::pair<std::string, int32_t>> report(v1::ReportType t) {
    grpc::ClientContext ctx;
    v1::PreparedFeatureCountRequest req;
    req.set_report(t);
    v1::PreparedFeatureCountResponse resp;
    EXPECT_TRUE(sp_->stub().PreparedFeatureCount(&ctx, req, &resp).ok());
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& f : resp.features()) out.emplace_back(f.value(), f.count());
    return out;
  }

  std::unique_ptr<ServerProcess> sp_;
  TempDir files_;
};

// "name(kind)" per node, children in brackets.
std::string shape(const v1::ListRecordsResponse& n) {
  std::string s = n.name() + "(" + std::to_string(n.typ()) + ")";
  if (n.children_size() == 0) return s;
  s += "[";
  for (int i = 0; i < n.children_size(); ++i) s += (i ? " " : "") + shape(n.children(i));
  return s + "]";
}

TEST_F(AddPathServer, FolderBecomesRecordsWithFileInformationAndReports) {
  files_.Write("F/z.txt", "zz");
  files_.Write("F/sub/x.txt", "x");
  files_.Write("F/a.txt", std::string(500, 'a'));
  files_.Write("F/README", "");
  std::string F = files_.path() + "/F";
  EXPECT_EQ(list().name(), "Input - add content to get started");
  ASSERT_EQ(add(F).status(), v1::STATUS_TYPE_DONE);

  EXPECT_EQ(shape(list()), "Input(2)[F(4)[README(3) a.txt(3) sub(4)[x.txt(3)] z.txt(3)]]");
  // Ids in walk order: F 3, README 4, a.txt 5, sub 6, x.txt 7, z.txt 8.
  v1::GetRecordResponse a = get(5);
  EXPECT_EQ(a.typ(), v1::RECORD_TYPE_FILE);
  EXPECT_EQ(a.path(), F + "/a.txt");
  EXPECT_EQ(a.size(), 500);
  ASSERT_EQ(a.metadata_size(), 3);
  EXPECT_EQ(a.metadata(0).field().value(), "a.txt");
  EXPECT_EQ(a.metadata(1).field().name(), "FileModifiedTime");
  EXPECT_TRUE(std::regex_match(a.metadata(1).field().value(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << a.metadata(1).field().value();
  const auto& basic = a.metadata(2);
  EXPECT_EQ(basic.field().namespace_(), "sorrelby_windows");
  EXPECT_EQ(basic.field().name(), "file_information_basic");
  std::vector<std::string> names;
  for (const auto& c : basic.children()) names.push_back(c.field().name());
  EXPECT_EQ(names, (std::vector<std::string>{"CreationTime", "LastAccessTime", "LastWriteTime",
                                             "ChangeTime"}));
  EXPECT_EQ(basic.children(2).field().value(), a.metadata(1).field().value());
  EXPECT_EQ(get(7).path(), F + "/sub/x.txt");

  auto av = available();
  std::vector<int> got(av.report().begin(), av.report().end());
  EXPECT_EQ(got, (std::vector<int>{v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED,
                                   v1::REPORT_TYPE_EXTENSIONS}));
  EXPECT_EQ(av.digest(), "4 files in the input pane, 2 folders, with a total size of 500 B.");
  EXPECT_EQ(report(v1::REPORT_TYPE_EXTENSIONS),
            (std::vector<std::pair<std::string, int32_t>>{{"txt", 3}, {"empty", 1}}));
  EXPECT_EQ(report(v1::REPORT_TYPE_SIZES),
            (std::vector<std::pair<std::string, int32_t>>{{"0", 1}, {"<1KB", 3}}));

  // Removing README and x.txt from the input takes their counts off.
  {
    grpc::ClientContext ctx;
    v1::LinkRecordsRequest req;
    req.set_target(v1::GRAPH_TYPE_UNLINKED);
    req.set_origin(v1::GRAPH_TYPE_INPUT);
    req.add_records(4);
    req.add_records(7);
    v1::LinkRecordsResponse resp;
    ASSERT_TRUE(sp_->stub().LinkRecords(&ctx, req, &resp).ok());
  }
  std::vector<std::pair<std::string, int32_t>> want = {{"txt", 2}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (report(v1::REPORT_TYPE_EXTENSIONS) != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(report(v1::REPORT_TYPE_EXTENSIONS), want);
  EXPECT_EQ(report(v1::REPORT_TYPE_SIZES), (std::vector<std::pair<std::string, int32_t>>{{"<1KB", 2}}));
  // 502 bytes, to two significant digits.
  EXPECT_EQ(available().digest(), "2 files in the input pane, 2 folders, with a total size of 500 B.");
}

TEST_F(AddPathServer, SingleFilesAndFailures) {
  std::string one = files_.Write("one.pdf", "%PDF");
  ASSERT_EQ(add(one).status(), v1::STATUS_TYPE_DONE);
  EXPECT_EQ(shape(list()), "Input(2)[one.pdf(3)]");

  std::string missing = files_.path() + "/missing";
  auto failed = add(missing);
  EXPECT_EQ(failed.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(failed.message(), "stat " + missing + ": no such file or directory");

  // The schema record lists the file-information fields without values.
  auto schema = get(0);
  std::vector<std::string> names;
  for (const auto& m : schema.metadata()) names.push_back(m.field().name());
  EXPECT_NE(std::find(names.begin(), names.end(), "FileModifiedTime"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "file_information_basic"), names.end());
}

}  // namespace
}  // namespace sorrelby
