/*
 * Compiles field paths into matchers that compare symbols, then finds, reads or edits the nodes of
 * a metadata forest that they select. Searches for nodes go through scanList, a depth-first scan
 * that hands hits to a sink; follow chains such scans, feeding the children of one entry's hits to
 * the next entry. A sibling counter carried through a scan decides entries with an index. Hits are
 * pointers into the forest, so they must be used before nodes are added to or removed from the
 * lists that hold them. Editing uses the same scans and casts away const on the hits.
 */
#include "metadata/field_path.h"

#include <algorithm>
#include <unordered_set>

#include "proto/record_kinds.h"

namespace sorrelby {
namespace {

// Sym lookup that never adds: a text nobody interned cannot be on any node.
bool resolve(std::string_view text, Sym& out) {
  auto s = FindSym(text);
  if (!s) return false;
  out = *s;
  return true;
}

// One node against an entry with the sibling counter of its list. A node rejected only by
// its index bumps the counter.
inline Sym nsOf(const Meta& m) { return m.hasField ? m.ns : 0; }
inline Sym nameOf(const Meta& m) { return m.hasField ? m.name : 0; }
// Two nodes without a field have the same key (0, 0), so merging and dropping treat them as equal.
inline bool sameKey(const Meta& a, const Meta& b) {
  return nsOf(a) == nsOf(b) && nameOf(a) == nameOf(b);
}

// An index k skips the first k matches and accepts every later one, because the counter stops
// moving once it equals k. With index 1 and three matching siblings, the first raises the counter
// to 1 and is refused; the second and third both pass. A negative index is never reached, so it
// matches nothing.
inline bool matchNode(const Meta& m, const EntryMatcher& e, int32_t& counter) {
  if (!e.Matches(m)) return false;
  if (e.hasIndex && counter != e.index) {
    ++counter;
    return false;
  }
  return true;
}

bool containsIn(const Forest& children, const EntryMatcher& e) {
  if (!e.possible) return false;
  // Every child list counts from zero, so an index applies within one list and not across depths.
  int32_t counter = 0;
  for (const Meta& c : children) {
    if (matchNode(c, e, counter)) return true;
    if (counter != 0) continue;
    if (containsIn(c.children, e)) return true;
  }
  return false;
}

// Scans one list (sharing `counter` with the lists scanned before it in the same step) and
// hands every hit to `sink`, which returns false to stop the search.
template <class Sink>
bool scanList(const Forest& list, const EntryMatcher& e, int32_t& counter, Sink& sink) {
  for (const Meta& m : list) {
    // The index is settled before `contains` is tested, so siblings skipped by the index count
    // even if they lack the wanted descendant.
    if (matchNode(m, e, counter) && (!e.contains || containsIn(m.children, *e.contains))) {
      if (!sink(&m)) return false;
    }
    // Once a sibling has been skipped by its index, nothing below this list is searched.
    if (counter != 0) continue;
    int32_t fresh = 0;
    // A hit's own children are searched too, so nested hits follow their ancestor; false travels
    // up through the recursion to end the whole scan.
    if (!scanList(m.children, e, fresh, sink)) return false;
  }
  return true;
}

bool queryIn(const Forest& list, const EntryMatcher& e) {
  int32_t counter = 0;
  for (const Meta& m : list) {
    if (matchNode(m, e, counter)) return true;
    if (counter == 0 && queryIn(m.children, e)) return true;
  }
  return false;
}

// Drops repeats (a node reached through two found ancestors), keeping first occurrences.
void dedupe(std::vector<const Meta*>& nodes) {
  if (nodes.size() < 2) return;
  // Sorting a copy finds out whether there are repeats at all without disturbing the order of
  // `nodes`; the hash set is built only when there are.
  std::vector<const Meta*> sorted(nodes);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
  std::unordered_set<const Meta*> seen;
  seen.reserve(nodes.size());
  auto end = std::remove_if(nodes.begin(), nodes.end(),
                            [&](const Meta* m) { return !seen.insert(m).second; });
  nodes.erase(end, nodes.end());
}

// Follows the path; with `firstOnly` the last step stops at its first hit.
std::vector<const Meta*> follow(const Forest& forest, const PathMatcher& path, bool firstOnly) {
  std::vector<const Meta*> found;
  if (path.entries.empty()) return found;
  std::vector<const Forest*> lists{&forest};
  for (size_t i = 0; i < path.entries.size(); ++i) {
    const EntryMatcher& e = path.entries[i];
    const bool last = i + 1 == path.entries.size();
    found.clear();
    if (!e.possible) return found;
    auto sink = [&](const Meta* m) {
      found.push_back(m);
      // Earlier steps must collect all their hits even with `firstOnly`, since the first one may
      // have nothing below it that matches the next entry.
      return !(last && firstOnly);
    };
    int32_t counter = 0;  // one counter over the concatenated lists of this step
    // For a path a, b with index 1 and two a nodes holding one b each, the b in the first list
    // raises the counter to 1 and the b in the second is the hit.
    for (const Forest* l : lists) {
      if (!scanList(*l, e, counter, sink)) break;
    }
    // Take the path a, b over a > a > b: both a nodes are found, and b is then reached from the
    // children of each, so it arrives twice.
    dedupe(found);
    if (found.empty() || last) return found;
    lists.clear();
    for (const Meta* m : found) {
      if (!m->children.empty()) lists.push_back(&m->children);
    }
  }
  return found;
}

Meta nodeFromEntry(const FieldPathEntry& e) {
  Meta m;
  m.name = Intern(e.name());
  if (e.has_namespace_()) m.ns = Intern(e.namespace_());
  if (e.has_value()) m.value = e.value();
  return m;
}

// Copies the field alone: the node keeps its own children, and those of `field` are ignored.
void setField(Meta& node, const Meta& field) {
  node.hasField = field.hasField;
  node.ns = field.ns;
  node.name = field.name;
  node.value = field.value;
}

// Nodes of one entry in a list, at any depth, stopping after `limit` hits.
std::vector<Meta*> findMutable(Forest& list, const EntryMatcher& e, size_t limit) {
  // The callers here pass a limit of 2, which is enough to tell a single hit from several without
  // scanning on.
  std::vector<Meta*> out;
  if (!e.possible) return out;
  auto sink = [&](const Meta* m) {
    out.push_back(const_cast<Meta*>(m));  // the forest itself is ours to change
    return out.size() < limit;
  };
  int32_t counter = 0;
  scanList(list, e, counter, sink);
  return out;
}

}  // namespace

EntryMatcher CompileEntry(const FieldPathEntry& entry) {
  // Presence of the value is passed on, not just its text: an entry with an empty value matches
  // only nodes whose value is empty, while one without a value matches any.
  EntryMatcher e = CompileEntry(entry.namespace_(), entry.name(),
                                entry.has_value() ? std::optional<std::string_view>(entry.value())
                                                  : std::nullopt);
  if (entry.has_index()) {
    e.hasIndex = true;
    e.index = entry.index();
  }
  if (entry.has_contains()) {
    e.contains = std::make_shared<const EntryMatcher>(CompileEntry(entry.contains()));
  }
  return e;
}

EntryMatcher CompileEntry(std::string_view ns, std::string_view name,
                          std::optional<std::string_view> value) {
  EntryMatcher e;
  // A failed lookup leaves the symbol at 0, which is also what a fieldless node compares as;
  // `possible` is what keeps such an entry from matching those nodes.
  e.possible = resolve(name, e.name);
  if (!ns.empty()) {
    e.anyNs = false;
    e.possible = resolve(ns, e.ns) && e.possible;
  }
  if (value) {
    e.hasValue = true;
    e.value.assign(*value);
  }
  return e;
}

PathMatcher CompilePath(const FieldPath& path) {
  PathMatcher p;
  p.entries.reserve(path.entries_size());
  for (const auto& e : path.entries()) p.entries.push_back(CompileEntry(e));
  // The entries are compiled either way, so GetField and GetValue with this matcher still read
  // metadata; only GetValueOrSpecial looks at `special`.
  if (path.entries_size() == 1) {
    const auto& e = path.entries(0);
    if (e.has_namespace_() && e.namespace_() == SorrelbyNamespace) {
      if (e.name() == "path") p.special = PathMatcher::Special::Path;
      if (e.name() == "size") p.special = PathMatcher::Special::Size;
    }
  }
  return p;
}

std::vector<const Meta*> findMetas(const Forest& list, const FieldPathEntry& entry) {
  return findMetas(list, CompileEntry(entry));
}

std::vector<const Meta*> findMetas(const Forest& list, const EntryMatcher& entry) {
  std::vector<const Meta*> out;
  if (!entry.possible) return out;
  auto sink = [&](const Meta* m) {
    out.push_back(m);
    return true;
  };
  int32_t counter = 0;
  scanList(list, entry, counter, sink);
  return out;
}

bool contains(const Meta& node, const FieldPathEntry& entry) {
  return containsIn(node.children, CompileEntry(entry));
}

bool contains(const Meta& node, const EntryMatcher& entry) {
  return containsIn(node.children, entry);
}

bool QueryMetas(const Forest& list, const FieldPathEntry& entry) {
  return queryIn(list, CompileEntry(entry));
}

bool QueryMetas(const Forest& list, const EntryMatcher& entry) {
  return entry.possible && queryIn(list, entry);
}

std::vector<const Meta*> GetFields(const Forest& forest, const FieldPath& path) {
  return follow(forest, CompilePath(path), false);
}

std::vector<const Meta*> GetFields(const Forest& forest, const PathMatcher& path) {
  return follow(forest, path, false);
}

const Meta* GetField(const Forest& forest, const FieldPath& path) {
  return GetField(forest, CompilePath(path));
}

const Meta* GetField(const Forest& forest, const PathMatcher& path) {
  if (path.entries.size() == 1) {
    // The common one-entry case needs no intermediate lists.
    const Meta* hit = nullptr;
    auto sink = [&](const Meta* m) {
      hit = m;
      return false;
    };
    int32_t counter = 0;
    if (path.entries[0].possible) scanList(forest, path.entries[0], counter, sink);
    return hit;
  }
  // All entries but the last are followed in full; an empty path finds nothing and gives null.
  auto found = follow(forest, path, true);
  return found.empty() ? nullptr : found.front();
}

std::string GetValue(const Forest& forest, const FieldPath& path) {
  return GetValue(forest, CompilePath(path));
}

std::string GetValue(const Forest& forest, const PathMatcher& path) {
  const Meta* m = GetField(forest, path);
  // A missing node, a fieldless node and an empty value all give an empty text; a caller that must
  // tell them apart needs GetField.
  return m != nullptr && m->hasField ? m->value : std::string();
}

std::vector<std::string> GetValues(const Forest& forest, const FieldPath& path) {
  return GetValues(forest, CompilePath(path));
}

std::vector<std::string> GetValues(const Forest& forest, const PathMatcher& path) {
  std::vector<std::string> out;
  for (const Meta* m : follow(forest, path, false)) {
    // Fieldless nodes still add an empty text, so the values line up one to one with the nodes of
    // GetFields.
    out.push_back(m->hasField ? m->value : std::string());
  }
  return out;
}

std::string GetValueOrSpecial(const Record& rec, const FieldPath& path) {
  return GetValueOrSpecial(rec, CompilePath(path));
}

std::string GetValueOrSpecial(const Record& rec, const PathMatcher& path) {
  switch (path.special) {
    case PathMatcher::Special::Path:
      return rec.path;
    case PathMatcher::Special::Size:
      return std::to_string(rec.size);
    case PathMatcher::Special::None:
      break;
  }
  return GetValue(rec.metadata, path);
}

namespace {
// Interns instead of using resolve: the matchers built from this are static, and one built before
// any node carried the name would otherwise stay impossible for good.
EntryMatcher systemEntry(std::string_view name) {
  EntryMatcher e;
  e.name = Intern(name);
  e.anyNs = false;
  e.ns = Intern(SorrelbyNamespace);
  return e;
}

void collectNS(const Forest& list, Sym ns, std::vector<const Meta*>& out) {
  for (const Meta& m : list) {
    if (m.hasField && m.ns == ns && !m.value.empty()) out.push_back(&m);
    collectNS(m.children, ns, out);
  }
}
}  // namespace

std::vector<const Meta*> QueryNS(const Forest& forest, std::string_view ns) {
  std::vector<const Meta*> out;
  Sym s = 0;
  if (resolve(ns, s)) collectNS(forest, s, out);
  return out;
}

std::string OutputName(const Record& rec) {
  // System names: interning them is harmless and saves a lookup per record.
  static const PathMatcher outputName{{systemEntry("output_name")}};
  static const PathMatcher inputName{{systemEntry("input_name")}};
  // Presence decides, not content: an output name that is empty is returned as such and does not
  // fall through to the input name.
  if (const Meta* m = GetField(rec.metadata, outputName)) return m->hasField ? m->value : "";
  if (const Meta* m = GetField(rec.metadata, inputName)) return m->hasField ? m->value : "";
  std::string_view p = rec.path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // "/a/b/" has been cut to "/a/b" by now and gives "b"; "/" is kept whole by the size test below.
  size_t slash = p.rfind('/');
  if (slash != std::string_view::npos && p.size() > 1) p.remove_prefix(slash + 1);
  return std::string(p);
}

FieldPath MakePath(const std::vector<std::pair<std::string, std::string>>& nsNames,
                   const std::vector<int>* indexes) {
  FieldPath path;
  for (size_t i = 0; i < nsNames.size(); ++i) {
    auto* e = path.add_entries();
    if (!nsNames[i].first.empty()) e->set_namespace_(nsNames[i].first);
    e->set_name(nsNames[i].second);
    // `indexes` pairs with the names by position; a negative number or a list that ends early
    // leaves the entry without an index.
    if (indexes != nullptr && i < indexes->size() && (*indexes)[i] >= 0) {
      e->set_index((*indexes)[i]);
    }
  }
  return path;
}

FieldPath AbsolutePath(const Forest& forest, const FieldPathEntry& entry) {
  FieldPath path;
  const EntryMatcher e = CompileEntry(entry);
  const Forest* list = &forest;
  // Goes down one level per round through the first node that holds a match below it. For g > h >
  // x and entry x the steps are g, then h, and then no node has x below it, so the entry itself
  // closes the path. When nothing matches, the result is the entry alone.
  while (true) {
    const Meta* next = nullptr;
    for (const Meta& m : *list) {
      if (containsIn(m.children, e)) {
        next = &m;
        break;
      }
    }
    if (next == nullptr) {
      *path.add_entries() = entry;
      return path;
    }
    auto* step = path.add_entries();
    step->set_namespace_(std::string(next->hasField ? next->Namespace() : std::string_view()));
    step->set_name(std::string(next->hasField ? next->Name() : std::string_view()));
    list = &next->children;
  }
}

void UpdateField(Forest& forest, const FieldPath* path, bool overwrite, const Meta& field) {
  if (path == nullptr) {
    if (overwrite) {
      EntryMatcher e;
      e.name = field.hasField ? field.name : 0;
      // A field without a namespace leaves anyNs set, so it can replace a node of that name in any
      // namespace.
      if (field.hasField && field.ns != 0) {
        e.anyNs = false;
        e.ns = field.ns;
      }
      auto found = findMutable(forest, e, 2);
      // With several candidates there is no telling which is meant, so the field is appended at
      // the top level, just as when there is none.
      if (found.size() == 1) {
        setField(*found[0], field);
        return;
      }
    }
    forest.push_back(field);
    return;
  }

  const PathMatcher pm = CompilePath(*path);
  auto found = follow(forest, pm, false);
  if (found.size() == 1) {
    Meta* node = const_cast<Meta*>(found[0]);
    if (overwrite) {
      setField(*node, field);
    } else {
      node->children.push_back(field);
    }
    return;
  }

  // None or several: walk the path one entry at a time, creating what is missing.
  Forest* list = &forest;
  Meta* single = nullptr;
  const int n = path->entries_size();
  for (int i = 0; i < n; ++i) {
    auto hits = findMutable(*list, pm.entries[i], 2);
    if (hits.size() == 1) {
      single = hits[0];
      list = &single->children;
      continue;
    }
    // Clears the hit of an earlier entry, which the overwrite below would otherwise change in
    // place of adding the field.
    single = nullptr;
    // The last entry is never created, as `field` takes its place. For path a, b, c where only a
    // exists, b is added under a and the field is added under b.
    if (i + 1 == n) break;
    list->push_back(nodeFromEntry(path->entries(i)));
    list = &list->back().children;
  }
  // Every entry found exactly one node: treat that node as the path's single hit.
  if (single != nullptr && overwrite) {
    setField(*single, field);
  } else {
    // An empty path ends here with `list` still the whole forest, so the field goes to the top
    // level whatever `overwrite` says.
    list->push_back(field);
  }
}

void addIfNotExists(Forest& forest, const Meta& node) {
  for (Meta& m : forest) {
    if (sameKey(m, node)) {
      // Only children missing from the existing node are added; where the keys agree but the
      // values differ, the value already there wins.
      for (const Meta& c : node.children) addIfNotExists(m.children, c);
      return;
    }
  }
  forest.push_back(node);
}

void Add(Forest& forest, const Forest& nodes) {
  // Each node is merged into the forest as it stands after the ones before it, so two given nodes
  // with the same key end up as one.
  for (const Meta& n : nodes) addIfNotExists(forest, n);
}

void Drop(Forest& forest, const Forest& nodes) {
  for (const Meta& n : nodes) {
    auto it = std::find_if(forest.begin(), forest.end(), [&](const Meta& m) {
      return sameKey(m, n);
    });
    // Values and children play no part in the choice, and the node goes with its whole subtree. A
    // key given twice removes the first two nodes that have it.
    if (it != forest.end()) forest.erase(it);
  }
}

Forest Clone(const Forest& forest) { return forest; }

}  // namespace sorrelby
