#pragma once
// What sorrelby-cli's commands accept, and one invocation of a command (a step) in the form both
// the command line and a transfer file reduce to. A step is checked against its command
// before any server is started, so a typo in step 9 of a transfer fails before step 1 runs.
#include <map>
#include <string>
#include <vector>

namespace sorrelby::cli {

struct OptionInfo {
  std::string name;       // long name without dashes; also the key in a transfer file
  std::string valueName;  // empty for a flag; otherwise shown in help ("NAME")
  std::string help;
  bool isPath = false;    // made absolute when the step is read
};

struct OperandInfo {
  std::string name;       // shown in help ("PATH"); empty when the command takes none
  std::string key;        // the key that holds them in a transfer file ("path")
  int min = 0;
  int max = 0;            // -1: no limit
  bool isPath = false;
};

struct Step;

struct Command {
  std::string name;
  std::string summary;  // one line for the list of commands
  std::string details;  // shown by --help under the usage
  OperandInfo operands;
  std::vector<OptionInfo> options;
  // Checks values beyond their presence (an algorithm name, a report name); empty when fine.
  std::string (*check)(const Step&) = nullptr;

  const OptionInfo* FindOption(const std::string& name) const;
};

struct Step {
  const Command* cmd = nullptr;
  std::map<std::string, std::string> options;  // a flag that is set holds "true"
  std::vector<std::string> operands;
  std::string file;    // the transfer file the step comes from; empty on the command line
  int index = 0;       // its place there, from 1

  bool Flag(const std::string& name) const;
  std::string Value(const std::string& name, const std::string& fallback = {}) const;
  // The step's name for messages: "checksum", or "step 3 (checksum) of transfer.toml".
  std::string Label() const;
};

// Checks the number of operands and runs the command's own check; empty when the step is fine.
std::string CheckStep(const Step& step);

// `path` made absolute against `base` (a folder), "~/" expanded, "." and ".." folded. Symbolic
// links are left alone: the server reads what the user named.
std::string AbsolutePath(const std::string& path, const std::string& base);

}  // namespace sorrelby::cli
