#include "packaging/word_wrap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sorrelby::jobs {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(WordWrap, Cases) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"Contact-Name: Ada Lovelace", "Contact-Name: Ada Lovelace"},
      {"  Contact-Name:   Ada \t  Lovelace  ", "Contact-Name: Ada Lovelace"},
      {"External-Description: first line\nsecond line",
       "External-Description: first line\n    second line"},
      {"External-Description: a\r\nb", "External-Description: a\n    b"},
      {"X: " + std::string(100, 'w'), "X:\n    " + std::string(100, 'w')},
      {"", ""},
  };
  for (const Case& c : cases) {
    wrapper w;
    EXPECT_EQ(w.wrap(c.in), c.want) << c.in;
  }
}

TEST(WordWrap, LongValueBreaksAtWordsWithIndentedContinuations) {
  std::string value;
  for (int i = 0; i < 40; ++i) value += "word" + std::to_string(i % 10) + " ";  // 240 chars
  wrapper w;
  std::string got = w.wrap("External-Description: " + value);
  std::vector<std::string> ls = lines(got);
  ASSERT_GE(ls.size(), 3u);
  EXPECT_EQ(got.back(), '0' + 9);  // no final line feed, last word kept whole
  std::string rejoined;
  for (size_t i = 0; i < ls.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(ls[i].substr(0, 4), "    ") << i;
      EXPECT_NE(ls[i][4], ' ') << i;
    }
    std::string part = i == 0 ? ls[i] : ls[i].substr(4);
    rejoined += (i ? " " : "") + part;
  }
  EXPECT_EQ(rejoined, "External-Description: " + value.substr(0, value.size() - 1));
}

// The fit test counts word characters only (not the spaces between them) and breaks when a
// word would bring the count to the limit.
TEST(WordWrap, FitCountsWordCharacters) {
  wrapper w;
  // Ten words of 7 characters: 70 counted, an eighth-character word reaches 79 and breaks.
  std::string in;
  for (int i = 0; i < 10; ++i) in += "abcdefg ";
  std::string got = w.wrap(in + "123456789");
  EXPECT_EQ(lines(got).size(), 2u) << got;
  std::string got2 = w.wrap(in + "12345678");
  EXPECT_EQ(lines(got2).size(), 1u) << got2;
}

TEST(WordWrap, CountsCharactersNotBytes) {
  wrapper w;
  std::string in;
  for (int i = 0; i < 10; ++i) in += "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 ";
  EXPECT_EQ(lines(w.wrap(in + "12345678")).size(), 1u);
}

}  // namespace
}  // namespace sorrelby::jobs
