#pragma once
// Small lookups over a metadata forest used by the actions' "already done" checks.
#include <optional>
#include <string_view>

#include "metadata/meta.h"

namespace sorrelby::jobs {

// True when some node at any depth has this namespace and name (and this value, if given).
bool HasNode(const Forest& forest, std::string_view ns, std::string_view name,
             std::optional<std::string_view> value = std::nullopt);
// The value of the first node (depth-first) with this namespace and name, if any.
const Meta* FindNode(const Forest& forest, std::string_view ns, std::string_view name);

}  // namespace sorrelby::jobs
