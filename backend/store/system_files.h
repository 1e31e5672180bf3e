#pragma once
// Operating-system clutter that an add leaves out when asked to (PutFilePath's
// exclude_system_files): thumbnail caches, folder settings, trash and index folders, and
// AppleDouble companions ("._name"). The one list of these names; the add applies it on disk
// and inside archives unpacked from what it added.
//
// Names compare without regard to ASCII letter case: the systems that write them do.
#include <string_view>

namespace sorrelby {

// True when an entry with this name (the last element of its path, file or folder) is clutter.
// A folder that is clutter is left out with everything in it.
bool IsSystemFile(std::string_view name);

}  // namespace sorrelby
