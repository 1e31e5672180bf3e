#pragma once
// Output definitions are stored, listed, read and written like the other kinds, but the
// server gives their content no meaning: the text is kept as it is for clients and jobs.
#include <string>

namespace sorrelby::definitions {

struct OutputDefinition {
  std::string label;
  std::string text;
};

}  // namespace sorrelby::definitions
