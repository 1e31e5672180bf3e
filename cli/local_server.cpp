/*
 * Runs a server program as a child process and hands back an object that owns both the process and
 * the folder made for its run. Start picks the program, makes the folder, forks, and then calls
 * About until the right version answers, the child ends or time runs out. Once the object exists,
 * a failing Start cleans up by letting it go, since the destructor calls Stop. Stop asks over the
 * socket and then goes through Kill, which removes the folder. Exited reaps the child and sets
 * pid_ to -1, so later steps leave that pid alone.
 */
#include "local_server.h"

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channel.h"
#include "server/version.h"
#include "sorrelby/v1/sorrelby.grpc.pb.h"

namespace sorrelby::cli {

namespace fs = std::filesystem;
namespace v1 = sorrelby::v1;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kProbeDeadline = std::chrono::milliseconds(200);
constexpr auto kShutdownDeadline = std::chrono::seconds(1);
constexpr auto kStopGrace = std::chrono::milliseconds(2000);

// The regular-file test is needed because execute permission on a folder only means that it can be
// entered.
bool IsProgram(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string SelfFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

// The folder `parent/name`, made 0700 if new; an existing one must be a folder of ours.
std::string EnsurePrivateFolder(const std::string& parent, const std::string& name, std::string* error) {
  const std::string path = parent + "/" + name;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return {};
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link under this name fails the folder test instead
  // of passing for its target.
  if (::lstat(path.c_str(), &st) != 0) {
    *error = "cannot inspect " + path + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return {};
  }
  if (st.st_uid != ::geteuid()) {
    *error = path + " belongs to another user";
    return {};
  }
  // Any bit for group or others triggers the change: 0755 & 077 is 055, while 0700 gives 0 and is
  // left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    *error = "cannot restrict " + path + ": " + std::strerror(errno);
    return {};
  }
  return path;
}

}  // namespace

std::vector<std::string> ServerCandidates(const std::string& selfDir) {
  // With /usr/bin as selfDir the last entry becomes /usr/lib/sorrelby/sorrelbyServer. Start's
  // message names the first, second and last entries, so it has to change if the list grows.
  return {selfDir + "/sorrelbyServer", selfDir + "/data/app/assets/sorrelbyServer",
          fs::path(selfDir + "/../lib/sorrelby/sorrelbyServer").lexically_normal().string()};
}

std::string PrivateWorkingFolder(std::string* error) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && ::access(runtime, W_OK) == 0) {
      // A failure here is not reported: the temporary folder is tried next, and its error is the
      // one the caller sees.
      std::string ignored;
      std::string folder = EnsurePrivateFolder(runtime, "sorrelby-cli", &ignored);
      if (!folder.empty()) return folder;
    }
  }
  std::error_code ec;
  std::string tmp = fs::temp_directory_path(ec).string();
  if (ec || tmp.empty()) tmp = "/tmp";
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  return EnsurePrivateFolder(tmp, "sorrelby-cli-" + std::to_string(::geteuid()), error);
}

std::unique_ptr<LocalServer> LocalServer::Start(const Options& options, std::string* error) {
  std::string program = options.program;
  if (program.empty()) {
    const std::vector<std::string> candidates = ServerCandidates(SelfFolder());
    for (const std::string& c : candidates) {
      if (IsProgram(c)) {
        program = c;
        break;
      }
    }
    if (program.empty()) {
      *error = "no server program found (looked for " + candidates.front() + ", " + candidates[1] + " and " +
               candidates.back() + "); install the sorrelby package or pass --server";
      return nullptr;
    }
  } else if (!IsProgram(program)) {
    *error = "cannot start the server: " + program + " is not a program that can be run";
    return nullptr;
  }

  std::string folderError;
  const std::string parent = PrivateWorkingFolder(&folderError);
  if (parent.empty()) {
    *error = "no private working folder for the server: " + folderError;
    return nullptr;
  }
  // mkdtemp replaces the X's in this string itself, so after the call tmpl holds the real path.
  std::string tmpl = parent + "/run-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    *error = "cannot create a working folder in " + parent + ": " + std::strerror(errno);
    return nullptr;
  }

  std::unique_ptr<LocalServer> server(new LocalServer());
  server->program_ = program;
  server->runFolder_ = tmpl;
  server->socket_ = tmpl + "/sorrelby.sock";
  server->logPath_ = tmpl + "/server.log";
  // sun_path must also hold the ending zero byte, hence >=: with its 108 bytes on Linux, a path of
  // 107 fits and one of 108 does not.
  if (server->socket_.size() >= sizeof(sockaddr_un::sun_path)) {
    *error = "the working folder " + tmpl + " is too deep for a socket; set TMPDIR to a shorter folder";
    return nullptr;  // the destructor removes the folder
  }

  // Everything the child needs is prepared here: between fork and exec only plain system calls.
  int logFd = -1;
  if (!options.passLog) logFd = ::open(server->logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int execPipe[2];
  // Carries the errno of a failed exec back to the parent. Both ends are close-on-exec, so a
  // successful exec closes the child's write end without a byte sent.
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    *error = std::string("cannot start the server: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> args = {program, "-sock", server->socket_, "-temp", server->runFolder_};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change after this.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parentPid = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("cannot start the server: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // Never outlive the command line, even when it is killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers a parent that ends after prctl; one that ended before it shows up as
    // a changed parent pid.
    if (::getppid() != parentPid) ::_exit(1);
    // Its own process group: Ctrl-C reaches the command line, which cancels and stops cleanly.
    ::setpgid(0, 0);
    if (nullFd >= 0) {
      ::dup2(nullFd, 0);
      ::dup2(nullFd, 1);
    }
    // Copies made by dup2 are not close-on-exec, so they stay open in the server while the
    // original descriptors close.
    if (logFd >= 0) ::dup2(logFd, 2);
    ::execv(argv[0], argv.data());
    // Saved first, as write may change errno. _exit then skips the exit handlers and stdio buffers
    // copied from the parent.
    const int e = errno;
    [[maybe_unused]] ssize_t n = ::write(execPipe[1], &e, sizeof e);
    ::_exit(127);
  }
  // From here on, a return without the server makes the destructor stop and reap the child.
  server->pid_ = pid;
  ::close(execPipe[1]);
  if (logFd >= 0) ::close(logFd);
  if (nullFd >= 0) ::close(nullFd);
  int execErrno = 0;
  // Blocks until exec succeeds (0 bytes) or the child sends its errno. The parent's own write end
  // has to be closed by now, or end-of-file would never come.
  const ssize_t got = ::read(execPipe[0], &execErrno, sizeof execErrno);
  ::close(execPipe[0]);
  if (got == sizeof execErrno) {
    *error = "cannot start the server " + program + ": " + std::strerror(execErrno);
    return nullptr;
  }

  auto stub = v1::SorrelbyService::NewStub(MakeChannel(server->socket_));
  const auto giveUp = std::chrono::steady_clock::now() + kStartTimeout;
  while (true) {
    int status = 0;
    if (server->Exited(&status)) {
      std::string last = server->LastLogLine();
      *error = "the server stopped while starting (" + program + ", exit status " + std::to_string(status) + ")" +
               (last.empty() ? "" : ": " + last);
      return nullptr;
    }
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kProbeDeadline);
    // Lets a probe wait out its 200 ms for the socket to appear; failing at once on a refused
    // connection would make this loop spin.
    ctx.set_wait_for_ready(true);
    v1::AboutResponse about;
    if (stub->About(&ctx, v1::AboutRequest(), &about).ok()) {
      if (about.version() != server::kServerVersion) {
        *error = "the server " + program + " has version " + about.version() + ", this command line needs " +
                 std::string(server::kServerVersion);
        return nullptr;
      }
      return server;
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      *error = "the server " + program + " did not answer within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStartTimeout).count()) + " seconds";
      return nullptr;
    }
  }
}

LocalServer::~LocalServer() { Stop(); }

bool LocalServer::Exited(int* status) {
  if (pid_ <= 0) return true;
  int st = 0;
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return false;
  // A death by signal becomes 128 plus its number, as in shells: SIGKILL, number 9, gives 137.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  pid_ = -1;
  return true;
}

std::string LocalServer::LastLogLine() const {
  std::ifstream in(logPath_);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  // Log lines begin with "YYYY/MM/DD HH:MM:SS "; the message alone is what helps.
  if (last.size() > 20 && last[4] == '/' && last[13] == ':') last = last.substr(20);
  return last;
}

void LocalServer::Stop() {
  if (pid_ > 0 && !Exited(nullptr)) {
    auto stub = v1::SorrelbyService::NewStub(MakeChannel(socket_));
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kShutdownDeadline);
    v1::ShutdownResponse reply;
    const bool asked = stub->Shutdown(&ctx, v1::ShutdownRequest(), &reply).ok();
    // A server that did not accept the request gets no grace: the loop looks once and Kill
    // follows.
    const auto until = std::chrono::steady_clock::now() + (asked ? kStopGrace : std::chrono::milliseconds(0));
    while (!Exited(nullptr) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Kill();
}

void LocalServer::Kill() {
  if (pid_ > 0 && !Exited(nullptr)) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    // A signal can interrupt the wait; without the retry the child might be left unreaped.
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  RemoveRunFolder();
}

void LocalServer::RemoveRunFolder() {
  if (runFolder_.empty()) return;
  std::error_code ec;
  // The error_code form reports filesystem errors without throwing, which matters because the
  // destructor comes through here. Clearing the name then turns a second call into a no-op.
  fs::remove_all(runFolder_, ec);
  runFolder_.clear();
}

}  // namespace sorrelby::cli
