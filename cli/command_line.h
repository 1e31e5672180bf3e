#pragma once
// sorrelby-cli's own argument parser: global options anywhere on the line, one command, the
// command's long options ("--name value" or "--name=value") and operands; "--" ends options.
// It produces the same Step a transfer file does, and the help texts.
#include <string>
#include <vector>

#include "command.h"

namespace sorrelby::cli {

struct Globals {
  std::string socket;  // connect to this server instead of starting one
  std::string server;  // start this server program instead of looking for one
  bool json = false;
  bool verbose = false;
  bool progress = true;
};

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Error;
  Globals globals;
  Step step;
  const Command* helpFor = nullptr;  // Help: that command's help; null for the overview
  std::string error;                     // Error: one line
};

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<Command>& commands);

std::string OverviewHelp(const std::vector<Command>& commands);
std::string CommandHelp(const Command& cmd);

}  // namespace sorrelby::cli
