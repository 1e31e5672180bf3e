/*
 * Decides where the data directory is. home takes SORRELBY_HOME as it stands, otherwise it builds
 * a per-user candidate from XDG_DATA_HOME or the home directory, and falls back to a shared folder
 * only if that one exists and the candidate does not. Paths taken from the XDG variables pass
 * through expandUser, which resolves "~" and then "$" references. Nothing is created here, so the
 * result may name a folder that does not exist yet.
 */
#include "config/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace sorrelby::config {


namespace {

constexpr const char* kAppFolder = "sorrelby";

// Keeps an unset variable apart from one set to an empty string, which home relies on; nonEmptyEnv
// treats the two alike.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string nonEmptyEnv(const char* name) { return env(name).value_or(""); }

bool exists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// Puts exactly one slash at the seam: "/a/" and "/b" give "/a/b". An empty side returns the other
// unchanged.
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::string out = a;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  size_t i = 0;
  while (i < b.size() && b[i] == '/') ++i;
  // A first part of "/" already ends in the separator, so "/" and "x" give "/x" and not "//x".
  if (out != "/") out += '/';
  out += b.substr(i);
  return out;
}

// The per-user local application-data folder of this platform, without checking that it
// exists; empty when the home directory is unknown.
std::string knownDataFolder(const std::string& userHome) {
  if (userHome.empty()) return {};
  return join(userHome, ".local/share");
}

// A leading "~" stands for the home directory; environment references are expanded after.
std::string expandUser(const std::string& userHome, std::string text) {
  if (!text.empty() && text[0] == '~') text = join(userHome, text.substr(1));
  return ExpandEnv(text);
}

bool isSpecial(char c) {
  switch (c) {
    case '*': case '#': case '$': case '@': case '!': case '?': case '-':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

bool isNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The variable name after a "$" and how many bytes it takes; an empty name with a width above
// 0 is bad syntax that is dropped, an empty name with width 0 leaves the "$" as it is.
std::pair<std::string, size_t> shellName(std::string_view s) {
  // Reading s[0] needs a non-empty view; ExpandEnv calls this only when a byte follows the "$".
  if (s[0] == '{') {
    if (s.size() > 2 && isSpecial(s[1]) && s[2] == '}') return {std::string(s.substr(1, 1)), 3};
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        // "${}" names nothing: the width of 2 makes the caller drop both braces along with the
        // "$".
        if (i == 1) return {"", 2};
        return {std::string(s.substr(1, i - 1)), i + 1};
      }
    }
    // Without a closing brace only "${" is dropped, and the text after it is kept.
    return {"", 1};
  }
  // A special character is a whole name by itself, so "$12" looks up "1" and leaves the "2" as
  // text.
  if (isSpecial(s[0])) return {std::string(s.substr(0, 1)), 1};
  size_t i = 0;
  while (i < s.size() && isNameChar(s[i])) ++i;
  return {std::string(s.substr(0, i)), i};
}

}  // namespace

std::string ExpandEnv(const std::string& text) {
  std::string out;
  std::string_view s(text);
  for (size_t j = 0; j < s.size(); ++j) {
    // A "$" at the very end has no name after it and is copied like any other byte.
    if (s[j] != '$' || j + 1 >= s.size()) {
      out += s[j];
      continue;
    }
    auto [name, width] = shellName(s.substr(j + 1));
    if (name.empty() && width == 0) {
      out += '$';
    } else if (!name.empty()) {
      out += nonEmptyEnv(name.c_str());
    }
    // Skips the name; the loop's own step then passes the "$". In "a$HOME/b", j goes from 1 to 5
    // and the next round starts at the slash.
    j += width;
  }
  return out;
}

std::string userHomeDir() {
  if (auto h = env("HOME"); h && !h->empty()) return *h;
  // HOME missing or empty: ask the user database. Its record lies in storage that later calls may
  // overwrite, so the path is returned as a copy.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

std::string xdgPath(const std::string& userHome, const std::string& defaultPath) {
  if (std::string x = nonEmptyEnv("XDG_DATA_HOME"); !x.empty()) {
    x = expandUser(userHome, x);
    // A value that is still relative after expansion is ignored and the default is used.
    if (!x.empty() && x[0] == '/') return x;
  }
  if (!defaultPath.empty() && defaultPath[0] == '/') return defaultPath;
  return join(userHome, defaultPath);
}

std::string userDataDir(const std::string& userHome) {
  std::string def = knownDataFolder(userHome);
  // Reached only when the home directory is unknown; the last resort below is a relative path.
  if (def.empty()) def = nonEmptyEnv("LOCALAPPDATA");
  if (def.empty()) def = ".local/share";
  return xdgPath(userHome, def);
}

std::optional<std::string> xdgDataDirs(const std::string& userHome) {
  std::string dirs = nonEmptyEnv("XDG_DATA_DIRS");
  if (dirs.empty()) {
    for (const char* base : {"/usr/local/share", "/usr/share"}) {
      std::string p = join(base, kAppFolder);
      if (exists(p)) return p;
    }
    return std::nullopt;
  }
  // Entries are separated by ":" on this platform; ";" is accepted as well.
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find_first_of(":;", start);
    if (end == std::string::npos) end = dirs.size();
    std::string entry = expandUser(userHome, dirs.substr(start, end - start));
    std::string p = join(entry, kAppFolder);
    // The first entry that already has the application's folder wins, so the order in the variable
    // matters.
    if (exists(p)) return p;
    start = end + 1;
  }
  return std::nullopt;
}

std::string home() {
  // Even an empty value ends the search, since only an unset variable gives nullopt.
  if (auto h = env("SORRELBY_HOME")) return *h;
  std::string userHome = userHomeDir();
  std::string candidate = join(userDataDir(userHome), kAppFolder);
  if (exists(candidate)) return candidate;
  if (auto shared = xdgDataDirs(userHome)) return *shared;
  // Neither folder exists, so the per-user one is chosen; a later save of the configuration
  // creates it.
  return candidate;
}

}  // namespace sorrelby::config
