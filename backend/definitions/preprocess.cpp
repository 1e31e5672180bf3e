#include "definitions/preprocess.h"

namespace sorrelby::definitions {

namespace {

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Position just after the first line break followed directly by one of `starts`, or npos.
size_t activeFrom(std::string_view text, std::string_view starts) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (isLineBreak(text[i]) && starts.find(text[i + 1]) != std::string_view::npos) return i + 1;
  }
  return std::string_view::npos;
}

// Shared scanner: brackets and braces outside converted strings are counted; a quote for which
// `convert(arrays, tables)` holds opens a converted string, copied raw up to the next quote
// (escapes are not recognised) between `open` and `close`. Every other character, quotes of
// strings that are not converted included, is copied as it is.
template <class Convert>
std::string rewrite(std::string_view text, std::string_view starts, Convert convert,
                    std::string_view open, std::string_view close) {
  size_t from = activeFrom(text, starts);
  if (from == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, from));
  out.reserve(text.size() + text.size() / 2);
  int arrays = 0, tables = 0;
  bool inConverted = false;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (inConverted) {
      if (c == '"') {
        out += close;
        inConverted = false;
      } else {
        out += c;
      }
      continue;
    }
    switch (c) {
      case '[': ++arrays; break;
      case ']': --arrays; break;
      case '{': ++tables; break;
      case '}': --tables; break;
      case '"':
        if (convert(arrays, tables)) {
          out += open;
          inConverted = true;
          continue;
        }
        break;
      default: break;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string PreprocessFields(std::string_view text, int offset) {
  return rewrite(
      text, "f", [offset](int a, int o) { return o < a - offset; }, "{ Name = \"", "\" }");
}

std::string PreprocessTable(std::string_view text) {
  return rewrite(
      text, "Ff", [](int a, int o) { return a == 1 && o == 0; }, "[\"", "\"]");
}

}  // namespace sorrelby::definitions
