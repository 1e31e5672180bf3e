#pragma once
// Test fixture for tests that talk to the real server over its socket: each test gets a fresh
// server (started with ServerOptions()) and a scratch folder, and the calls tests make most
// often (add a path, run a job, read a record) wait for their job and return its final status.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/server_process.h"

namespace sorrelby::testing {

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Options the server is started with; a fixture overrides this for extra arguments or
  // environment.
  virtual ServerProcess::Options ServerOptions() { return {}; }

  v1::SorrelbyService::Stub& stub() { return sp_->stub(); }
  v1::GetStatusResponse wait(int32_t index) { return sp_->WaitJob(index); }
  // PutFilePath, then waits for its job.
  v1::GetStatusResponse addPath(const std::string& path,
                                std::optional<bool> excludeSystemFiles = std::nullopt);
  // PutJob over `scope` (the whole input tree when null), then waits for it.
  v1::GetStatusResponse job(v1::JobType t, const v1::Scope* scope = nullptr,
                            const std::string& payload = "");
  v1::GetRecordResponse get(int32_t id);
  // Record path -> id over the whole workspace (records 3 and up).
  std::map<std::string, int32_t> byPath();
  // Links input records into the root of the output tree.
  void linkToOutput(const std::vector<int32_t>& ids);
  // A prepared report as value -> count.
  std::map<std::string, int32_t> report(v1::ReportType t);
  // Writes a zip archive holding `entries` (name, contents) at `path`.
  static void writeZip(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& entries);

  TempDir files_;
  std::unique_ptr<ServerProcess> sp_;
};

}  // namespace sorrelby::testing
