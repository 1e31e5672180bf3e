#pragma once
// Parses the sequence syntax of signature files into sub-sequences: hex bytes, 'quoted text',
// ?? wildcards, {n} {n-m} {n-*} and * gaps, [a:b] / ['a'-'b'] ranges, [!..] negation,
// [&m] / [~m] bit masks, and (a|b) alternatives.
#include <string>
#include <string_view>
#include <vector>

#include "identify/pattern.h"

namespace sorrelby::identify {

// Parses a run without gaps or alternatives (a fragment of a signature file); false on bad syntax.
bool ParseAlternative(std::string_view text, Alternative* out, std::string* error);

// Parses a full sequence into one or more sub-sequences: an unbounded gap starts a new one whose
// minimum offset is the gap's minimum. The first keeps minOffset/maxOffset.
bool ParseSequence(std::string_view text, int64_t minOffset, int64_t maxOffset,
                   std::vector<SubSequence>* out, std::string* error);

}  // namespace sorrelby::identify
