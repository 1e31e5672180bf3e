#include "identify/text_check.h"

#include <algorithm>

namespace sorrelby::identify {

namespace {

constexpr int64_t kHeadBytes = 64 * 1024;
constexpr int64_t kTailBytes = 4 * 1024;

bool allowedControl(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x1B; }

// Scans bytes; `cutStart`/`cutEnd` say the window was cut out of a longer stream, so a
// multi-byte sequence may be broken at that edge. Returns false on anything that is not text.
bool scan(std::span<const uint8_t> b, bool cutStart, bool cutEnd, bool* nonAscii) {
  size_t i = 0;
  if (cutStart) {
    while (i < b.size() && i < 3 && (b[i] & 0xC0) == 0x80) ++i;  // continuation bytes of a cut sequence
  }
  while (i < b.size()) {
    uint8_t c = b[i];
    if (c < 0x80) {
      if (c < 0x20 && !allowedControl(c)) return false;
      if (c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > b.size()) return cutEnd;
    for (size_t k = 1; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls are not text
    *nonAscii = true;
    i += len;
  }
  return true;
}

}  // namespace

TextKind CheckText(CachedReader& reader) {
  const int64_t size = reader.Size();
  if (size <= 0) return TextKind::None;
  bool nonAscii = false;
  int64_t headLen = std::min(size, kHeadBytes);
  std::span<const uint8_t> head = reader.View(0, headLen);
  if (static_cast<int64_t>(head.size()) != headLen) return TextKind::None;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    nonAscii = true;
    head = head.subspan(3);
  }
  if (!scan(head, false, headLen < size, &nonAscii)) return TextKind::None;
  if (size > headLen) {
    int64_t tailStart = std::max(headLen, size - kTailBytes);
    std::span<const uint8_t> tail = reader.View(tailStart, size - tailStart);
    if (static_cast<int64_t>(tail.size()) != size - tailStart) return TextKind::None;
    if (!scan(tail, true, false, &nonAscii)) return TextKind::None;
  }
  return nonAscii ? TextKind::Utf8 : TextKind::Ascii;
}

}  // namespace sorrelby::identify
