#pragma once
// The order of a sorted listing: texts compare as people read them. ASCII letters ignore case,
// runs of digits compare by their number ("file2" before "file10"). (A listing puts empty
// texts after all others in either direction itself.)
#include <string_view>

namespace sorrelby {

// Negative, zero or positive as `a` sorts before, with or after `b` (ascending).
int CompareNatural(std::string_view a, std::string_view b);

}  // namespace sorrelby
