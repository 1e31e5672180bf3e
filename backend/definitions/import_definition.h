#pragma once
// Import definitions: how sidecar files are read, and the field tree their values fill.
#include <string>
#include <string_view>

#include "definitions/field.h"
#include "metadata/meta.h"

namespace sorrelby::definitions {

struct ImportDefinition {
  std::string Type;  // "json" is the only format
  std::string Mode;  // "sidecarSibling" is the only mode
  Field root;        // the tree to fill

  static ImportDefinition FromBytes(std::string_view text);
  std::string ToBytes() const;
  // The tree as metadata, with the same rule as vocabularies.
  Forest AsMetadata() const { return FieldTrees(root); }
};

}  // namespace sorrelby::definitions
