#pragma once
// Field paths: selectors that address nodes of a metadata forest, and the readers,
// builders and editors over forests that use them.
//
// An entry matches a node when the names are equal, the namespaces are equal (an absent or
// empty entry namespace matches any), the values are equal (an absent entry value matches
// any), and, when the entry has an index k, at least k earlier siblings of that list already
// satisfied the rest. A node without a field counts as one with empty texts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/meta.h"
#include "metadata/record.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

using FieldPath = ::sorrelby::v1::FieldPath;
using FieldPathEntry = ::sorrelby::v1::FieldPath::Entry;

// A path entry with its texts resolved to symbols once, so that matching compares integers.
// Functions taking wire entries compile them on each call; callers that apply one path to
// many records compile it once and use the overloads below.
struct EntryMatcher {
  // False when the entry names a namespace or name that no node can carry (never interned).
  bool possible = true;
  Sym name = 0;
  bool anyNs = true;
  Sym ns = 0;
  bool hasValue = false;
  std::string value;
  bool hasIndex = false;
  int32_t index = 0;
  std::shared_ptr<const EntryMatcher> contains;

  bool Matches(const Meta& m) const {
    Sym n = m.hasField ? m.name : 0;
    if (!possible || n != name) return false;
    if (!anyNs && (m.hasField ? m.ns : 0) != ns) return false;
    return !hasValue || (m.hasField ? std::string_view(m.value) : std::string_view()) == value;
  }
};

struct PathMatcher {
  // What GetValueOrSpecial reads instead of metadata.
  enum class Special { None, Path, Size };
  std::vector<EntryMatcher> entries;
  Special special = Special::None;
};

EntryMatcher CompileEntry(const FieldPathEntry& entry);
// An entry from texts: `ns` empty matches any namespace; no `value` matches any value.
EntryMatcher CompileEntry(std::string_view ns, std::string_view name,
                          std::optional<std::string_view> value = std::nullopt);
PathMatcher CompilePath(const FieldPath& path);

// Searching.
// Nodes matching the entry (and holding its `contains` below them), at any depth, each node
// before its descendants.
std::vector<const Meta*> findMetas(const Forest& list, const FieldPathEntry& entry);
std::vector<const Meta*> findMetas(const Forest& list, const EntryMatcher& entry);
// True when some descendant of the node matches the entry.
bool contains(const Meta& node, const FieldPathEntry& entry);
bool contains(const Meta& node, const EntryMatcher& entry);
// True when some node at any depth matches the entry (`contains` is not applied).
bool QueryMetas(const Forest& list, const FieldPathEntry& entry);
bool QueryMetas(const Forest& list, const EntryMatcher& entry);

// Following a path: each entry finds nodes at any depth below those found by the entry
// before it. Each node is reported once. Pointers stay valid while the forest is not changed.
std::vector<const Meta*> GetFields(const Forest& forest, const FieldPath& path);
std::vector<const Meta*> GetFields(const Forest& forest, const PathMatcher& path);
const Meta* GetField(const Forest& forest, const FieldPath& path);
const Meta* GetField(const Forest& forest, const PathMatcher& path);
std::string GetValue(const Forest& forest, const FieldPath& path);
std::string GetValue(const Forest& forest, const PathMatcher& path);
std::vector<std::string> GetValues(const Forest& forest, const FieldPath& path);
std::vector<std::string> GetValues(const Forest& forest, const PathMatcher& path);
// "sorrelby"/"path" and "sorrelby"/"size" (a one-entry path) read the record itself.
std::string GetValueOrSpecial(const Record& rec, const FieldPath& path);
std::string GetValueOrSpecial(const Record& rec, const PathMatcher& path);
// Nodes of the namespace with a non-empty value, at any depth, depth-first.
std::vector<const Meta*> QueryNS(const Forest& forest, std::string_view ns);
// "sorrelby"/"output_name", else "sorrelby"/"input_name", else the last element of the path.
std::string OutputName(const Record& rec);

// Building paths.
FieldPath MakePath(const std::vector<std::pair<std::string, std::string>>& nsNames,
                   const std::vector<int>* indexes = nullptr);
// The chain of nodes down to the first node matching `entry`, ending in `entry` itself.
FieldPath AbsolutePath(const Forest& forest, const FieldPathEntry& entry);

// Changing a forest. `path` may be null. A replaced node keeps its children; a new node is
// a copy of `field` (with its children, if any).
void UpdateField(Forest& forest, const FieldPath* path, bool overwrite, const Meta& field);
// Merges by namespace and name at the top level, recursively into children; values stay.
void addIfNotExists(Forest& forest, const Meta& node);
void Add(Forest& forest, const Forest& nodes);
// Removes, per given node, the first top-level node with its namespace and name.
void Drop(Forest& forest, const Forest& nodes);
Forest Clone(const Forest& forest);

}  // namespace sorrelby
