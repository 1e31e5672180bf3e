/*
 * Drives the test server through its gRPC stub and turns the replies into values a test can
 * compare. PutFilePath and PutJob answer with a job index, which is handed to wait so that the job
 * has run before the caller looks at records. A failed call is reported with EXPECT, so the test
 * goes on with the reply as it stands.
 */
#include "testing/server_fixture.h"

#include <cstdlib>
#include <fstream>

namespace sorrelby::testing {

void ServerTest::SetUp() {
  std::string err;
  sp_ = ServerProcess::Start(ServerOptions(), &err);
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so tests never see a null sp_.
  ASSERT_NE(sp_, nullptr) << err;
}

v1::GetStatusResponse ServerTest::addPath(const std::string& path,
                                          std::optional<bool> excludeSystemFiles) {
  grpc::ClientContext ctx;
  v1::PutFilePathRequest req;
  req.set_path(path);
  // Left unset when the caller gave nothing, which keeps "no choice" apart from an explicit false.
  if (excludeSystemFiles) req.set_exclude_system_files(*excludeSystemFiles);
  v1::PutFilePathResponse resp;
  EXPECT_TRUE(stub().PutFilePath(&ctx, req, &resp).ok());
  return wait(resp.status());
}

v1::GetStatusResponse ServerTest::job(v1::JobType t, const v1::Scope* scope,
                                      const std::string& payload) {
  grpc::ClientContext ctx;
  v1::PutJobRequest req;
  req.set_job(t);
  if (!payload.empty()) req.set_payload(payload);
  if (scope) *req.mutable_scope() = *scope;
  v1::PutJobResponse resp;
  EXPECT_TRUE(stub().PutJob(&ctx, req, &resp).ok());
  return wait(resp.status());
}

v1::GetRecordResponse ServerTest::get(int32_t id) {
  grpc::ClientContext ctx;
  v1::GetRecordRequest req;
  req.set_id(id);
  v1::GetRecordResponse resp;
  EXPECT_TRUE(stub().GetRecord(&ctx, req, &resp).ok());
  return resp;
}

std::map<std::string, int32_t> ServerTest::byPath() {
  std::map<std::string, int32_t> out;
  // Stops at the first id the server has no type for, so the ids must run without gaps: with
  // records 3, 4 and 5 it makes four calls.
  for (int32_t id = 3;; ++id) {
    v1::GetRecordResponse r = get(id);
    if (r.typ() == v1::RECORD_TYPE_UNSPECIFIED) break;
    out[r.path()] = id;
  }
  return out;
}

void ServerTest::linkToOutput(const std::vector<int32_t>& ids) {
  grpc::ClientContext ctx;
  v1::LinkRecordsRequest req;
  req.set_target(v1::GRAPH_TYPE_OUTPUT);
  req.set_origin(v1::GRAPH_TYPE_INPUT);
  req.set_target_id(-1);
  for (int32_t id : ids) req.add_records(id);
  v1::LinkRecordsResponse resp;
  EXPECT_TRUE(stub().LinkRecords(&ctx, req, &resp).ok());
}

std::map<std::string, int32_t> ServerTest::report(v1::ReportType t) {
  grpc::ClientContext ctx;
  v1::PreparedFeatureCountRequest req;
  req.set_report(t);
  v1::PreparedFeatureCountResponse resp;
  EXPECT_TRUE(stub().PreparedFeatureCount(&ctx, req, &resp).ok());
  std::map<std::string, int32_t> out;
  for (const auto& f : resp.features()) out[f.value()] = f.count();
  return out;
}

void ServerTest::writeZip(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& entries) {
  // Python's zipfile writes the entries as given (names and contents passed as arguments, so
  // no quoting is needed).
  TempDir scratch;
  std::string script = scratch.Write("zip.py",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    for i in range(2, len(sys.argv), 2):\n"
                                     "        z.writestr(sys.argv[i], sys.argv[i + 1])\n");
  // Single quotes carry spaces and newlines through the shell unchanged, so no path, name or
  // content may hold a single quote itself.
  std::string cmd = "python3 '" + script + "' '" + path + "'";
  for (const auto& [name, content] : entries) cmd += " '" + name + "' '" + content + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace sorrelby::testing
