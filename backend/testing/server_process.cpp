/*
 * Runs the server binary as a child process and talks to it over a unix socket inside a temporary
 * folder. Start forks, sets up the child's environment and polls until it answers; WaitJob polls
 * job states, and the destructor asks for a shutdown before it kills. Alive is the one place that
 * collects the child's exit status, and Start, WaitExit and the destructor go through it, so pid_
 * and exitStatus_ together tell whether a process still runs.
 */
#include "testing/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sorrelby::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "sorrelby-test-XXXXXX").string();
  // mkdtemp fills in the X's in place and creates the folder; on failure path_ stays empty, and
  // the destructor then removes nothing.
  if (char* p = ::mkdtemp(tmpl.data()); p != nullptr) path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& rel, const std::string& content) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string TempDir::Mkdir(const std::string& rel) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p);
  return p.string();
}

std::unique_ptr<ServerProcess> ServerProcess::Start(const Options& opts, std::string* error) {
  const char* bin = std::getenv("SORRELBY_SERVER");
  if (bin == nullptr || *bin == '\0') {
    *error = "SORRELBY_SERVER is not set";
    return nullptr;
  }
  std::unique_ptr<ServerProcess> sp(new ServerProcess());
  sp->temp_ = std::make_unique<TempDir>();
  sp->home_ = std::make_unique<TempDir>();
  sp->socket_ = sp->temp_->path() + "/run/sorrelby.sock";
  sp->stderrPath_ = sp->temp_->path() + "/stderr.log";

  std::vector<std::string> args = {bin};
  if (opts.args.empty()) {
    for (const char* a : {"-sock", sp->socket_.c_str(), "-temp", sp->temp_->path().c_str()}) {
      args.emplace_back(a);
    }
  } else {
    args.insert(args.end(), opts.args.begin(), opts.args.end());
  }
  std::map<std::string, std::string> env = {{"SORRELBY_HOME", sp->home_->path()},
                                            {"XDG_CACHE_HOME", sp->temp_->path() + "/cache"}};
  // Applied last, so a test can replace the two defaults, for instance to start a second server on
  // an existing data folder.
  for (const auto& [k, v] : opts.env) env[k] = v;

  pid_t pid = ::fork();
  if (pid < 0) {
    *error = "fork failed";
    return nullptr;
  }
  if (pid == 0) {
    // A server must never outlive its test: a crashed test would otherwise leave it holding
    // the test runner's output pipe open.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    FILE* f = std::fopen(sp->stderrPath_.c_str(), "w");
    if (f != nullptr) ::dup2(fileno(f), 2);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // From here a failed Start tidies up by itself: returning null destroys sp, whose destructor
  // stops the child.
  sp->pid_ = pid;
  sp->channel_ = grpc::CreateChannel("unix:" + sp->socket_, grpc::InsecureChannelCredentials());
  sp->stub_ = v1::SorrelbyService::NewStub(sp->channel_);
  if (!opts.waitReady) return sp;
  // The pauses alone add up to 200 * 25 ms = 5 s; if every call also used up its 200 ms deadline,
  // the wait would reach 45 s.
  for (int i = 0; i < 200; ++i) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    v1::AboutResponse resp;
    if (sp->stub_->About(&ctx, v1::AboutRequest(), &resp).ok()) return sp;
    if (!sp->Alive()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  *error = "server did not answer: " + sp->Stderr();
  return nullptr;
}

ServerProcess::~ServerProcess() {
  // False when the fork failed, so stub_ is not touched while it is still null.
  if (Alive()) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(1));
    v1::ShutdownResponse resp;
    stub_->Shutdown(&ctx, v1::ShutdownRequest(), &resp);
    if (WaitExit(std::chrono::seconds(5)) < 0) {
      ::kill(pid_, SIGKILL);
      // Collects the killed child, which would otherwise stay a zombie.
      WaitExit(std::chrono::seconds(5));
    }
  }
}

bool ServerProcess::Alive() {
  if (pid_ <= 0 || exitStatus_ >= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // waitpid can report an end only once, so the result is kept. A signal is stored as 128 plus
    // its number: SIGKILL, 9, gives 137.
    exitStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return r == 0;
}

int ServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (Alive()) {
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitStatus_;
}

v1::GetStatusResponse ServerProcess::WaitJob(int32_t index, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  v1::GetStatusResponse resp;
  while (true) {
    grpc::ClientContext ctx;
    v1::GetStatusRequest req;
    req.set_status(index);
    // Cleared each round so that a failed call cannot leave the previous answer in place.
    resp.Clear();
    stub_->GetStatus(&ctx, req, &resp);
    if (resp.status() != v1::STATUS_TYPE_WORKING || std::chrono::steady_clock::now() > end) {
      return resp;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ServerProcess::Stderr() const {
  std::ifstream in(stderrPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace sorrelby::testing
