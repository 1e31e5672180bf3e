// The virus scan settings through the real server: defaults, and a change that is kept and
// saved to the configuration file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/server_process.h"

namespace sorrelby {
namespace {

using testing::ServerProcess;

// Makes a new ClientContext for each call, because gRPC allows a context to serve one call only.
v1::VirusScanSettings get(ServerProcess& sp) {
  grpc::ClientContext ctx;
  v1::VirusScanSettings out;
  EXPECT_TRUE(sp.stub().GetVirusScanSettings(&ctx, {}, &out).ok());
  return out;
}

TEST(VirusScanSettingsGrpc, DefaultsChangesAndTheConfigurationFile) {
  std::string err;
  auto sp = ServerProcess::Start({}, &err);
  ASSERT_NE(sp, nullptr) << err;
  v1::VirusScanSettings defaults = get(*sp);
  EXPECT_EQ(defaults.database(), "/var/lib/clamav");
  // 100 << 20 is 104857600 bytes, that is 100 MiB.
  EXPECT_EQ(defaults.max_file_size(), 100 << 20);
  EXPECT_EQ(defaults.max_recursion(), 17);

  // Only three fields are set here. The file size limit stays unset on purpose, so that the check
  // against the default below shows that an absent field changes nothing.
  v1::VirusScanSettings change;
  change.set_database("/srv/signatures");
  change.set_max_scan_time(0);     // no limit
  change.set_max_recursion(-3);    // ignored
  grpc::ClientContext ctx;
  v1::SetVirusScanSettingsResponse resp;
  ASSERT_TRUE(sp->stub().SetVirusScanSettings(&ctx, change, &resp).ok());
  EXPECT_EQ(resp.error(), "");
  v1::VirusScanSettings now = get(*sp);
  EXPECT_EQ(now.database(), "/srv/signatures");
  // Zero has to arrive as a set value, distinct from a field that was left out.
  EXPECT_EQ(now.max_scan_time(), 0);
  EXPECT_EQ(now.max_recursion(), 17);
  EXPECT_EQ(now.max_file_size(), defaults.max_file_size());

  std::ifstream in(sp->homeDir() + "/sorrelby.toml");
  std::stringstream text;
  text << in.rdbuf();
  // The match spans the line break, so Database must be the first key of its section.
  EXPECT_NE(text.str().find("[VirusScan]\nDatabase = \"/srv/signatures\"\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace sorrelby
