#pragma once
// Tells whether a stream is plain text, and in which encoding. Only the first 64 KiB and the last
// 4 KiB are read; the middle of a longer stream is taken on trust.
//
// Text is made of printable characters, tab, line feed, vertical tab, form feed, carriage return
// and escape. A single NUL or other control byte (C0, DEL) makes a stream not text, so a file that
// is mostly control or NUL bytes never counts, whatever its encoding. The encodings, first fit:
//   - Utf16LE / Utf16BE: starts with a byte order mark, and every code unit pair decodes to a
//     text character (no C0 or C1 control, no unpaired surrogate, no U+FFFE or U+FFFF);
//   - Ascii: bytes 0x20-0x7E and the controls above only;
//   - Utf8: valid UTF-8 (a leading byte order mark is allowed), without C1 controls;
//   - Iso8859: single bytes, with 0xA0-0xFF besides ASCII (ISO-8859-x, Windows code pages
//     without their 0x80-0x9F letters);
//   - ExtendedAscii: single bytes using 0x80-0x9F as well (Windows-1252 quotes and dashes, DOS
//     code pages).
// An empty stream is not text.
#include <string_view>

#include "identify/cached_reader.h"

namespace sorrelby::identify {

enum class TextKind { None, Ascii, Utf8, Utf16LE, Utf16BE, Iso8859, ExtendedAscii };

TextKind CheckText(CachedReader& reader);

// How an identification's basis names the encoding ("text match " + the name): "ASCII",
// "UTF-8 Unicode", "Little-endian UTF-16 Unicode", "Big-endian UTF-16 Unicode", "ISO-8859",
// "Non-ISO extended-ASCII"; empty for None.
std::string_view TextKindName(TextKind kind);

}  // namespace sorrelby::identify
