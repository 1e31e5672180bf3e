/*
 * Looks up options and checks and labels a step, and turns path text into absolute paths. Lookups
 * read the step's own option map, while the rules for operands come from the Command it points to.
 * CheckStep stops at the first problem and returns it as message text.
 */
#include "command.h"

#include <cstdlib>
#include <filesystem>

namespace sorrelby::cli {

const OptionInfo* Command::FindOption(const std::string& name) const {
  for (const OptionInfo& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

bool Step::Flag(const std::string& name) const {
  auto it = options.find(name);
  return it != options.end() && it->second == "true";
}

std::string Step::Value(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

std::string Step::Label() const {
  const std::string name = cmd ? cmd->name : "?";
  if (file.empty()) return name;
  return "step " + std::to_string(index) + " (" + name + ") of " + file;
}

// Needs a non-null step.cmd, unlike Label, which prints "?" without one.
std::string CheckStep(const Step& step) {
  const Command& cmd = *step.cmd;
  const int n = static_cast<int>(step.operands.size());
  if (n < cmd.operands.min) {
    return cmd.operands.min == 1 && cmd.operands.max == 1
               ? cmd.name + " needs " + cmd.operands.name
               : cmd.name + " needs at least " + std::to_string(cmd.operands.min) + " " +
                     cmd.operands.name;
  }
  // A negative max skips this test, so any count from min up passes.
  if (cmd.operands.max >= 0 && n > cmd.operands.max) {
    if (cmd.operands.max == 0) return cmd.name + " takes no operands, got \"" + step.operands[0] + "\"";
    return cmd.name + " takes at most " + std::to_string(cmd.operands.max) + " " + cmd.operands.name +
           ", got " + std::to_string(n);
  }
  for (const std::string& operand : step.operands) {
    if (operand.empty()) return cmd.name + ": " + cmd.operands.name + " is empty";
  }
  // Runs last, so a command's own check can rely on the operand count being in range and no
  // operand being empty.
  return cmd.check ? cmd.check(step) : std::string();
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
  namespace fs = std::filesystem;
  fs::path p(path);
  if (path == "~" || path.rfind("~/", 0) == 0) {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      // Skips "~/" whole: "~/a" must append "a", since appending "/a" would replace the home
      // folder. A lone "~" appends nothing.
      p = fs::path(home) / path.substr(path.size() > 1 ? 2 : 1);
    }
  }
  // Without an absolute HOME, "~/a" is still relative here and lands under base as a folder named
  // "~".
  if (p.is_relative()) p = fs::path(base) / p;
  std::string out = p.lexically_normal().string();
  // "dir/" and "dir" name the same folder; keep the form without the slash (but keep "/").
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace sorrelby::cli
