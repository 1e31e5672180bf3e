#pragma once
// Counts in summaries and messages are written with a comma between groups of three digits
// ("1,204 entries added").
#include <cstdint>
#include <string>

namespace sorrelby {

std::string GroupedCount(int64_t n);

}  // namespace sorrelby
