// Counts with digit groups.
#include "common/count_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorrelby {
namespace {

TEST(GroupedCount, GroupsOfThreeDigits) {
  // The cases cover both sides of the first comma (999 and 1000) and the smallest int64_t, whose
  // magnitude does not fit in int64_t and would overflow if negated directly.
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},           {7, "7"},
      {999, "999"},       {1000, "1,000"},
      {1204, "1,204"},    {100000, "100,000"},
      {1234567, "1,234,567"}, {-1204, "-1,204"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupedCount(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace sorrelby
