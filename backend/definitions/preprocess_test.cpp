// The text rewrites that run before definition files are decoded.
#include <gtest/gtest.h>

#include "definitions/preprocess.h"

namespace sorrelby::definitions {
namespace {

// One rewrite to check: name is printed when the result for in differs from want, so it states the
// rule the row pins down.
struct Case {
  const char* name;
  std::string in;
  std::string want;
};

// A quote converts when the inline-table depth is below the array depth. In the nested row, "p"
// sits at array depth 1 and table depth 1 and stays, while "c" sits at 2 and 1 and becomes a
// table. The row with "a[b" shows the scan order: the bracket raises the array depth to 2, so the
// closing quote itself opens a converted string that runs to the end of the text.
TEST(PreprocessFields, OffsetZero) {
  const Case cases[] = {
      {"no line starting with f: unchanged", "name = \"x\"\nFields = [\"a\"]\n",
       "name = \"x\"\nFields = [\"a\"]\n"},
      {"field list on the first line: unchanged", "fields = [\"a\"]\n", "fields = [\"a\"]\n"},
      {"keys before the list stay", "name = \"top\"\nfields = [\"a\", \"b\"]\n",
       "name = \"top\"\nfields = [{ Name = \"a\" }, { Name = \"b\" }]\n"},
      {"values inside inline tables stay, nested bare strings convert",
       "x = 1\nfields = [{ name = \"p\", fields = [\"c\"] }]",
       "x = 1\nfields = [{ name = \"p\", fields = [{ Name = \"c\" }] }]"},
      {"carriage return ends a line too", "x = 1\r\nfields = [\"a\"]",
       "x = 1\r\nfields = [{ Name = \"a\" }]"},
      {"strings after the list are rewritten too", "x = 1\nfields = []\ny = [\"s\"]",
       "x = 1\nfields = []\ny = [{ Name = \"s\" }]"},
      {"escapes are not recognised", "x = 1\nfields = [\"a\\\"b\"]",
       "x = 1\nfields = [{ Name = \"a\\\" }b{ Name = \"]"},
      {"brackets inside unchanged strings count as nesting",
       "x = 1\nfields = [{ name = \"a[b\" }]",
       "x = 1\nfields = [{ name = \"a[b{ Name = \" }]"},
      {"brackets inside converted strings do not count", "x = 1\nfields = [\"a]\", \"b\"]",
       "x = 1\nfields = [{ Name = \"a]\" }, { Name = \"b\" }]"},
  };
  for (const Case& c : cases) EXPECT_EQ(PreprocessFields(c.in, 0), c.want) << c.name;
}

// With offset 1 the array depth counts one less: "top" compares 0 < 0 and stays, "a" compares 0 <
// 1 and converts, and "c", already inside an inline table, compares 1 < 1 and stays.
TEST(PreprocessFields, OffsetOneConvertsOnlyOneLevelDeeper) {
  EXPECT_EQ(PreprocessFields("q = 1\nfields = [\"top\", [\"a\", \"b\"], [{ name = \"c\" }]]", 1),
            "q = 1\nfields = [\"top\", [{ Name = \"a\" }, { Name = \"b\" }], [{ name = \"c\" }]]");
}

// Position decides, not the key: "a" at array depth 1 is wrapped, and so is a header list that
// follows the fields. "b" at depth 2 is left alone, as is the types list, which comes before the
// first line that starts with f.
TEST(PreprocessTable, WrapsBareStringsOfTheOuterList) {
  const Case cases[] = {
      {"three column forms",
       "graph = \"input\"\ntypes = [\"file\"]\nfields = [\"a\", [\"b\", \"c\"], [{ name = \"d\" }]]",
       "graph = \"input\"\ntypes = [\"file\"]\nfields = [[\"a\"], [\"b\", \"c\"], [{ name = \"d\" }]]"},
      {"capital F starts it too", "x = 1\nFields = [\"a\"]", "x = 1\nFields = [[\"a\"]]"},
      {"strings of an inline table in the outer list stay", "x = 1\nfields = [{ name = \"a\" }]",
       "x = 1\nfields = [{ name = \"a\" }]"},
      {"a header list after the fields is rewritten", "x = 1\nfields = [\"a\"]\nheaders = [\"h\"]",
       "x = 1\nfields = [[\"a\"]]\nheaders = [[\"h\"]]"},
      {"nothing before a line starting with f", "types = [\"file\"]\nquery = \"x\"",
       "types = [\"file\"]\nquery = \"x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(PreprocessTable(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace sorrelby::definitions
