#pragma once
// Replacing a file in one step, so that readers and crashes never see it half written.
#include <string>
#include <string_view>

#include "common/error.h"

namespace sorrelby {

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and renames it
// over `path`. The folder must exist. An existing file keeps its permission bits; a new file
// gets 0644. On failure the target is untouched and the temporary file is removed; the error
// text names the operation, the path and the system's reason.
Error WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace sorrelby
