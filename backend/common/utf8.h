#pragma once
// The one home of UTF-8 checking and repair.
//
// File names on Linux are any bytes, and the server keeps them as they are: a record's path and
// its "input_name" hold the real bytes, so that the file can be read and written back under its
// own name. The wire carries only valid UTF-8, so every text leaving the server passes through
// WireText (or ValidUtf8): each byte that is not part of a valid UTF-8 sequence is shown as
// U+FFFD. Valid text comes back unchanged, and the check is cheap for ASCII.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorrelby {

// One UTF-8 sequence decoded: its code point and length, or code point -1 and length 1 when
// the byte at `i` starts no valid sequence (`i` must be inside the text).
struct Utf8Char {
  int32_t codePoint;
  size_t length;
};
Utf8Char DecodeUtf8At(std::string_view text, size_t i);

// Appends the UTF-8 form of a code point (which must be a Unicode scalar value).
void AppendUtf8(std::string& out, char32_t codePoint);

// True when the text is valid UTF-8: no stray continuation bytes, no cut sequences, no
// overlong forms, no surrogates and nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// As ValidUtf8, in place; does nothing (and allocates nothing) for valid text.
void MakeValidUtf8(std::string& text);

// The text as it may travel on the wire: a copy of valid text, ValidUtf8 of any other.
inline std::string WireText(std::string_view text) {
  return IsValidUtf8(text) ? std::string(text) : ValidUtf8(text);
}

}  // namespace sorrelby
