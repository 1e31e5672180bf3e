#pragma once
// The one include of toml++ for the server and the command-line client, and the one way they
// parse a TOML document: ParseToml. It keeps two faults of toml++ 3.3 away from our files.
//
// toml++'s internal assertions are off in every build, as they already are in release builds.
// Version 3.3 asserts that a table header such as "[=" or "[\" starts with a key, although its
// parser refuses such a header with a syntax error when the assertion is not there; with the
// assertion a bad configuration or definition file would abort a build that keeps assertions
// (the sanitizer and fuzz builds) instead of being reported as not valid TOML.
//
// toml++ 3.3's test for non-ASCII whitespace has no answer for about 3,000 code points (see
// TomlCannotClassify; "é", "Ä", "Ж" and "。" are among them): it reaches __builtin_unreachable,
// which is undefined behaviour. The parser asks that question wherever whitespace may stand,
// which includes valid TOML: the first character after a line-ending backslash in a multi-line
// string ("a = \"\"\"\\\n  Äpfel\"\"\""). ParseToml therefore never shows toml++ such a code
// point: it moves each one into a supplementary private-use plane the document does not use
// (code points that toml++ classifies as the originals should be: not whitespace, allowed only in
// strings and comments) and moves them back in every key, string and error of the result. Lines
// and columns stay as they are. A document that uses both planes and such a code point cannot
// be parsed this way and is refused with an error naming the place.
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_assert(true)
#endif
#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelby {

struct TomlDocument {
  // Set when the text is a valid TOML document.
  std::optional<toml::table> table;
  // Otherwise where and why it is not; line and column count from 1.
  uint32_t line = 0;
  uint32_t column = 0;
  std::string error;
};

// Parses a TOML document. `sourcePath` names the file in the nodes' source regions.
TomlDocument ParseToml(std::string_view text, std::string_view sourcePath = {});

// True for the code points toml++ 3.3 cannot classify as whitespace or not (U+00A1 to U+0499,
// U+2C5E to U+3057 but U+3000, U+FB26 to U+FEFE).
bool TomlCannotClassify(char32_t c);

}  // namespace sorrelby
