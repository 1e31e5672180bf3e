#pragma once
// Text rewrites applied to definition files before decoding, so that lists of fields can be
// written as bare strings. They work on the text, not on parsed TOML, and decide what users'
// files mean: keep them exactly as they are.
#include <string>
#include <string_view>

namespace sorrelby::definitions {

// Rewrites every double-quoted string that stands where the inline-table depth is below the
// array depth minus `offset` into { Name = "..." }, from the first line that begins with a
// lower-case "f" to the end. Vocabularies, imports and mappings use offset 0, tables 1.
std::string PreprocessFields(std::string_view text, int offset);

// Wraps every double-quoted string that stands directly in the outer list (array depth 1,
// outside inline tables) into a one-element list, from the first line that begins with "F" or
// "f" to the end. Tables run it before PreprocessFields with offset 1.
std::string PreprocessTable(std::string_view text);

}  // namespace sorrelby::definitions
