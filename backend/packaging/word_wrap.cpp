/*
 * Breaks text into lines in one pass: each word is measured, newLine is called first if the word
 * would reach the limit, and then the word is appended. The running count and the first-word and
 * first-line flags carry the state between words, and wrap resets them, so one wrapper can be used
 * again.
 */
#include "packaging/word_wrap.h"

namespace sorrelby::jobs {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters, not bytes: UTF-8 continuation bytes do not count.
int charCount(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

void wrapper::newLine() {
  out += '\n';
  out.append(indent, ' ');
  current = indent;
  firstWord = true;
  firstLine = false;
}

std::string wrapper::wrap(std::string_view text) {
  out.clear();
  current = 0;
  firstWord = true;
  firstLine = true;
  // A line break left at the end would otherwise open an empty indented line.
  text = trim(text);
  size_t i = 0;
  while (i < text.size()) {
    if (isSeparator(text[i])) {  // a separator not directly after a word
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    int len = charCount(word);
    // The first word of a line is placed whatever its length, so an overlong word gets a line to
    // itself.
    if (!firstWord) {
      int limit = firstLine ? lineLength : lineLength - indent;
      if (current + len >= limit) newLine();
    }
    if (!firstWord) out += ' ';
    out += word;
    current += len;
    firstWord = false;
    i = end;
    if (i < text.size()) {
      char sep = text[i++];
      // CR LF breaks once: CR ends the line here, and LF is then skipped as a separator without a
      // word.
      if (sep == '\r' || sep == '\n') newLine();
    }
  }
  return std::move(out);
}

}  // namespace sorrelby::jobs
