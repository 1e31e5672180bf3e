/*
 * Turns an argument list into a step ready to run, or into a request for help, the version or an
 * error line, and renders the help texts from the same command table. ParseCommandLine goes
 * through the arguments once, collecting options, globals and operands; after that it settles help
 * first, then version, and last the operands and CheckStep. The command has to be found before its
 * own options can be recognised. Results point into the caller's command list, so that list must
 * outlive them.
 */
#include "command_line.h"

#include <algorithm>

namespace sorrelby::cli {

namespace {

struct GlobalOption {
  const char* name;
  const char* valueName;  // null for a flag
  const char* help;
};

// Drives both the lookup in FindGlobal and the option list in OverviewHelp. A new entry also needs
// its own branch at the end of the parser's loop, or it is accepted and has no effect.
constexpr GlobalOption kGlobals[] = {
    {"socket", "PATH", "use the server already listening on this socket; nothing is started or stopped"},
    {"server", "PATH", "start this server program instead of the installed one"},
    {"json", nullptr, "print one JSON object per step on standard output"},
    {"verbose", nullptr, "show the server's log and the transport's own error texts"},
    {"no-progress", nullptr, "no progress bar, even on a terminal"},
    {"help", nullptr, "show help (also after a command)"},
    {"version", nullptr, "show the version"},
};

const GlobalOption* FindGlobal(const std::string& name) {
  for (const GlobalOption& g : kGlobals) {
    if (name == g.name) return &g;
  }
  return nullptr;
}

const Command* FindCommand(const std::vector<Command>& commands, const std::string& name) {
  for (const Command& c : commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so options read before the mistake do not reach the caller.
CommandLine Fail(std::string message) {
  CommandLine out;
  out.action = CommandLine::Action::Error;
  out.error = std::move(message);
  return out;
}

// Text at or beyond the width is not cut; the two spaces still separate it from the next column.
std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s + "  ";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<Command>& commands) {
  CommandLine out;
  bool help = false, version = false, optionsEnded = false;
  const Command* cmd = nullptr;
  std::vector<std::string> operands;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" and an empty argument are too short to be options, so they count as words here.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (cmd == nullptr) {
        // "help" is special only until a command is found: `help add` asks for add's help, while
        // in `add help` it is an operand.
        if (arg == "help") {
          help = true;
          continue;
        }
        cmd = FindCommand(commands, arg);
        if (cmd == nullptr) return Fail("unknown command \"" + arg + "\"; see sorrelby-cli --help");
        continue;
      }
      operands.push_back(arg);
      continue;
    }
    if (arg == "-h") {
      help = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) return Fail("unknown option \"" + arg + "\"; options are written --name");
    std::string name = arg.substr(2), value;
    bool inlineValue = false;
    // Splits at the first "=", so --query=Extension=pdf gives the name query and the value
    // Extension=pdf. The value is copied out before the name is cut.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    // The command's options win over the globals: `uuid --version 5` sets the UUID version, while
    // --version before the command asks for the program's. A command's option written before the
    // command is therefore unknown.
    const OptionInfo* option = cmd ? cmd->FindOption(name) : nullptr;
    const GlobalOption* global = option ? nullptr : FindGlobal(name);
    if (option == nullptr && global == nullptr) {
      return Fail(cmd ? cmd->name + " has no option --" + name + "; see sorrelby-cli " + cmd->name + " --help"
                       : "unknown option --" + name + "; see sorrelby-cli --help");
    }
    const bool takesValue = option ? !option->valueName.empty() : global->valueName != nullptr;
    if (!takesValue && inlineValue) return Fail("--" + name + " takes no value");
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) return Fail("--" + name + " needs a value");
      // The next argument is taken whatever it looks like: in `--query --json` the query is
      // "--json".
      value = args[++i];
    }
    // Catches `--socket=` as well as an empty argument after the name.
    if (takesValue && value.empty()) return Fail("--" + name + " needs a value");
    if (option) {
      // A flag is stored as "true", the text Step::Flag compares with. A repeated option keeps its
      // last value.
      out.step.options[name] = takesValue ? (option->isPath ? AbsolutePath(value, cwd) : value) : "true";
      continue;
    }
    if (name == "socket") out.globals.socket = AbsolutePath(value, cwd);
    else if (name == "server") out.globals.server = AbsolutePath(value, cwd);
    else if (name == "json") out.globals.json = true;
    else if (name == "verbose") out.globals.verbose = true;
    else if (name == "no-progress") out.globals.progress = false;
    else if (name == "help") help = true;
    else if (name == "version") version = true;
  }

  // Help is settled before the operand count is checked, so `add --help` works without a PATH. A
  // mistake in an option has already returned an error by now.
  if (help) {
    out.action = CommandLine::Action::Help;
    out.helpFor = cmd;
    return out;
  }
  if (version) {
    out.action = CommandLine::Action::Version;
    return out;
  }
  if (cmd == nullptr) return Fail("no command given; see sorrelby-cli --help");
  out.step.cmd = cmd;
  for (std::string& operand : operands) {
    // AbsolutePath would turn an empty operand into cwd itself, so it stays empty and CheckStep
    // can refuse it.
    out.step.operands.push_back(cmd->operands.isPath && !operand.empty() ? AbsolutePath(operand, cwd) : operand);
  }
  if (std::string problem = CheckStep(out.step); !problem.empty()) return Fail(problem);
  out.action = CommandLine::Action::Run;
  return out;
}

std::string OverviewHelp(const std::vector<Command>& commands) {
  std::string text =
      "Usage: sorrelby-cli [OPTIONS] COMMAND [ARGS]\n"
      "\n"
      "Runs the steps of a transfer without the desktop window: add content, checksums,\n"
      "identification, arrangement, BagIt/OPEX/CSV output, commit and bag validation.\n"
      "\n"
      "Each invocation starts its own, empty server (the workspace lives in memory) and stops it\n"
      "when the command ends. Steps that build on each other therefore belong in one transfer\n"
      "file run with `sorrelby-cli run transfer.toml`, or are sent one by one to a server that\n"
      "keeps running, given with --socket.\n"
      "\n"
      "Commands:\n";
  size_t width = 0;
  for (const Command& c : commands) width = std::max(width, c.name.size());
  for (const Command& c : commands) text += "  " + Pad(c.name, width) + c.summary + "\n";
  text += "\nOptions:\n";
  for (const GlobalOption& g : kGlobals) {
    std::string left = std::string("--") + g.name + (g.valueName ? std::string(" ") + g.valueName : "");
    text += "  " + Pad(left, 17) + g.help + "\n";
  }
  text +=
      "\n"
      "Exit status: 0 when every step succeeded, 1 when a step failed, 2 for a usage error,\n"
      "130 when interrupted. Errors are one line on standard error.\n"
      "Run `sorrelby-cli COMMAND --help` for a command's options.\n";
  return text;
}

std::string CommandHelp(const Command& cmd) {
  std::string usage = "Usage: sorrelby-cli " + cmd.name;
  if (!cmd.options.empty()) usage += " [OPTIONS]";
  if (!cmd.operands.name.empty()) {
    std::string operand = cmd.operands.name;
    // An upper limit other than 1 gets dots and a lower limit of 0 gets brackets: add shows
    // PATH..., commit shows [DIR].
    if (cmd.operands.max != 1) operand += "...";
    usage += cmd.operands.min == 0 ? " [" + operand + "]" : " " + operand;
  }
  std::string text = usage + "\n\n" + cmd.summary + ".\n";
  if (!cmd.details.empty()) text += "\n" + cmd.details + "\n";
  if (!cmd.options.empty()) {
    text += "\nOptions:\n";
    for (const OptionInfo& o : cmd.options) {
      std::string left = "--" + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
      text += "  " + Pad(left, 22) + o.help + "\n";
    }
  }
  if (!cmd.operands.key.empty() || !cmd.options.empty()) {
    text += "\nIn a transfer file: do = \"" + cmd.name + "\"";
    if (!cmd.operands.key.empty()) text += ", " + cmd.operands.key + " = ...";
    if (!cmd.options.empty()) text += ", and each option as a key (" + cmd.options.front().name + " = ...)";
    text += ".\n";
  }
  text += "\nGlobal options (--socket, --server, --json, --verbose, --no-progress) apply too; see\n"
          "sorrelby-cli --help.\n";
  return text;
}

}  // namespace sorrelby::cli
