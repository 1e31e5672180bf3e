#pragma once
// Decoding and encoding helpers shared by the definition kinds (not part of the public API).
#include <string>
#include <string_view>

#include "config/toml_keys.h"
#include "definitions/field.h"

namespace sorrelby::definitions::detail {

// Reads Namespace, Name, Value and Fields of a table into `f`; elements of Fields that are not
// tables are skipped.
void DecodeField(const toml::table& t, Field& f);
std::vector<Field> DecodeFields(const toml::array* list);

// A field as an inline table with capitalised keys; Fields only when it has children.
std::string EncodeField(const Field& f);
// Lines "Namespace = ..", "Name = ..", "Value = .." and "Fields = [..]" (last) of a root.
std::string EncodeRoot(const Field& root);

inline std::string Q(std::string_view s) { return tomlkeys::Quote(s, /*inert=*/true); }

}  // namespace sorrelby::definitions::detail
