#include "common/toml.h"

#include <vector>

#include "common/utf8.h"

namespace sorrelby {
namespace {

// The two supplementary private-use planes; a moved code point is the original plus one of
// these. The originals are at most U+FEFE, so each lands inside the plane.
constexpr char32_t kPlaneBase[] = {0xF0000, 0x100000};

// What one pass over the text finds.
struct Scan {
  bool unclassifiable = false;  // a code point toml++ cannot classify, first seen at:
  uint32_t line = 0;
  uint32_t column = 0;
  bool usesPlane[2] = {};  // as characters, or written as \U escapes (which toml++ decodes)
};

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

Scan ScanText(std::string_view text) {
  Scan s;
  uint32_t line = 1;
  uint32_t column = 1;
  for (size_t i = 0; i < text.size();) {
    // toml++ stops at the first byte that is not UTF-8; what follows it is never parsed.
    Utf8Char c = DecodeUtf8At(text, i);
    auto cp = static_cast<char32_t>(c.codePoint);
    if (c.codePoint >= 0 && TomlCannotClassify(cp) && !s.unclassifiable) {
      s.unclassifiable = true;
      s.line = line;
      s.column = column;
    }
    if (c.codePoint >= static_cast<int32_t>(kPlaneBase[0])) s.usesPlane[cp >= kPlaneBase[1]] = true;
    if (cp == '\\' && text.size() > i + 1 && text[i + 1] == 'U') {
      if (StartsWithIgnoringCase(text.substr(i + 2), "000F")) s.usesPlane[0] = true;
      if (StartsWithIgnoringCase(text.substr(i + 2), "0010")) s.usesPlane[1] = true;
    }
    if (cp == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += c.length;
  }
  return s;
}

std::string Move(std::string_view text, char32_t base) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8At(text, i);
    if (c.codePoint >= 0 && TomlCannotClassify(static_cast<char32_t>(c.codePoint))) {
      AppendUtf8(out, static_cast<char32_t>(c.codePoint) + base);
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

// A moved code point's original, or 0 when `cp` is no moved code point.
char32_t Original(char32_t cp, char32_t base) {
  if (cp < base || cp >= base + 0x10000) return 0;
  return TomlCannotClassify(cp - base) ? cp - base : 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text with moved code points given back, as characters and, in toml++'s error texts, as
// the \UXXXXXXXX escapes it writes for them (turned into the \uXXXX it writes for the originals).
// Neither form can stand for anything else: the plane was chosen because the document does not
// use it.
std::string MoveBack(std::string_view text, char32_t base) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8At(text, i);
    if (char32_t original = c.codePoint >= 0 ? Original(static_cast<char32_t>(c.codePoint), base) : 0) {
      AppendUtf8(out, original);
      i += c.length;
      continue;
    }
    if (text[i] == '\\' && i + 10 <= text.size() && text[i + 1] == 'U') {
      char32_t escaped = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 10 && hex; ++k) {
        int d = HexDigit(text[k]);
        hex = d >= 0;
        escaped = escaped * 16 + static_cast<char32_t>(d);
      }
      if (char32_t original = hex ? Original(escaped, base) : 0) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(original >> shift) & 0xF];
        i += 10;
        continue;
      }
    }
    out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

void MoveBack(toml::node& node, char32_t base) {
  if (auto* s = node.as_string()) {
    s->get() = MoveBack(s->get(), base);
  } else if (auto* a = node.as_array()) {
    for (toml::node& element : *a) MoveBack(element, base);
  } else if (auto* t = node.as_table()) {
    std::vector<std::string> movedKeys;
    for (auto&& [key, value] : *t) {
      MoveBack(value, base);
      if (MoveBack(key.str(), base) != key.str()) movedKeys.emplace_back(key.str());
    }
    // No key of the parsed document holds an original, so a key given back meets no other.
    for (const std::string& k : movedKeys) {
      auto it = t->find(k);
      t->insert(toml::key(MoveBack(k, base), it->first.source()), std::move(it->second));
      t->erase(it);
    }
  }
}

TomlDocument Parse(std::string_view text, std::string_view sourcePath) {
  TomlDocument out;
#if TOML_EXCEPTIONS
  try {
    out.table = toml::parse(text, sourcePath);
  } catch (const toml::parse_error& e) {
    out.line = e.source().begin.line;
    out.column = e.source().begin.column;
    out.error = std::string(e.description());
  }
#else
  toml::parse_result r = toml::parse(text, sourcePath);
  if (r) {
    out.table = std::move(r).table();
  } else {
    out.line = r.error().source().begin.line;
    out.column = r.error().source().begin.column;
    out.error = std::string(r.error().description());
  }
#endif
  return out;
}

}  // namespace

bool TomlCannotClassify(char32_t c) {
  // toml++ splits U+00A0 to U+FEFF into blocks of 0x3FA code points. Blocks 0, 11 and 63 each
  // hold one whitespace character (U+00A0, U+3000, U+FEFF), which it tests by value; for every
  // other code point of those blocks its switch falls to the unreachable default.
  if (c <= 0xA0 || c >= 0xFEFF || c == 0x3000) return false;
  const uint32_t block = (c - 0xA0) / 0x3FA;
  return block == 0 || block == 11 || block == 63;
}

TomlDocument ParseToml(std::string_view text, std::string_view sourcePath) {
  Scan scan = ScanText(text);
  if (!scan.unclassifiable) return Parse(text, sourcePath);
  if (scan.usesPlane[0] && scan.usesPlane[1]) {
    TomlDocument out;
    out.line = scan.line;
    out.column = scan.column;
    out.error =
        "characters of both private-use planes 15 and 16 (U+F0000 to U+10FFFD) cannot be read in one "
        "document together with the character here; write it as a \\u escape in a \"...\" string";
    return out;
  }
  const char32_t base = kPlaneBase[scan.usesPlane[0] ? 1 : 0];
  TomlDocument doc = Parse(Move(text, base), sourcePath);
  if (doc.table) {
    MoveBack(*doc.table, base);
  } else {
    doc.error = MoveBack(doc.error, base);
  }
  return doc;
}

}  // namespace sorrelby
