#pragma once
// Adds a file or a folder tree from disk to the input graph.
#include <string>

#include "common/error.h"
#include "store/store.h"

namespace sorrelby {

Error AddPath(const std::string& path, Store& store);

}  // namespace sorrelby
