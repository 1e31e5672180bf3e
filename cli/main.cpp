// sorrelby-cli: the steps of a transfer from scripts, against a server of its own or a running one.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "command_line.h"
#include "commands.h"
#include "local_server.h"
#include "session.h"
#include "transfer_file.h"

using namespace sorrelby::cli;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// 128 plus 2, the number of SIGINT, as shells report it; used for the other stop signals too.
constexpr int kInterrupted = 130;

// Sets a flag and nothing more, as little else is allowed inside a signal handler. RunSteps reads
// it between steps and Session::Wait between polls.
void OnStopSignal(int) { gInterrupted = true; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A closed pipe on standard output must not end us before the server is stopped.
  std::signal(SIGPIPE, SIG_IGN);
}

void PrintError(const std::string& error, const std::string& detail, bool verbose) {
  std::fprintf(stderr, "sorrelby-cli: %s\n", error.c_str());
  if (verbose && !detail.empty()) std::fprintf(stderr, "sorrelby-cli: detail: %s\n", detail.c_str());
}

void Report(const Step& step, const Outcome& outcome, const Globals& globals) {
  if (globals.json) {
    nlohmann::json line = {{"step", step.cmd->name}, {"ok", outcome.ok}};
    if (step.index > 0) line["index"] = step.index;
    // Members from the step replace "step", "ok" or "index" if they share the name; "error" is set
    // afterwards and so wins over them.
    for (auto& [key, value] : outcome.data.items()) line[key] = value;
    if (!outcome.ok) line["error"] = outcome.error;
    // With the replace handler, text that is not valid UTF-8 gets substitute characters; the
    // default would throw. endl flushes, so a reader sees each step as it ends.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  } else if ((outcome.ok || outcome.textOnFailure) && !outcome.text.empty()) {
    std::cout << outcome.text << std::endl;
  }
  if (!outcome.ok) PrintError(step.file.empty() ? outcome.error : step.Label() + ": " + outcome.error,
                              outcome.detail, globals.verbose);
}

// Runs the steps in order against one server; stops at the first that fails.
int RunSteps(const std::vector<Step>& steps, const Globals& globals) {
  std::unique_ptr<LocalServer> local;
  std::string socket = globals.socket;
  if (socket.empty()) {
    std::string error;
    local = LocalServer::Start({globals.server, globals.verbose}, &error);
    if (!local) {
      PrintError(error, {}, globals.verbose);
      return kFailed;
    }
    socket = local->socketPath();
  } else if (!std::filesystem::exists(socket)) {
    PrintError("no server socket at " + socket, {}, globals.verbose);
    return kFailed;
  }

  // Declared before the session, which keeps a reference to it, so that it is destroyed after it.
  ProgressBar progress(globals.progress && ::isatty(STDERR_FILENO), STDERR_FILENO);
  Session session(socket, progress);
  int status = 0;
  for (const Step& step : steps) {
    if (gInterrupted) {
      status = kInterrupted;
      break;
    }
    Outcome outcome = RunStep(step, session);
    Report(step, outcome, globals);
    if (!outcome.ok) {
      // An interrupted job that had already finished is ok and does not come here: the check at
      // the top of the loop ends the run, or the status stays 0 if it was the last step.
      status = outcome.interrupted || gInterrupted ? kInterrupted : kFailed;
      break;
    }
  }
  // Only a server started here is stopped; one named by its socket keeps running.
  if (local) local->Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // The current folder can be unreadable, for instance when it has been deleted.
  if (ec) cwd = "/";
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = ParseCommandLine(args, cwd, Commands());
  switch (line.action) {
    case CommandLine::Action::Error:
      PrintError(line.error, {}, false);
      return kUsage;
    case CommandLine::Action::Help:
      std::cout << (line.helpFor ? CommandHelp(*line.helpFor) : OverviewHelp(Commands()));
      return 0;
    case CommandLine::Action::Version:
      std::cout << "sorrelby-cli " << SORRELBY_VERSION << "\n";
      return 0;
    case CommandLine::Action::Run:
      break;
  }

  std::vector<Step> steps;
  if (line.step.cmd->name == "run") {
    TransferFile file = ReadTransferFile(line.step.operands[0], Commands());
    // A faulty transfer file ends the run here, before a server is started.
    if (!file.error.empty()) {
      PrintError(file.error, {}, false);
      return kUsage;
    }
    steps = std::move(file.steps);
  } else {
    steps.push_back(line.step);
  }
  // Installed before the server starts, so that a signal during the start just sets the flag, and
  // RunSteps then stops the server before the first step.
  InstallSignalHandlers();
  return RunSteps(steps, line.globals);
}
