// TOML parsing: any text gives a table or an error with its place, non-ASCII text reads back
// byte for byte.
#include "common/toml.h"

#include <gtest/gtest.h>

#include "common/utf8.h"

namespace sorrelby {
namespace {

std::string Utf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

TEST(Toml, NonAsciiTextReadsBackExactly) {
  const std::string plane15 = Utf8(0xF00C4);
  struct Case {
    std::string text, path, value;
  } cases[] = {
      {"a = \"Äpfel 中文。\"", "a", "Äpfel 中文。"},
      {"# Zähler。\na = 'é' # Ж", "a", "é"},
      // The first character after a line-ending backslash is where toml++ tests for whitespace.
      {"a = \"\"\"\\\n  Äpfel\"\"\"", "a", "Äpfel"},
      {"a = \"\"\"x \\\n\tЖ。\"\"\"", "a", "x Ж。"},
      {"a = '''﹏\n。'''", "a", "﹏\n。"},
      {"\"Ä。\" = \"v\"", "Ä。", "v"},
      {"[\"é\"]\n\"Ä\" = { \"中\" = [\"x\", \"ÿ\"] }", "é.Ä.中[1]", "ÿ"},
      {"a = \"\\u00C4\"", "a", "Ä"},
      // Private-use characters of one plane in the document, as text or as an escape.
      {"a = \"Ä" + plane15 + "\"", "a", "Ä" + plane15},
      {"a = \"Ä\\U000F00C4\"", "a", "Ä" + plane15},
  };
  for (const Case& c : cases) {
    TomlDocument doc = ParseToml(c.text);
    ASSERT_TRUE(doc.table) << c.text << "\n" << doc.error;
    EXPECT_EQ(doc.table->at_path(c.path).value<std::string>(), c.value) << c.text;
  }
}

TEST(Toml, EveryCharacterToomlPlusPlusCannotClassifyReadsBackAfterALineEndingBackslash) {
  std::string text = "a = \"\"\"";
  std::string expected;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!TomlCannotClassify(c)) continue;
    text += "\\\n" + Utf8(c);
    expected += Utf8(c);
  }
  text += "\"\"\"";
  ASSERT_GT(expected.size(), 3000u);
  TomlDocument doc = ParseToml(text);
  ASSERT_TRUE(doc.table) << doc.error;
  EXPECT_EQ((*doc.table)["a"].value<std::string>(), expected);
}

// toml++ is never given a code point it cannot classify, so it may be asked about all others.
// Under UndefinedBehaviorSanitizer (scripts/test --sanitize) this fails if TomlCannotClassify
// misses one, for example after a toml++ upgrade.
TEST(Toml, ToomlPlusPlusClassifiesEveryOtherCodePoint) {
  size_t whitespace = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!TomlCannotClassify(c) && toml::impl::is_whitespace(c)) ++whitespace;
  }
  EXPECT_GT(whitespace, 20u);
}

TEST(Toml, BadTextGivesAnErrorWithItsPlace) {
  struct Case {
    std::string text;
    uint32_t line, column;
    std::string error;
  } cases[] = {
      {"a = 1Ä\n", 1, 6, "Ä"},
      {"x = 1\nÄ = 2", 2, 1, "saw 'Ä'"},
      {"a = \"\"\"\\Ä\"\"\"", 1, 9, "'\\Ä'"},
      {"a = 1\rÄ", 1, 7, "saw '\\u00C4'"},  // toml++ writes this one as an escape
      // Found by fuzzing: a configuration, and the text of a definition.
      {"\xEF\xB3\xBF", 1, 1, "saw '\xEF\xB3\xBF'"},
      {" e\xEF\xBB\xBD\n", 1, 3, ""},
      {"a = \"" + Utf8(0xF0000) + Utf8(0x100000) + "\"\nb = \"Ä\"", 2, 6, "private-use planes 15 and 16"},
  };
  for (const Case& c : cases) {
    TomlDocument doc = ParseToml(c.text);
    EXPECT_FALSE(doc.table) << c.text;
    EXPECT_EQ(doc.line, c.line) << c.text << "\n" << doc.error;
    EXPECT_EQ(doc.column, c.column) << c.text << "\n" << doc.error;
    EXPECT_NE(doc.error.find(c.error), std::string::npos) << c.text << "\n" << doc.error;
    EXPECT_TRUE(IsValidUtf8(doc.error)) << doc.error;
  }
}

}  // namespace
}  // namespace sorrelby
