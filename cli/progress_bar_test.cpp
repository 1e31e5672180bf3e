/*
 * Pins the exact text that ProgressLine and Grouped return; no terminal is needed, as neither
 * draws anything.
 */
#include "progress_bar.h"

#include <gtest/gtest.h>

namespace sorrelby::cli {
namespace {

TEST(ProgressLineTest, ShowsWhatTheServerKnows) {
  ProgressState both{1204, 2680, 1'200'000'000, 2'600'000'000, "reading files"};
  // Bytes win over items: 1.2/2.6 is 0.4615, so 46% and int(9.23) = 9 marks, where 1204/2680 items
  // would give 44%.
  EXPECT_EQ(ProgressLine("checksum", both, 200, 0),
            "checksum [#########...........]  46%  1,204/2,680 items  1.2 GB/2.6 GB  reading files");
  ProgressState walking{812, std::nullopt, std::nullopt, std::nullopt, "reading folders"};
  EXPECT_EQ(ProgressLine("add", walking, 200, 1), "add /  812 items  reading folders");
  // The same line cut to its first 10 characters.
  EXPECT_EQ(ProgressLine("add", walking, 10, 1), "add /  812");
  ProgressState nothing;
  EXPECT_EQ(ProgressLine("bagit", nothing, 200, 0), "bagit |");
}

TEST(GroupedTest, ThousandsSeparators) {
  EXPECT_EQ(Grouped(0), "0");
  EXPECT_EQ(Grouped(999), "999");
  EXPECT_EQ(Grouped(1000), "1,000");
  EXPECT_EQ(Grouped(-1234567), "-1,234,567");
}

}  // namespace
}  // namespace sorrelby::cli
