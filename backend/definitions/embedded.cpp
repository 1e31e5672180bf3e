/*
 * Finds built-in files by exact path and lists the names directly below a folder, both by scanning
 * the generated entries.
 */
#include "definitions/embedded.h"

namespace sorrelby::definitions {

std::optional<std::string_view> EmbeddedFile(std::string_view path) {
  for (const EmbeddedEntry& e : EmbeddedEntries()) {
    // The view refers to the entry's own bytes, without a copy.
    if (path == e.path) return std::string_view(reinterpret_cast<const char*>(e.data), e.size);
  }
  return std::nullopt;
}

std::vector<std::string> EmbeddedDir(std::string_view dir) {
  std::vector<std::string> out;
  std::string prefix = std::string(dir) + "/";
  for (const EmbeddedEntry& e : EmbeddedEntries()) {
    std::string_view p(e.path);
    if (p.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = p.substr(prefix.size());
    // Only direct children: a nested path names its first folder once.
    std::string_view name = rest.substr(0, rest.find('/'));
    // Comparing with only the last name removes duplicates because entries are in path order,
    // which keeps a folder's files together.
    if (out.empty() || out.back() != name) out.emplace_back(name);
  }
  return out;
}

}  // namespace sorrelby::definitions
