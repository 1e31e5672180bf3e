#pragma once
// The built-in definition files, compiled into the server from the embed/ folder.
// Paths are "embed/KIND/NAME", with KIND one of the definition kinds' folders.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelby::definitions {

struct EmbeddedEntry {
  const char* path;
  const unsigned char* data;
  size_t size;
};

// Every built-in file (generated at build time).
std::span<const EmbeddedEntry> EmbeddedEntries();
// The bytes of one built-in file; nothing when there is no such file.
std::optional<std::string_view> EmbeddedFile(std::string_view path);
// Names of the entries directly inside a built-in folder such as "embed/vocab", in path order.
std::vector<std::string> EmbeddedDir(std::string_view dir);

}  // namespace sorrelby::definitions
