/*
 * Turns decoded field trees into metadata trees, passing each node's namespace down to its
 * children.
 */
#include "definitions/field.h"

namespace sorrelby::definitions {

Meta FieldNode(const Field& f, const std::string& inherited) {
  // Children receive the resolved namespace, so one set halfway down applies to everything below
  // it until overridden.
  const std::string& ns = f.Namespace.empty() ? inherited : f.Namespace;
  Meta m(ns, f.Name, f.Value);
  m.children.reserve(f.Fields.size());
  for (const Field& c : f.Fields) m.children.push_back(FieldNode(c, ns));
  return m;
}

Forest FieldTrees(const Field& root) {
  Forest out;
  if (!root.Fields.empty() && root.Name.empty()) {
    out.reserve(root.Fields.size());
    for (const Field& c : root.Fields) out.push_back(FieldNode(c, root.Namespace));
  } else {
    out.push_back(FieldNode(root, {}));
  }
  return out;
}

}  // namespace sorrelby::definitions
