#pragma once
// UTF-8 decoding: the one place that says which bytes are valid UTF-8 (shortest forms only,
// no surrogates, nothing past U+10FFFF).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace sorrelby {

// The code point of the sequence at s[i] and its length in bytes, or {-1, 1} when the byte
// at s[i] does not start a valid sequence. `i` must be less than s.size().
std::pair<int32_t, size_t> DecodeUtf8(std::string_view s, size_t i);
// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace sorrelby
