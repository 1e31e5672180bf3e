#pragma once
// Vocabularies: sets of metadata fields that clients offer. A top-level vocabulary describes
// the whole output package and lives on the output root; any other lives on the schema record.
#include <string>
#include <string_view>

#include "definitions/field.h"
#include "metadata/meta.h"

namespace sorrelby::definitions {

struct VocabDefinition {
  bool TopLevel = false;
  Field root;  // Namespace, Name, Value and Fields of the file's top level

  // Decodes after the field pre-pass; decoding errors leave the fields that were not read empty.
  static VocabDefinition FromBytes(std::string_view text);
  std::string ToBytes() const;
  // The vocabulary's metadata trees (see FieldTrees).
  Forest Schemas() const { return FieldTrees(root); }
};

}  // namespace sorrelby::definitions
