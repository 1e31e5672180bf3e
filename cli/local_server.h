#pragma once
// A private sorrelbyServer for one sorrelby-cli invocation, started the way the desktop client
// starts its own: a per-user working folder only the user can enter (mode 0700), a fresh folder
// inside it for this run holding the socket and the server's cache, and a parent-death signal so
// the server never outlives the command line. Stop() asks it to shut down, kills it if it does
// not go within a short grace time, and removes the run folder.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace sorrelby::cli {

// Where the server program is looked for, in order, for a command line installed at
// `selfDir`: beside it (the build folder), among the desktop client's assets, and in the
// package's private folder (../lib/sorrelby).
std::vector<std::string> ServerCandidates(const std::string& selfDir);

// The per-user parent of the run folders: $XDG_RUNTIME_DIR/sorrelby-cli when that folder is
// usable, else sorrelby-cli-<uid> in the temporary folder. Made 0700; an existing one must
// belong to the user and is tightened to 0700. Empty with `error` set when none is safe.
std::string PrivateWorkingFolder(std::string* error);

class LocalServer {
 public:
  struct Options {
    std::string program;  // empty: the first of ServerCandidates that exists
    bool passLog = false;  // the server's log goes to our standard error instead of a file
  };

  // Starts the server and waits until it answers with the accepted version. On failure returns
  // null with `error` set to one plain line.
  static std::unique_ptr<LocalServer> Start(const Options& options, std::string* error);
  ~LocalServer();

  const std::string& socketPath() const { return socket_; }
  // Shutdown, then kill after a grace time; removes the run folder. Safe to call twice.
  void Stop();
  // Kills at once (an interrupted command line); removes the run folder.
  void Kill();

 private:
  LocalServer() = default;
  bool Exited(int* status);  // reaps the process when it has ended
  std::string LastLogLine() const;
  void RemoveRunFolder();

  pid_t pid_ = -1;
  std::string runFolder_, socket_, logPath_, program_;
};

}  // namespace sorrelby::cli
