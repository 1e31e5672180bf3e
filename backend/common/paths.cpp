/*
 * Finds the user's cache folder and creates folders along a path.
 */
#include "common/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace sorrelby {

std::string UserTempDir() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x != nullptr && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  // A missing or relative HOME falls back to the password database; if that gives no absolute path
  // either, the result is empty.
  if (home == nullptr || home[0] != '/') {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = pw->pw_dir;
    }
  }
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.cache";
}

bool MakePrivateDirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::filesystem::path p(dir);
  std::filesystem::path cur;
  for (const auto& part : p) {
    cur /= part;
    // Parents come first: "/a/b" tries "/", "/a", then "/a/b". Existing folders keep their mode.
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what a plain file gives, so the final path must prove to be a folder.
  struct stat st{};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace sorrelby
