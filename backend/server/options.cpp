/*
 * Turns the argument list into Options, or into an exit status and a text to print. ParseOptions
 * reads from left to right over a result preset with the defaults, so a later option overrides an
 * earlier one, and the first bad option or help request ends the parse. The port goes through
 * parseInt, and errors carry the usage text.
 */
#include "server/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sorrelby::server {

std::string UsageText(const std::string& defaultTemp) {
  return "Usage of sorrelbyServer:\n"
         "  -port int\n"
         "    \tPort for sorrelby GRPC server (default 51911)\n"
         "  -sock string\n"
         "    \tUnix Domain Socket file for GRPC server\n"
         "  -temp string\n"
         "    \tTemporary folder for cached archive files etc. (default \"" +
         defaultTemp + "\")\n";
}

namespace {

// Base 0 lets strtol take prefixes: "0x10" is 16 and "010" is 8. `out` is written only on success.
bool parseInt(const std::string& s, int& out) {
  // strtol would read an empty text as 0 with `*end` at the terminator, so "-port=" has to be
  // refused here.
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args, const std::string& defaultTemp) {
  ParseOutcome out;
  out.options.temp = defaultTemp;
  auto fail = [&](const std::string& why) {
    out.exitStatus = 2;
    out.message = why + "\n" + UsageText(defaultTemp);
    return out;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Like the usual single-dash parsers: stop at the first non-option or at "--".
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--") break;
    // "-temp" and "--temp" both leave "temp"; "---port=1" leaves "-port=1", which the next line
    // refuses.
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + a);
    std::string name = body;
    std::string value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      out.exitStatus = 0;
      out.message = UsageText(defaultTemp);
      return out;
    }
    if (name != "port" && name != "sock" && name != "temp") {
      return fail("flag provided but not defined: -" + name);
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      // The next argument is taken as it is, even one that starts with a dash, and the loop then
      // skips it.
      value = args[++i];
    }
    if (name == "port") {
      int p = 0;
      if (!parseInt(value, p)) {
        return fail("invalid value \"" + value + "\" for flag -port: parse error");
      }
      out.options.port = p;
    } else if (name == "sock") {
      out.options.sock = value;
    } else {
      out.options.temp = value;
    }
  }
  return out;
}

}  // namespace sorrelby::server
