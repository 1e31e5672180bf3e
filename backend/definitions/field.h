#pragma once
// A node of a field tree as vocabularies, imports and mappings write it.
#include <string>
#include <vector>

#include "metadata/meta.h"

namespace sorrelby::definitions {

struct Field {
  std::string Namespace;  // empty: inherited from the parent node
  std::string Name;
  std::string Value;  // default value; empty means none
  std::vector<Field> Fields;
};

// The tree as metadata: a root without a name but with children stands for its children, each
// a top-level tree; otherwise the root itself is the one tree. Every node takes its own
// namespace, else the one inherited from its parent (empty at the top).
Forest FieldTrees(const Field& root);
// One node and its subtree as metadata, with `inherited` as the namespace when it has none.
Meta FieldNode(const Field& f, const std::string& inherited);

}  // namespace sorrelby::definitions
