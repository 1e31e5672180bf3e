#pragma once
// A transfer file: the steps of one transfer in TOML, run by `sorrelby-cli run FILE` against one
// server. Each [[step]] names its command with `do` and gives the command's options as keys of
// the same names (flags as booleans) and its operands under the command's operand key:
//
//   [[step]]
//   do = "add"
//   path = "incoming/acc-2024-017"   # relative paths are read from the file's own folder
//   exclude-system-files = true
//
// The whole file is read and every step checked before anything runs.
#include <string>
#include <vector>

#include "command.h"

namespace sorrelby::cli {

struct TransferFile {
  std::vector<Step> steps;
  std::string error;  // one line naming the file and the step; empty when the file is fine
};

TransferFile ReadTransferFile(const std::string& path, const std::vector<Command>& commands);
// The same from text already read; `name` is the file name used in messages and `folder` the
// folder that relative paths are read from.
TransferFile ParseTransferText(const std::string& text, const std::string& name, const std::string& folder,
                               const std::vector<Command>& commands);

}  // namespace sorrelby::cli
