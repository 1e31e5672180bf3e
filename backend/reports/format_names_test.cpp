/*
 * Checks one table of values twice, through the single lookup and through the bulk labelling of a
 * response, so that both paths must agree.
 */
#include "reports/format_names.h"

#include <gtest/gtest.h>

namespace sorrelby {
namespace {

TEST(FormatNames, PuidsReadInWordsAndOtherValuesKeepNoLabel) {
  struct Case {
    const char* value;
    const char* label;
  };
  const Case cases[] = {
      {"fmt/11", "Portable Network Graphics 1.0"},
      {"x-fmt/111", "Plain Text File"},
      {"fmt/999999", ""},  // no such format
      {"fmt/11+fmt/12", ""},
      {"txt", ""},
      {"", ""},
      {"UNKNOWN", ""},
  };
  v1::PreparedFeatureCountResponse counts;
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLabel(c.value), c.label) << c.value;
    counts.add_features()->set_value(c.value);
  }
  LabelFormats(counts);
  // Features keep the order they were added in, so index i pairs each with its table row;
  // has_label tells an unset label from an empty one.
  for (int i = 0; i < counts.features_size(); ++i) {
    EXPECT_EQ(counts.features(i).has_label(), *cases[i].label != '\0') << cases[i].value;
    EXPECT_EQ(counts.features(i).label(), cases[i].label);
  }
}

}  // namespace
}  // namespace sorrelby
