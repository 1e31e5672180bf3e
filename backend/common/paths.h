#pragma once
// Per-user folders on Linux standing in for the per-user folders of a desktop system.
#include <string>

namespace sorrelby {

// The user's own folder for temporary data: $XDG_CACHE_HOME, else ~/.cache. Never a shared
// folder: a disk-backed per-user location, since archive entries are extracted below it.
std::string UserTempDir();
// Creates the folder with its parents, giving any folder it creates mode 0700.
bool MakePrivateDirs(const std::string& dir);

}  // namespace sorrelby
