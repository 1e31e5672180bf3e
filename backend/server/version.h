#pragma once
#include <string_view>

namespace sorrelby::server {
// The one version the desktop client accepts.
inline constexpr std::string_view kServerVersion = "0.0.4.0";
}  // namespace sorrelby::server
