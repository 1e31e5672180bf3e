#pragma once
// Test fixture: runs the real sorrelbyServer binary on a private socket with a fresh data
// directory, and gives a gRPC stub to call it.
#include <grpcpp/grpcpp.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sorrelby/v1/sorrelby.grpc.pb.h"

namespace sorrelby::testing {

// A fresh folder below the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file (creating parent folders) and returns its path.
  std::string Write(const std::string& rel, const std::string& content) const;
  std::string Mkdir(const std::string& rel) const;

 private:
  std::string path_;
};

class ServerProcess {
 public:
  struct Options {
    std::vector<std::string> args;              // replaces the default "-sock S -temp T"
    std::map<std::string, std::string> env;     // added to the environment
    bool waitReady = true;
  };

  // Starts the binary named by $SORRELBY_SERVER. Returns null (with `error` set) on failure.
  static std::unique_ptr<ServerProcess> Start(const Options& opts, std::string* error);
  static std::unique_ptr<ServerProcess> Start() {
    std::string ignored;
    return Start(Options{}, &ignored);
  }
  ~ServerProcess();

  v1::SorrelbyService::Stub& stub() { return *stub_; }
  const std::string& socketPath() const { return socket_; }
  const std::string& tempDir() const { return temp_->path(); }
  const std::string& homeDir() const { return home_->path(); }
  pid_t pid() const { return pid_; }

  // Polls GetStatus until the job leaves STATUS_TYPE_WORKING or the timeout passes.
  v1::GetStatusResponse WaitJob(int32_t index,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for the process to end; returns its exit status, or -1 on timeout.
  int WaitExit(std::chrono::milliseconds timeout);
  bool Alive();
  // Everything the server wrote to standard error so far.
  std::string Stderr() const;

 private:
  ServerProcess() = default;
  std::unique_ptr<TempDir> temp_, home_;
  std::string socket_, stderrPath_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<v1::SorrelbyService::Stub> stub_;
};

}  // namespace sorrelby::testing
