#pragma once
// Recognises plain text (ASCII or UTF-8) from the start and end of a stream.
#include "identify/cached_reader.h"

namespace sorrelby::identify {

enum class TextKind { None, Ascii, Utf8 };

TextKind CheckText(CachedReader& reader);

}  // namespace sorrelby::identify
