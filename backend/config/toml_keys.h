#pragma once
// Keys of our TOML files are matched to field names without regard to case: the built-in files
// use lower case, the files the server writes use capitalised names, and users write either.
#include "common/toml.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelby::tomlkeys {

// The node under `key`: an exact match first, else the first key equal to it ignoring ASCII
// case. Null when there is none.
const toml::node* Find(const toml::table& t, std::string_view key);

// Typed readers: nothing when the key is missing or holds another type, so that one bad key
// leaves only its own field empty.
std::optional<std::string> String(const toml::table& t, std::string_view key);
std::optional<bool> Bool(const toml::table& t, std::string_view key);
std::optional<int64_t> Integer(const toml::table& t, std::string_view key);
const toml::array* Array(const toml::table& t, std::string_view key);
const toml::table* Table(const toml::table& t, std::string_view key);
// The strings of an array, skipping elements of other types.
std::vector<std::string> Strings(const toml::table& t, std::string_view key);

// Parses a document; nothing when it is not valid TOML.
std::optional<toml::table> Parse(std::string_view text);

// A TOML basic string literal (quoted and escaped) for writing documents by hand. With `inert`,
// quotes, brackets and braces are written as \u escapes too, so that the text-level rewrites
// applied to definition files before decoding see no nesting inside the string.
std::string Quote(std::string_view s, bool inert = false);
// A TOML array of basic strings on one line.
std::string QuoteList(const std::vector<std::string>& items, bool inert = false);

}  // namespace sorrelby::tomlkeys
