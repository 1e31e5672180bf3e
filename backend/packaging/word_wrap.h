#pragma once
// Line wrapping for "bag-info.txt": long values are broken at word boundaries and continue on
// lines indented by four spaces, as tag files allow.
#include <string>
#include <string_view>

namespace sorrelby::jobs {

struct wrapper {
  int lineLength = 79;
  int indent = 4;

  // Wraps one line (name, ": " and value). Runs of blanks become one space; a line break in
  // the text continues on an indented line; a word is never split. No final line feed.
  std::string wrap(std::string_view text);

 private:
  void newLine();

  int current = 0;
  bool firstWord = true;
  bool firstLine = true;
  std::string out;
};

}  // namespace sorrelby::jobs
