/*
 * Turns a TOML transfer file into a list of checked steps, or into one error message.
 * ReadTransferFile tests the file and reads it whole, then passes the text and the file's folder
 * to ParseTransferText. That matches each [[step]] to a command, sorts its keys into operands and
 * options, resolves path values against the folder and runs CheckStep. The first problem ends the
 * work through Fail, whose result holds no steps, so a caller never gets half a list. The steps
 * point into the caller's command list, which must outlive them.
 */
#include "transfer_file.h"

#include "common/toml.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sorrelby::cli {

namespace {

// The longest transfer file read; anything larger is not a list of steps.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

// Lets keys be written with underscores: "exclude_system_files" is looked up as
// "exclude-system-files".
std::string KeyName(std::string key) {
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

// A scalar as the command line would have spelled it; false when it is not a scalar.
bool ScalarText(const toml::node& node, std::string* out) {
  if (auto s = node.value<std::string>(); s && node.is_string()) *out = *s;
  else if (node.is_integer()) *out = std::to_string(*node.value<int64_t>());
  else if (node.is_floating_point()) {
    std::ostringstream os;
    // Uses the stream's default format of six significant digits, so 2.0 becomes "2" and 0.1234567
    // becomes "0.123457". A value that needs its exact spelling has to be quoted in the file.
    os << *node.value<double>();
    *out = os.str();
  } else return false;
  return true;
}

TransferFile Fail(const std::string& name, const std::string& message) {
  TransferFile out;
  out.error = name + ": " + message;
  return out;
}

}  // namespace

TransferFile ParseTransferText(const std::string& text, const std::string& name, const std::string& folder,
                               const std::vector<Command>& commands) {
  TomlDocument parsed = ParseToml(text, name);
  if (!parsed.table) return Fail(name, "not valid TOML: line " + std::to_string(parsed.line) + ": " + parsed.error);
  const toml::table& root = *parsed.table;
  for (const auto& [key, node] : root) {
    if (key.str() != "step") return Fail(name, "unknown key \"" + std::string(key.str()) + "\"; steps are written [[step]]");
  }
  // A single [step] table or a plain value is not an array, so it gives nullptr and gets the same
  // message as a file without steps.
  const toml::array* steps = root["step"].as_array();
  if (steps == nullptr || steps->empty()) return Fail(name, "no steps; write each one as [[step]] with do = \"COMMAND\"");

  TransferFile out;
  int index = 0;
  for (const toml::node& item : *steps) {
    ++index;
    // Counted from 1, so messages and Step::index match how a reader counts the [[step]] blocks.
    const std::string where = "step " + std::to_string(index);
    const toml::table* table = item.as_table();
    if (table == nullptr) return Fail(name, where + " is not a table; write it as [[step]]");
    const std::string command = (*table)["do"].value_or(std::string());
    if (command.empty()) return Fail(name, where + " has no do = \"COMMAND\"");
    const Command* cmd = nullptr;
    for (const Command& c : commands) {
      if (c.name == command) cmd = &c;
    }
    if (cmd == nullptr) return Fail(name, where + ": unknown command \"" + command + "\"");
    // Refused here so that transfer files cannot nest or call themselves.
    if (cmd->name == "run") return Fail(name, where + ": a transfer file cannot run another one");

    Step step;
    step.cmd = cmd;
    step.file = name;
    step.index = index;
    const std::string label = where + " (" + command + ")";
    for (const auto& [rawKey, value] : *table) {
      const std::string key = KeyName(std::string(rawKey.str()));
      if (key == "do") continue;
      // The test for an empty operand key matters because TOML allows a quoted empty key, which
      // would otherwise match a command that takes no operands.
      if (!cmd->operands.key.empty() && key == cmd->operands.key) {
        auto add = [&](const std::string& v) {
          // An empty path is kept as it is and not resolved against the folder.
          step.operands.push_back(cmd->operands.isPath && !v.empty() ? AbsolutePath(v, folder) : v);
        };
        std::string scalar;
        if (ScalarText(value, &scalar)) {
          add(scalar);
        } else if (const toml::array* list = value.as_array()) {
          for (const toml::node& element : *list) {
            // List elements must be scalars too: a boolean or a nested list ends the parse.
            if (!ScalarText(element, &scalar)) return Fail(name, label + ": " + key + " must hold texts");
            add(scalar);
          }
        } else if (const toml::table* pairs = value.as_table()) {
          // NAME = "value" pairs, for commands whose operands are NAME=VALUE; TOML keeps no
          // order among them, so they come in name order (a list keeps the writer's order).
          for (const auto& [k, v] : *pairs) {
            if (!ScalarText(v, &scalar)) return Fail(name, label + ": " + key + "." + std::string(k.str()) + " must be a text");
            add(std::string(k.str()) + "=" + scalar);
          }
        } else {
          return Fail(name, label + ": " + key + " must be a text or a list of texts");
        }
        // The operand key is settled before options are looked up, so an option of the same name
        // would not be reached.
        continue;
      }
      const OptionInfo* option = cmd->FindOption(key);
      if (option == nullptr) {
        // Starts with the operand key, if there is one, so for a command with operand "path" and
        // one flag the message reads "known: path, exclude-system-files".
        std::string known = cmd->operands.key;
        for (const OptionInfo& o : cmd->options) known += (known.empty() ? "" : ", ") + o.name;
        return Fail(name, label + ": unknown key \"" + std::string(rawKey.str()) + "\"" +
                              (known.empty() ? "" : " (known: " + known + ")"));
      }
      // An option without a value name is a flag. False stores nothing, the same as leaving the
      // key out, and a quoted "true" is refused.
      if (option->valueName.empty()) {
        if (!value.is_boolean()) return Fail(name, label + ": " + key + " must be true or false");
        if (*value.value<bool>()) step.options[key] = "true";
        continue;
      }
      std::string scalar;
      // An empty text is refused for an option, while an empty operand gets past this loop and on
      // to CheckStep.
      if (!ScalarText(value, &scalar) || scalar.empty()) return Fail(name, label + ": " + key + " must be a text");
      step.options[key] = option->isPath ? AbsolutePath(scalar, folder) : scalar;
    }
    // The system reads a text only up to a NUL: a path "a\0b" would quietly become "a".
    auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    for (const std::string& operand : step.operands) {
      if (hasNul(operand)) return Fail(name, label + ": " + cmd->operands.key + " holds a NUL character");
    }
    for (const auto& [key, value] : step.options) {
      if (hasNul(value)) return Fail(name, label + ": " + key + " holds a NUL character");
    }
    // Runs last, when operands and options are complete, and applies the command's own rules to
    // the values in their final form, with paths already resolved.
    if (std::string problem = CheckStep(step); !problem.empty()) return Fail(name, label + ": " + problem);
    out.steps.push_back(std::move(step));
  }
  return out;
}

TransferFile ReadTransferFile(const std::string& path, const std::vector<Command>& commands) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    // exists() only picks the wording: a folder is "not a file", a missing path "no such file".
    return Fail(path, fs::exists(path, ec) ? "not a file" : "no such file");
  }
  // Exactly 1,048,576 bytes still passes. If the size cannot be read, file_size returns the
  // largest uintmax_t, so that file is refused here as well.
  if (fs::file_size(path, ec) > kMaxFileBytes) return Fail(path, "too large for a transfer file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path, "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // "in/a.toml" gives "in", while a bare "a.toml" has an empty parent and falls back to "." below.
  const std::string folder = fs::path(path).parent_path().string();
  return ParseTransferText(text.str(), path, folder.empty() ? "." : folder, commands);
}

}  // namespace sorrelby::cli
