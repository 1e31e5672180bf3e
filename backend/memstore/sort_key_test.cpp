/*
 * Runs CompareNatural over pairs of texts with the expected sign, covering digit runs, letter
 * case, prefixes and leading zeros.
 */
#include "memstore/sort_key.h"

#include <gtest/gtest.h>

namespace sorrelby {
namespace {

TEST(CompareNatural, ReadsAsPeopleDo) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // sign
  };
  const Case cases[] = {
      {"file2", "file10", -1},  {"file10", "file2", 1},    {"Box 3", "box 3", -1},
      {"box 3", "Box 3", 1},    {"abc", "ABD", -1},        {"a", "ab", -1},
      {"", "a", -1},            {"007", "7", 1},           {"7", "007", -1},
      {"1.5", "1.10", -1},      {"x99y", "x100", -1},      {"same", "same", 0},
      {"123456789012345678901", "123456789012345678902", -1},
  };
  for (const Case& c : cases) {
    const int got = CompareNatural(c.a, c.b);
    // Only the sign is compared, because string_view's compare, whose result may be passed on,
    // promises no particular magnitude.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace sorrelby
