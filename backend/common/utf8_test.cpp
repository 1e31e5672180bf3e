// UTF-8 checking and repair.
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace sorrelby {
namespace {

// Each expected text has one U+FFFD (EF BF BD) per rejected byte, not per broken sequence: the two
// bytes E2 82 become two replacements, six bytes in all.
TEST(Utf8, ReplacesOnlyBytesOutsideUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81"},
      {"caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},                      // Latin-1
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\x80x", "\xEF\xBF\xBDx"},                                // stray continuation byte
      // The first bad byte far into a long ASCII run (the fast scan must not skip it).
      {std::string(21, 'a') + "\xFF" + "b", std::string(21, 'a') + "\xEF\xBF\xBD" + "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
    // The table has no column for validity: an input counts as valid exactly when repairing it
    // would change nothing.
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out) << c.in;
    EXPECT_EQ(WireText(c.in), c.out) << c.in;
    std::string inPlace = c.in;
    MakeValidUtf8(inPlace);
    EXPECT_EQ(inPlace, c.out) << c.in;
    // The repaired text must itself pass the check, so a second repair has nothing left to
    // replace.
    EXPECT_TRUE(IsValidUtf8(c.out)) << c.out;
  }
}

TEST(Utf8, DecodesAndEncodesOneSequence) {
  struct Case {
    std::string text;
    int32_t codePoint;
    size_t length;
  } cases[] = {
      {"a", 'a', 1},           {"\xC3\xA9", 0xE9, 2}, {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x93\x81", 0x1F4C1, 4}, {"\xE9", -1, 1},     {"\xC0\xAF", -1, 1},
      {"\xED\xA0\x80", -1, 1}, {"\xE2\x82", -1, 1},
  };
  for (const auto& c : cases) {
    // A failed decode is expected as code point -1 with length 1, even where several bytes are
    // wrong, so a caller stepping by the length still moves on by one byte.
    Utf8Char got = DecodeUtf8At(c.text, 0);
    EXPECT_EQ(got.codePoint, c.codePoint) << c.text;
    EXPECT_EQ(got.length, c.length) << c.text;
    // A row with -1 has no character to encode, so the way back is checked for decoded rows only.
    if (c.codePoint >= 0) {
      std::string encoded;
      AppendUtf8(encoded, static_cast<char32_t>(c.codePoint));
      EXPECT_EQ(encoded, c.text);
    }
  }
}

}  // namespace
}  // namespace sorrelby
