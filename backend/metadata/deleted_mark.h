#pragma once
// A file that its file system marks deleted (a disk image's entry, listed only when asked for)
// carries sorrelby/file_system/Deleted = "yes". Such records go to the output only when picked
// themselves, never with their folder.
#include <string_view>

#include "metadata/meta.h"
#include "proto/record_kinds.h"

namespace sorrelby {

inline constexpr std::string_view kFileSystemGroup = "file_system";
inline constexpr std::string_view kDeletedField = "Deleted";
inline constexpr std::string_view kDeletedValue = "yes";

// Looks only at the top level and the group's children: cheap enough for every record packed.
inline bool IsMarkedDeleted(const Forest& metadata) {
  static const Sym ns = Intern(SorrelbyNamespace);
  static const Sym group = Intern(kFileSystemGroup);
  static const Sym field = Intern(kDeletedField);
  for (const Meta& m : metadata) {
    if (m.ns != ns || m.name != group) continue;
    for (const Meta& c : m.children) {
      if (c.hasField && c.ns == ns && c.name == field && c.value == kDeletedValue) return true;
    }
  }
  return false;
}

}  // namespace sorrelby
