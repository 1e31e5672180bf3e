/*
 * Decides by name alone: first the AppleDouble prefix, then a fixed table.
 */
#include "store/system_files.h"

#include <strings.h>

namespace sorrelby {
namespace {

constexpr std::string_view kSystemNames[] = {
    "Thumbs.db",    "desktop.ini",     ".DS_Store",  "$RECYCLE.BIN",
    ".Trashes",     ".Spotlight-V100", ".fseventsd", ".TemporaryItems",
};

bool equalNoCase(std::string_view a, std::string_view b) {
  // Equal sizes come first: a string_view need not end in a null, and "Thumbs.db2" must not match
  // by its first nine characters.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// A bare "._" names no companion file and is not clutter.
bool IsSystemFile(std::string_view name) {
  // AppleDouble: "._" and the name of the file it belongs to.
  if (name.size() > 2 && name[0] == '.' && name[1] == '_') return true;
  for (std::string_view s : kSystemNames) {
    if (equalNoCase(name, s)) return true;
  }
  return false;
}

}  // namespace sorrelby
