#pragma once
// Mapping definitions: values copied from a source field to a target field.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "definitions/field.h"

namespace sorrelby::definitions {

struct MappingDefinition {
  // Read in pairs: entries 1 and 2, 3 and 4, ...; only Namespace and Name are used.
  std::vector<Field> Mappings;

  static MappingDefinition FromBytes(std::string_view text);
  std::string ToBytes() const;
  // (source, target) pairs in order; an unpaired last entry is left out.
  std::vector<std::pair<Field, Field>> Pairs() const;
};

}  // namespace sorrelby::definitions
