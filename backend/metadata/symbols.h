#pragma once
// Namespaces and field names repeat on every record, so they are interned once and
// records keep 4-byte symbols. Symbol 0 is the empty text. Thread-safe; never shrinks.
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorrelby {

using Sym = uint32_t;

Sym Intern(std::string_view text);
// The symbol of a text that was interned before, without adding it.
std::optional<Sym> FindSym(std::string_view text);
std::string_view SymText(Sym s);

}  // namespace sorrelby
