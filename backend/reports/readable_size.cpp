/*
 * Finds the largest decimal unit that fits into the size, then rounds in whole numbers to one
 * decimal, a whole number or a multiple of ten.
 */
#include "reports/readable_size.h"

#include <cstdio>

namespace sorrelby {

std::string ReadableSize(int64_t size) {
  char buf[48];
  if (size < 10) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(size));
    return buf;
  }
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  int e = 0;
  int64_t unit = 1;
  while (e < 6 && size / unit >= 1000) {
    unit *= 1000;
    ++e;
  }
  // Exact integer rounding: the quotient is at least 1 and below 1,000.
  using Wide = __int128;
  // At EB sizes `s * 10` and `10 * u` can pass the int64_t range.
  Wide s = size;
  Wide u = unit;
  if (s < 10 * u) {
    // 9,949 gives 99 and prints "9.9 kB"; 9,960 gives 100 and prints "10 kB".
    Wide tenths = (s * 10 + u / 2) / u;  // 10 .. 100
    if (tenths < 100) {
      std::snprintf(buf, sizeof buf, "%d.%d %s", static_cast<int>(tenths / 10),
                    static_cast<int>(tenths % 10), kUnits[e]);
      return buf;
    }
    std::snprintf(buf, sizeof buf, "10 %s", kUnits[e]);
    return buf;
  }
  // 82,400 gives "82 kB"; 456,789 gives 46 tens, so "460 kB".
  Wide rounded = s < 100 * u ? (s + u / 2) / u : ((s + 5 * u) / (10 * u)) * 10;
  std::snprintf(buf, sizeof buf, "%lld %s", static_cast<long long>(rounded), kUnits[e]);
  return buf;
}

}  // namespace sorrelby
