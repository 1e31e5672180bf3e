#include "identify/text_check.h"

#include <algorithm>
#include <array>

namespace sorrelby::identify {

namespace {

constexpr int64_t kHeadBytes = 64 * 1024;
constexpr int64_t kTailBytes = 4 * 1024;

// What a byte says about single-byte text; ASCII text characters are 0.
enum : uint8_t { kControl = 1, kHigh = 2, kC1 = 4 };

constexpr bool textControl(uint32_t c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1B; }

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20) t[c] = textControl(static_cast<uint32_t>(c)) ? 0 : kControl;
    else if (c == 0x7F) t[c] = kControl;
    else if (c >= 0x80 && c < 0xA0) t[c] = kC1;
    else if (c >= 0xA0) t[c] = kHigh;
  }
  return t;
}();

// The classes of all bytes of b, or'ed; stops early at a control byte.
uint8_t byteClasses(std::span<const uint8_t> b) {
  constexpr size_t kBlock = 256;
  uint8_t seen = 0;
  for (size_t at = 0; at < b.size(); at += kBlock) {
    size_t end = std::min(b.size(), at + kBlock);
    for (size_t i = at; i < end; ++i) seen |= kByteClass[b[i]];
    if (seen & kControl) break;
  }
  return seen;
}

// A decoded character above ASCII that may stand in text: not a C1 control, not a surrogate.
bool textCodePoint(uint32_t cp) { return !(cp >= 0x80 && cp < 0xA0) && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF; }

// Whether the bytes above ASCII in b form valid UTF-8 text (ASCII bytes were checked by
// byteClasses). cutStart/cutEnd: b was cut out of a longer stream at that edge, where a sequence
// may be broken.
bool utf8Text(std::span<const uint8_t> b, bool cutStart, bool cutEnd) {
  size_t i = 0;
  if (cutStart)
    while (i < b.size() && i < 3 && (b[i] & 0xC0) == 0x80) ++i;  // the rest of a cut sequence
  while (i < b.size()) {
    uint8_t c = b[i];
    if (c < 0x80) {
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
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || !textCodePoint(cp)) return false;
    i += len;
  }
  return true;
}

// Whether b, which starts at a code unit boundary, is UTF-16 text. U+FFFE and U+FFFF are refused:
// they mean the wrong byte order, or 0xFF filler in a binary file.
bool utf16Text(std::span<const uint8_t> b, bool bigEndian, bool cutStart, bool cutEnd) {
  const size_t n = b.size() & ~size_t{1};
  auto unit = [&](size_t k) -> uint32_t {
    return bigEndian ? (uint32_t{b[k]} << 8 | b[k + 1]) : (uint32_t{b[k + 1]} << 8 | b[k]);
  };
  auto low = [](uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  size_t i = 0;
  if (cutStart && n >= 2 && low(unit(0))) i = 2;  // the second half of a cut pair
  while (i < n) {
    uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i >= n) return cutEnd;
      if (!low(unit(i))) return false;
      i += 2;
      continue;
    }
    bool text = u < 0x80 ? kByteClass[u] == 0 : textCodePoint(u) && u != 0xFFFE && u != 0xFFFF;
    if (!text) return false;
  }
  return n == b.size() || cutEnd;
}

}  // namespace

TextKind CheckText(CachedReader& reader) {
  const int64_t size = reader.Size();
  if (size <= 0) return TextKind::None;
  const int64_t headLen = std::min(size, kHeadBytes);
  // Windows [start, end): the head, and the tail when the stream is longer. The tail starts at
  // an even offset so that UTF-16 code units line up.
  struct Window {
    int64_t start, end;
  } windows[2] = {{0, headLen}, {0, 0}};
  int count = 1;
  if (size > headLen) {
    int64_t tailStart = std::max(headLen, size - kTailBytes);
    tailStart += tailStart & 1;
    if (tailStart < size) windows[count++] = {tailStart, size};
  }

  int utf16 = 0;  // 1 little-endian, 2 big-endian byte order mark
  std::span<const uint8_t> bom = reader.View(0, 2);
  if (bom.size() == 2 && bom[0] == 0xFF && bom[1] == 0xFE) utf16 = 1;
  if (bom.size() == 2 && bom[0] == 0xFE && bom[1] == 0xFF) utf16 = 2;
  bool asUtf16 = utf16 != 0 && size % 2 == 0, asUtf8 = true;
  uint8_t classes = 0;
  for (int w = 0; w < count; ++w) {
    const Window& win = windows[w];
    std::span<const uint8_t> b = reader.View(win.start, win.end - win.start);
    if (static_cast<int64_t>(b.size()) != win.end - win.start) return TextKind::None;
    bool cutStart = win.start > 0, cutEnd = win.end < size;
    if (asUtf16) asUtf16 = utf16Text(w == 0 ? b.subspan(2) : b, utf16 == 2, cutStart, cutEnd);
    uint8_t here = byteClasses(b);
    classes |= here;
    if ((classes & kControl) && !asUtf16) return TextKind::None;
    if (asUtf8 && (here & (kHigh | kC1))) asUtf8 = utf8Text(b, cutStart, cutEnd);
  }
  if (asUtf16) return utf16 == 1 ? TextKind::Utf16LE : TextKind::Utf16BE;
  if (classes & kControl) return TextKind::None;
  if (!(classes & (kHigh | kC1))) return TextKind::Ascii;
  if (asUtf8) return TextKind::Utf8;
  return (classes & kC1) ? TextKind::ExtendedAscii : TextKind::Iso8859;
}

std::string_view TextKindName(TextKind kind) {
  switch (kind) {
    case TextKind::None: return "";
    case TextKind::Ascii: return "ASCII";
    case TextKind::Utf8: return "UTF-8 Unicode";
    case TextKind::Utf16LE: return "Little-endian UTF-16 Unicode";
    case TextKind::Utf16BE: return "Big-endian UTF-16 Unicode";
    case TextKind::Iso8859: return "ISO-8859";
    case TextKind::ExtendedAscii: return "Non-ISO extended-ASCII";
  }
  return "";
}

}  // namespace sorrelby::identify
