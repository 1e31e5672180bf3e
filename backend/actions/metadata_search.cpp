/*
 * Searches a metadata forest depth-first on Sym values; both public lookups first turn their two
 * names into these and give up without a search when either has none.
 */
#include "actions/metadata_search.h"

namespace sorrelby::jobs {
namespace {

const Meta* find(const Forest& forest, Sym ns, Sym name, std::optional<std::string_view> value) {
  for (const Meta& m : forest) {
    if (m.hasField && m.ns == ns && m.name == name && (!value || m.value == *value)) return &m;
    // A node that fails the test, even one without a field, still has its children searched before
    // its next sibling.
    if (const Meta* c = find(m.children, ns, name, value)) return c;
  }
  return nullptr;
}

}  // namespace

bool HasNode(const Forest& forest, std::string_view ns, std::string_view name,
             std::optional<std::string_view> value) {
  auto n = FindSym(ns), s = FindSym(name);
  return n && s && find(forest, *n, *s, value) != nullptr;
}

const Meta* FindNode(const Forest& forest, std::string_view ns, std::string_view name) {
  auto n = FindSym(ns), s = FindSym(name);
  if (!n || !s) return nullptr;
  return find(forest, *n, *s, std::nullopt);
}

}  // namespace sorrelby::jobs
