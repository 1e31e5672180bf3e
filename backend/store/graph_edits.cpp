/*
 * Picks records out of the store's graphs and rearranges them there: selecting and counting,
 * reordering, dissolving folders, regrouping under new parents. NewParent is the longest path: it
 * filters the ids, makes a record beside one of them with newParentRecord, then hangs the rest
 * under it through moveUnder or attachAsPointer. Nothing is kept here between calls; all state is
 * in the Store. A parent of 0 means the record is not in that graph, and moves pass over ids up to
 * OUTPUT_GRAPH.
 */
#include "store/graph_edits.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "metadata/field_path.h"
#include "store/graph_edits_detail.h"

namespace sorrelby {
namespace {

bool inTable(Store& store, int32_t id) { return id >= 0 && id < store.Size(); }

// True when `id` is `anc` or lies below it in the graph.
bool isBelow(Store& store, GraphType g, int32_t id, int32_t anc) {
  // A chain without a loop has at most Size() records, so this bound ends the climb even if parent
  // links form a cycle.
  int32_t steps = store.Size() + 1;
  for (int32_t cur = id; cur != 0 && steps-- > 0; cur = store.Parent(g, cur)) {
    if (cur == anc) return true;
  }
  return false;
}

// Takes `id` from its parent and hangs it under `parent`, unless that would put it below itself.
void moveUnder(Store& store, GraphType g, int32_t parent, int32_t id) {
  // Must come before Unlink, or a refused move would leave the record hanging nowhere. It also
  // refuses parent == id.
  if (isBelow(store, g, parent, id)) return;
  store.Unlink(g, id, false);
  store.AttachChild(parent, id, g);
}

// Puts the new record under the parent of `model`, named by its stem: beside "photo.jpg" it is
// "photo". Callers take a negative id as failure.
int32_t newParentRecord(Store& store, GraphType g, RecordType kind, int32_t model) {
  Record rec;
  rec.typ = kind;
  rec.path = Stem(store.Name(g, model));
  return store.PutChild(store.Parent(g, model), std::move(rec), g);
}

}  // namespace

// Cuts at the last dot of the last path component: "a.tar.gz" gives "a.tar", "v1.2/readme" stays
// whole, and ".profile" gives an empty string.
std::string Stem(std::string_view name) {
  for (size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') return std::string(name.substr(0, i));
  }
  return std::string(name);
}

// Explicit ids win over graph, types and query, and keep their order and duplicates. If all of
// them are out of range the result is empty; the walk is not tried instead.
std::vector<int32_t> Ids(Store& store, const v1::Scope* scope) {
  std::vector<int32_t> out;
  if (scope && scope->ids_size() > 0) {
    const int32_t size = store.Size();
    for (int32_t id : scope->ids())
      if (id >= 0 && id < size) out.push_back(id);
    return out;
  }
  GraphType g = v1::GRAPH_TYPE_INPUT;
  if (scope && scope->has_graph() && scope->graph() != v1::GRAPH_TYPE_UNSPECIFIED)
    g = scope->graph();
  QueryFunc filter;
  if (scope && scope->typs_size() > 0) {
    std::vector<RecordType> kinds;
    for (int k : scope->typs()) kinds.push_back(static_cast<RecordType>(k));
    filter = RecordTypQuery(std::move(kinds));
  }
  if (scope && scope->has_query() && !scope->query().empty())
    filter = JointQuery(std::move(filter), ParseQuery(scope->query()));
  // Whatever the walk shows at depth 0 is left out; an empty filter lets everything else through.
  store.WalkRead(-1, g, [&](const Record& rec, int32_t id, int depth) {
    if (depth >= 1 && (!filter || filter(&rec))) out.push_back(id);
    return Error();
  });
  return out;
}

int32_t RecordCount(Store& store, int32_t root, GraphType g, const std::string& query,
                    const std::vector<RecordType>& kinds) {
  QueryFunc pred = ParseQuery(query);
  if (!kinds.empty()) pred = JointQuery(std::move(pred), RecordTypQuery(kinds));
  int32_t n = 0;
  // Unlike in Ids, depth is not looked at, so a matching record at depth 0 counts too.
  store.WalkRead(root, g, [&](const Record& rec, int32_t, int) {
    if (pred(&rec)) ++n;
    return Error();
  });
  return n;
}

// The returned function refers to `store`, which must outlive it, but owns its query. An id
// outside the table is no match.
WrappedQuery MakeWrappedQuery(Store& store, QueryFunc q) {
  return [&store, q = std::move(q)](int32_t id) {
    if (!inTable(store, id)) return false;
    Record rec = store.Get(id);
    return q(&rec);
  };
}

void MoveUp(Store& store, GraphType g, const std::vector<int32_t>& ids) {
  for (int32_t id : ids)
    if (id > OUTPUT_GRAPH) store.Up(g, id);
}

void MoveDown(Store& store, GraphType g, const std::vector<int32_t>& ids) {
  for (int32_t id : ids)
    if (id > OUTPUT_GRAPH) store.Down(g, id);
}

void Flatten(Store& store, GraphType g, int32_t id) {
  // The roots and the schema record are never dissolved.
  if (id <= OUTPUT_GRAPH || !inTable(store, id)) return;
  int32_t parent = store.Parent(g, id);
  if (parent == 0) return;  // not in this graph
  store.AdoptChildren(id, parent, g);
}

// Folders are collected first because flattening changes the graph being walked. Taking them in
// reverse dissolves B before A when A was visited first, so what B held passes through A to A's
// parent.
void FlattenAll(Store& store, GraphType g, int32_t id) {
  std::vector<int32_t> folders;
  store.WalkRead(id, g, [&](const Record& rec, int32_t rid, int) {
    if (DirLike(rec.typ)) folders.push_back(rid);
    return Error();
  });
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) Flatten(store, g, *it);
}

// The first id sets the parent to match: if a and b hang under P and c under Q, {a, c, b} gives
// {a, b}.
std::vector<int32_t> removeNonSiblings(Store& store, GraphType g,
                                       const std::vector<int32_t>& ids) {
  std::vector<int32_t> out;
  if (ids.empty()) return out;
  out.push_back(ids[0]);
  const int32_t parent = store.Parent(g, ids[0]);
  for (size_t i = 1; i < ids.size(); ++i)
    if (store.Parent(g, ids[i]) == parent) out.push_back(ids[i]);
  return out;
}

std::pair<int32_t, std::vector<int32_t>> getTopmost(Store& store, GraphType g,
                                                    const std::vector<int32_t>& ids) {
  // Parents are looked up among all given ids, not just the kept ones, so for C under B under A,
  // listing all three keeps only A. The dropped ones travel with their parent.
  std::unordered_set<int32_t> listed(ids.begin(), ids.end());
  std::vector<int32_t> kept;
  for (int32_t id : ids) {
    if (id <= OUTPUT_GRAPH) continue;
    int32_t p = store.Parent(g, id);
    if (p > OUTPUT_GRAPH && listed.count(p)) continue;
    kept.push_back(id);
  }
  int32_t top = kept.empty() ? 0 : kept[0];
  return {top, kept};
}

// Both halves keep the given order, and the first id is in `same`.
std::pair<std::vector<int32_t>, std::vector<int32_t>> splitTopmost(
    Store& store, GraphType g, const std::vector<int32_t>& ids) {
  std::vector<int32_t> same, others;
  if (ids.empty()) return {same, others};
  const int32_t parent = store.Parent(g, ids[0]);
  for (int32_t id : ids) (store.Parent(g, id) == parent ? same : others).push_back(id);
  return {same, others};
}

void attachAsPointer(Store& store, GraphType g, int32_t parent, int32_t id) {
  // pointerAt[d] is the pointer made for the record last visited at depth d; a record at
  // depth d hangs under pointerAt[d-1], so the pointers copy the subtree's shape.
  std::vector<int32_t> pointerAt;
  store.Walk(id, g, [&](const Record& rec, int32_t rid, int depth) {
    int32_t under = depth == 0 ? parent : pointerAt[depth - 1];
    Record ptr;
    ptr.typ = v1::RECORD_TYPE_VIRTUAL_POINTER;
    ptr.path = rec.path;
    ptr.size = rec.size;
    // The pointer field goes on a clone, so the original's metadata does not gain it.
    ptr.metadata = Clone(rec.metadata);
    ptr.metadata.emplace_back(SorrelbyNamespace, "pointer", std::to_string(rid));
    int32_t pid = store.PutChild(under, std::move(ptr), g);
    // Without a pointer here, the records below would have nothing to hang under, so they are
    // skipped.
    if (pid < 0) return Error::SkipDir();
    // Also cuts off deeper entries of the previous branch: going from depth 3 back to depth 1
    // leaves two.
    pointerAt.resize(depth + 1);
    pointerAt[depth] = pid;
    return Error();
  });
}

void NewParent(Store& store, GraphType g, RecordType parentKind, v1::ArchiveType archive,
               const std::vector<int32_t>& rawIds, bool all) {
  // Only records that hang in this graph can get a new parent.
  std::vector<int32_t> ids;
  for (int32_t id : rawIds)
    if (id > OUTPUT_GRAPH && inTable(store, id) && store.Parent(g, id) != 0) ids.push_back(id);
  if (ids.empty()) return;

  // Each sibling of the first id gets a parent of its own; otherwise a single parent takes
  // everything kept.
  if (all) {
    for (int32_t id : removeNonSiblings(store, g, ids)) {
      int32_t np = newParentRecord(store, g, parentKind, id);
      if (np < 0) continue;
      moveUnder(store, g, np, id);
    }
    return;
  }

  auto [top, kept] = getTopmost(store, g, ids);
  if (top == 0) return;
  int32_t np = newParentRecord(store, g, parentKind, top);
  if (np < 0) return;
  if (archive != v1::ARCHIVE_TYPE_UNSPECIFIED) {
    v1::Field f;
    f.set_namespace_(std::string(SorrelbyNamespace));
    f.set_name("archive_type");
    f.set_value(ArchiveTypeStr(archive));
    FieldPath path = MakePath({{std::string(SorrelbyNamespace), "archive_type"}});
    store.UpdateField(np, &path, true, f);
  }
  if (parentKind == v1::RECORD_TYPE_VIRTUAL_GROUPING) {
    // A grouping moves only records that share the first one's parent; the others stay in place
    // and are shown by pointers. The split must precede the moves, which change the parents it
    // compares.
    auto [same, others] = splitTopmost(store, g, kept);
    for (int32_t id : same) moveUnder(store, g, np, id);
    for (int32_t id : others) attachAsPointer(store, g, np, id);
    return;
  }
  for (int32_t id : kept) moveUnder(store, g, np, id);
}

// The fields go on the output root when `topLevel` is set, otherwise on the schema record;
// DropSchema chooses the same way.
void AddSchema(Store& store, bool topLevel, const Forest& metadata) {
  store.Mutate(topLevel ? OUTPUT_GRAPH : SCHEMA,
               [&metadata](Record& r) { Add(r.metadata, metadata); });
}

void DropSchema(Store& store, bool topLevel, const Forest& metadata) {
  store.Mutate(topLevel ? OUTPUT_GRAPH : SCHEMA,
               [&metadata](Record& r) { Drop(r.metadata, metadata); });
}

}  // namespace sorrelby
