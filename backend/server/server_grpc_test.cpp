// The server program as a client sees it: start-up, options, socket, status table, shutdown.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "testing/server_process.h"

namespace sorrelby {
namespace {

namespace fs = std::filesystem;
using testing::ServerProcess;
using testing::TempDir;

// gtest's ASSERT macros return without a value and so cannot be used in a function that returns
// one. A failed start is recorded here and a null pointer comes back, which is why callers assert
// on `sp` before using it.
std::unique_ptr<ServerProcess> mustStart(const ServerProcess::Options& o = {}) {
  std::string err;
  auto sp = ServerProcess::Start(o, &err);
  EXPECT_NE(sp, nullptr) << err;
  return sp;
}

TEST(ServerProgram, AboutAnswersTheVersion) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  grpc::ClientContext ctx;
  v1::AboutResponse resp;
  ASSERT_TRUE(sp->stub().About(&ctx, {}, &resp).ok());
  EXPECT_EQ(resp.version(), "0.0.4.0");
  EXPECT_NE(sp->Stderr().find("starting grpc server at " + sp->socketPath()), std::string::npos);
}

// No job has been queued yet. Index 0 still answers DONE, while a negative or unknown index
// answers UNSPECIFIED; in each case the call itself succeeds.
TEST(ServerProgram, GetStatusOfUnknownAndZeroIndexes) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  for (int32_t idx : {0, -1, 5}) {
    grpc::ClientContext ctx;
    v1::GetStatusRequest req;
    req.set_status(idx);
    v1::GetStatusResponse resp;
    ASSERT_TRUE(sp->stub().GetStatus(&ctx, req, &resp).ok());
    EXPECT_EQ(resp.status(), idx == 0 ? v1::STATUS_TYPE_DONE : v1::STATUS_TYPE_UNSPECIFIED);
    EXPECT_FALSE(resp.has_message());
  }
}

// A job that cannot run is still accepted: PutJob succeeds and hands out an index, and the failure
// shows only in that job's status.
TEST(ServerProgram, FailedJobsKeepTheirOwnMessages) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  std::vector<int32_t> idx;
  for (auto job : {v1::JOB_TYPE_ADD_CONTENT, v1::JOB_TYPE_UNSPECIFIED}) {
    grpc::ClientContext ctx;
    v1::PutJobRequest req;
    req.set_job(job);
    v1::PutJobResponse resp;
    ASSERT_TRUE(sp->stub().PutJob(&ctx, req, &resp).ok());
    idx.push_back(resp.status());
  }
  // On a new server job indexes count up from 1.
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 2}));
  // Both jobs are queued before either status is read, so a message slot shared between jobs would
  // show up as a wrong text.
  auto a = sp->WaitJob(idx[0]);
  auto b = sp->WaitJob(idx[1]);
  EXPECT_EQ(a.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(a.message(), "invalid action JOB_TYPE_ADD_CONTENT");
  EXPECT_EQ(b.message(), "invalid action JOB_TYPE_UNSPECIFIED");
}

TEST(ServerProgram, AnAddReportsTheEntriesItReadAndEndedJobsCannotBeCancelled) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  TempDir dir;
  fs::create_directories(dir.path() + "/in/sub");
  std::ofstream(dir.path() + "/in/a.txt") << "a";
  std::ofstream(dir.path() + "/in/sub/b.txt") << "b";
  grpc::ClientContext ctx;
  v1::PutFilePathRequest req;
  req.set_path(dir.path() + "/in");
  v1::PutFilePathResponse resp;
  ASSERT_TRUE(sp->stub().PutFilePath(&ctx, req, &resp).ok());
  v1::GetStatusResponse st = sp->WaitJob(resp.status());
  EXPECT_EQ(st.status(), v1::STATUS_TYPE_DONE);
  EXPECT_EQ(st.items_done(), 4);  // the folder, its two files and the subfolder
  EXPECT_FALSE(st.has_items_total());
  // The job that has just ended, then 0, a negative index and one never handed out: each call
  // succeeds but reports nothing cancelled.
  for (int32_t idx : {resp.status(), 0, -3, 99}) {
    grpc::ClientContext cctx;
    v1::CancelJobRequest creq;
    creq.set_status(idx);
    v1::CancelJobResponse cresp;
    ASSERT_TRUE(sp->stub().CancelJob(&cctx, creq, &cresp).ok());
    EXPECT_FALSE(cresp.cancelled()) << idx;
  }
}

TEST(ServerProgram, ShutdownEndsTheProcessWithStatusZero) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  grpc::ClientContext ctx;
  v1::ShutdownResponse resp;
  sp->stub().Shutdown(&ctx, {}, &resp);  // the reply races with the stop
  // The exit status, not the reply, is the proof of a clean stop: the server logs its last line,
  // flushes its output and then calls _exit(0).
  EXPECT_EQ(sp->WaitExit(std::chrono::seconds(10)), 0);
  EXPECT_NE(sp->Stderr().find("grpc server shutting down"), std::string::npos);
}

// Two servers run one after the other on the same socket path and temporary folder. The first must
// create the missing folders and empty the cache; the second must start although the first one's
// socket file is still there.
TEST(ServerProgram, SocketIsPrivateStaleSocketReplacedAndCacheEmptied) {
  TempDir dir;
  std::string sock = dir.path() + "/new/deeper/s.sock";
  std::string temp = dir.path() + "/temp";
  std::string leftover = dir.Write("temp/_cache/old-entry", "stale");
  {
    auto sp = mustStart({{"-sock", sock, "-temp=" + temp}, {}, false});
    ASSERT_TRUE(sp);
    // The fixture's stub points at its own socket; wait for ours to appear.
    for (int i = 0; i < 400 && !fs::exists(sock); ++i) usleep(10000);
    // The wait above lasts at most 400 times 10 ms, about 4 seconds.
    ASSERT_TRUE(fs::exists(sock));
    struct stat st{};
    ASSERT_EQ(::stat(sock.c_str(), &st), 0);
    // The server binds under umask 077, so the group and other bits are already clear when the
    // file first appears, before its later chmod.
    EXPECT_EQ(st.st_mode & 077, 0u) << "socket reachable by other users";
    ASSERT_EQ(::stat((dir.path() + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The cache is emptied and made again before the socket is opened, so no further wait is
    // needed once the socket exists.
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::is_directory(temp + "/_cache"));
    ::kill(sp->pid(), SIGKILL);
    // SIGKILL leaves the server no chance to tidy up. The wait sees the old process gone before
    // the next one starts.
    sp->WaitExit(std::chrono::seconds(5));
  }
  // The killed server left its socket file behind; a new start replaces it.
  ASSERT_TRUE(fs::exists(sock));
  auto sp2 = mustStart({{"-sock", sock, "-temp", temp}, {}, false});
  ASSERT_TRUE(sp2);
  auto ch = grpc::CreateChannel("unix:" + sock, grpc::InsecureChannelCredentials());
  auto stub = v1::SorrelbyService::NewStub(ch);
  bool ok = false;
  // The stale file makes the socket's existence useless as a sign of readiness, so calls are
  // repeated until one succeeds. At 200 ms for a call and 20 ms between calls, this gives up after
  // about 44 seconds.
  for (int i = 0; i < 200 && !ok; ++i) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    ctx.set_wait_for_ready(true);
    v1::AboutResponse resp;
    ok = stub->About(&ctx, {}, &resp).ok();
    if (!ok) usleep(20000);
  }
  EXPECT_TRUE(ok);
}

// A TCP port is open to every local user: calls need the token that only the server's user
// can read.
TEST(ServerProgram, TcpListensOnLoopbackOnlyAndTakesCallsWithItsToken) {
  // Find a free port first.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which makes the kernel pick a free one; getsockname
  // then tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(s);

  TempDir dir;
  auto sp = mustStart({{"-port", std::to_string(port), "-temp", dir.path()}, {}, false});
  ASSERT_TRUE(sp);
  // Local TCP credentials match the kind the server uses for its TCP listener.
  auto ch = grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                grpc::experimental::LocalCredentials(LOCAL_TCP));
  auto stub = v1::SorrelbyService::NewStub(ch);
  // The start-up log names the token's file.
  const std::string mark = "calls need the token in ";
  std::string tokenPath;
  for (int i = 0; i < 400 && tokenPath.empty(); ++i) {
    std::string log = sp->Stderr();
    if (size_t at = log.find(mark); at != std::string::npos) {
      size_t from = at + mark.size();
      // The path ends at the space before "(call metadata", so it must hold no space itself.
      tokenPath = log.substr(from, log.find(' ', from) - from);
    } else {
      usleep(20000);
    }
  }
  ASSERT_FALSE(tokenPath.empty()) << sp->Stderr();
  struct stat fst;
  ASSERT_EQ(::stat(tokenPath.c_str(), &fst), 0);
  // Read and write for the owner alone; it is this mode that keeps the token from other local
  // users.
  EXPECT_EQ(fst.st_mode & 0777, 0600u);
  std::string token;
  std::ifstream(tokenPath) >> token;
  EXPECT_EQ(token.size(), 64u);
  auto about = [&](const std::string& given) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    ctx.set_wait_for_ready(true);
    // An empty argument sends no token entry at all, which tests a call without one rather than
    // one with an empty value.
    if (!given.empty()) ctx.AddMetadata("sorrelby-token", given);
    v1::AboutResponse resp;
    return stub->About(&ctx, {}, &resp);
  };
  grpc::Status st = about(token);
  ASSERT_TRUE(st.ok()) << st.error_message() << "\n" << sp->Stderr();
  // No token, one of the right length with other content, and the right one with a character
  // added, which a mere prefix comparison would let through.
  for (const std::string& wrong : {std::string(), std::string(64, '0'), token + "0"}) {
    EXPECT_EQ(about(wrong).error_code(), grpc::StatusCode::UNAUTHENTICATED) << wrong;
  }
  // Every listening socket on that port is bound to a loopback address.
  char hexPort[8];
  // The kernel's tables show ports as four upper-case hex digits: 51911 would be "CAC7".
  std::snprintf(hexPort, sizeof hexPort, "%04X", port);
  int listeners = 0;
  // The server listens on "localhost", which can stand for an IPv4 address, an IPv6 address or
  // both, so both tables are searched.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string slot, local, remote, state;
      ls >> slot >> local >> remote >> state;
      // State 0A is a listening socket; connections made by the calls above have other states and
      // are passed over.
      if (state != "0A" || local.substr(local.size() - 4) != hexPort) continue;
      ++listeners;
      std::string host = local.substr(0, local.find(':'));
      bool loop4 = host == "0100007F";
      // The same holds for each of the four words of an IPv6 address: the last word of ::1 reads
      // 01000000.
      bool loop6 = host == "00000000000000000000000001000000" ||
                   host == "0000000000000000FFFF00000100007F";  // ::ffff:127.0.0.1
      EXPECT_TRUE(loop4 || loop6) << "listening on " << local;
    }
  }
  // Without this, finding no listener at all would pass the loop unnoticed.
  EXPECT_GT(listeners, 0);
  EXPECT_NE(sp->Stderr().find("starting grpc server at 127.0.0.1:" + std::to_string(port)),
            std::string::npos);
}

// For help and bad options alike, the server prints the usage text on standard error and returns
// before it touches the cache folder or opens a listener.
TEST(ServerProgram, HelpAndBadOptionsExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : std::vector<Case>{{{"-h"}, 0}, {{"-nosuch"}, 2}, {{"-port=x"}, 2}}) {
    // Start only has to launch the program here; it is expected to end by itself.
    auto sp = mustStart({c.args, {}, false});
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->WaitExit(std::chrono::seconds(10)), c.status);
    EXPECT_NE(sp->Stderr().find("Usage of sorrelbyServer"), std::string::npos);
  }
}

}  // namespace
}  // namespace sorrelby
