// The text classifier on a table of byte strings: encodings it must tell apart, and binary
// streams that must never count as text.
#include <gtest/gtest.h>

#include <string>

#include "identify/byte_source.h"
#include "identify/cached_reader.h"
#include "identify/text_check.h"

namespace sorrelby::identify {
namespace {

TextKind check(const std::string& bytes) {
  MemoryByteSource src(bytes);
  CachedReader reader(src);
  return CheckText(reader);
}

// Splits code units without checking them, so a lone surrogate reaches the classifier unchanged.
// U+1F600 is stored as the units D83D DE00 and comes out as 3D D8 00 DE.
std::string utf16le(const std::u16string& s) {
  std::string out("\xFF\xFE", 2);
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::string utf16be(const std::u16string& s) {
  std::string out("\xFE\xFF", 2);
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

TEST(TextCheck, Classifies) {
  using K = TextKind;
  // A string of its own, because a zero inside a plain literal would cut the text short.
  const std::string nul(1, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    // The rows fix how one kind gives way to the next. A lone E9 is not valid UTF-8, so the text
    // becomes Iso8859; a byte from 80 to 9F, such as 93, makes it ExtendedAscii. C2 85 is
    // well-formed UTF-8 but encodes a control, so it also ends as ExtendedAscii. A byte order mark
    // alone is enough for a kind, while an empty stream has none. The UTF-32 row begins like
    // UTF-16LE and must fail on its zero units.
    TextKind want;
  } cases[] = {
      {"empty", "", K::None},
      {"ascii", "plain words\n", K::Ascii},
      {"ascii controls", "a\tb\r\nc\fd\ve\x1b[0m\n", K::Ascii},
      {"nul", "plain" + nul + "words", K::None},
      {"bell", "ring \x07 me", K::None},
      {"delete", "rub \x7f out", K::None},
      {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", K::Utf8},
      {"utf-8 with bom", "\xEF\xBB\xBFplain\n", K::Utf8},
      {"utf-8 bom alone", "\xEF\xBB\xBF", K::Utf8},
      {"iso-8859-1", "caf\xE9 na\xEFve \xA9 1999\n", K::Iso8859},
      {"windows-1252", "\x93quoted\x94 \x96 dash, \x80 5\n", K::ExtendedAscii},
      {"utf-8 then latin-1", "caf\xC3\xA9 and caf\xE9\n", K::Iso8859},
      {"utf-8 encoded c1 control", "x\xC2\x85y\n", K::ExtendedAscii},
      {"latin-1 with a control", "caf\xE9\x01\n", K::None},
      {"utf-16le", utf16le(u"plain words\r\n"), K::Utf16LE},
      {"utf-16be", utf16be(u"plain words\n"), K::Utf16BE},
      {"utf-16le accents and a pair", utf16le(u"caf\u00E9 \u20AC \U0001F600\n"), K::Utf16LE},
      {"utf-16le bom alone", "\xFF\xFE", K::Utf16LE},
      {"utf-16le unpaired surrogate", utf16le(std::u16string(u"a") + char16_t(0xD800) + u"b"), K::None},
      {"utf-16le control", utf16le(u"a\u0001b"), K::None},
      {"utf-16le odd length", utf16le(u"ab") + "c", K::None},
      {"utf-16le zeros", "\xFF\xFE" + std::string(200, '\0'), K::None},
      {"utf-32le", "\xFF\xFE" + nul + nul + "a" + nul + nul + nul, K::None},
      {"mostly nul", "words" + std::string(500, '\0') + "words", K::None},
      {"mostly control", std::string(300, '\x01') + "some letters", K::None},
      {"png header", std::string("\x89PNG\r\n\x1a\n", 8), K::None},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.bytes), c.want) << c.what;
}

// Only the first 64 KiB and the last 4 KiB are read; a character cut at the edge of either is
// still whole text.
TEST(TextCheck, HeadAndTailOfALongStream) {
  // Fills the head window exactly, so whatever a row appends lies beyond it.
  const std::string head(64 * 1024, 'a');
  using K = TextKind;
  struct Case {
    const char* what;
    // The counts put a character right on an edge. With 65535 letters, C3 is the last byte of the
    // head and A9 falls outside. With 4094 letters after E2 82 AC, the tail starts at 82. In
    // UTF-16 the mark takes 2 bytes and 32766 letters 65532, so the high surrogate ends the head;
    // 2047 letters after a pair make the tail start with the low one. Such a tail has no mark of
    // its own, so its encoding must come from the head.
    std::string bytes;
    TextKind want;
  } cases[] = {
      {"nul in the unread middle", head + std::string(1, '\0') + std::string(8000, 'b'), K::Ascii},
      {"nul in the tail", head + std::string(8000, 'b') + std::string(1, '\0') + "end", K::None},
      {"latin-1 only in the tail", head + std::string(8000, 'b') + "caf\xE9", K::Iso8859},
      {"utf-8 across the head's end", std::string(64 * 1024 - 1, 'a') + "\xC3\xA9" + std::string(8000, 'b'), K::Utf8},
      {"utf-8 across the tail's start", head + std::string(8000 - 4096 - 1, 'b') + "\xE2\x82\xAC" + std::string(4094, 'c'),
       K::Utf8},
      {"utf-16 pair across the head's end",
       utf16le(std::u16string(32 * 1024 - 2, u'a') + u"\U0001F600" + std::u16string(4000, u'b')), K::Utf16LE},
      {"utf-16 pair across the tail's start",
       utf16le(std::u16string(40 * 1024, u'a') + u"\U0001F600" + std::u16string(2047, u'b')), K::Utf16LE},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.bytes), c.want) << c.what;
}

// Pins the exact wording, so renaming a kind means changing it here too. None has an empty name.
TEST(TextCheck, NamesInTheBasis) {
  EXPECT_EQ(TextKindName(TextKind::Ascii), "ASCII");
  EXPECT_EQ(TextKindName(TextKind::Utf8), "UTF-8 Unicode");
  EXPECT_EQ(TextKindName(TextKind::Utf16LE), "Little-endian UTF-16 Unicode");
  EXPECT_EQ(TextKindName(TextKind::Utf16BE), "Big-endian UTF-16 Unicode");
  EXPECT_EQ(TextKindName(TextKind::Iso8859), "ISO-8859");
  EXPECT_EQ(TextKindName(TextKind::ExtendedAscii), "Non-ISO extended-ASCII");
  EXPECT_EQ(TextKindName(TextKind::None), "");
}

}  // namespace
}  // namespace sorrelby::identify
