/*
 * Holds the lookups on a step, the checks it must pass before it runs, and the path rule for
 * values typed by the user. CheckStep returns an empty string for a good step and otherwise one
 * message, for the first problem found.
 */
#include "command_spec.h"

#include <cstdlib>
#include <filesystem>

namespace sorrelby::cli {

const OptionSpec* CommandSpec::Option(const std::string& name) const {
  for (const OptionSpec& o : options) {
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
  const std::string name = spec ? spec->name : "?";
  if (file.empty()) return name;
  return "step " + std::to_string(index) + " (" + name + ") of " + file;
}

// Operand limits come first, then empty operands, then the command's own check, which can
// therefore count on the number of operands. step.spec must not be null here, although Label
// allows it.
std::string CheckStep(const Step& step) {
  const CommandSpec& spec = *step.spec;
  const int n = static_cast<int>(step.operands.size());
  if (n < spec.operands.min) {
    return spec.operands.min == 1 && spec.operands.max == 1
               ? spec.name + " needs " + spec.operands.name
               : spec.name + " needs at least " + std::to_string(spec.operands.min) + " " +
                     spec.operands.name;
  }
  // A negative maximum means no upper limit, as for add.
  if (spec.operands.max >= 0 && n > spec.operands.max) {
    if (spec.operands.max == 0) return spec.name + " takes no operands, got \"" + step.operands[0] + "\"";
    return spec.name + " takes at most " + std::to_string(spec.operands.max) + " " + spec.operands.name +
           ", got " + std::to_string(n);
  }
  for (const std::string& operand : step.operands) {
    if (operand.empty()) return spec.name + ": " + spec.operands.name + " is empty";
  }
  return spec.check ? spec.check(step) : std::string();
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
  namespace fs = std::filesystem;
  fs::path p(path);
  if (path == "~" || path.rfind("~/", 0) == 0) {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      // Skips "~/" and not just "~": joining home with "/in" would drop the home part, since "/in"
      // is absolute.
      p = fs::path(home) / path.substr(path.size() > 1 ? 2 : 1);
    }
  }
  if (p.is_relative()) p = fs::path(base) / p;
  std::string out = p.lexically_normal().string();
  // "dir/" and "dir" name the same folder; keep the form without the slash (but keep "/").
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace sorrelby::cli
