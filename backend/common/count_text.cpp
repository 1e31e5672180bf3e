/*
 * Writes an integer in decimal, with commas counted from the right.
 */
#include "common/count_text.h"

namespace sorrelby {

std::string GroupedCount(int64_t n) {
  // Adding 1 before negating keeps the smallest int64_t from overflowing; the unsigned 1 restores
  // the magnitude.
  std::string digits = std::to_string(n < 0 ? -(n + 1) + uint64_t{1} : uint64_t(n));
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace sorrelby
