/*
 * Walks the store's graphs for two tasks: listing a record's same-stem siblings, and producing
 * missing contents below an output record, where the walk only gathers the work and producing
 * starts after it ends.
 */
#include "actions/siblings.h"

#include <deque>

#include "proto/record_kinds.h"

namespace sorrelby::jobs {

std::string_view stemOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // A leading dot counts too: ".profile" has an empty stem.
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

std::vector<int32_t> getSiblings(Store& store, int32_t id, GraphType graph) {
  std::vector<int32_t> out;
  if (id < 0 || id >= store.Size()) return out;
  GraphType g = graph == v1::GRAPH_TYPE_OUTPUT ? v1::GRAPH_TYPE_OUTPUT : v1::GRAPH_TYPE_INPUT;
  int32_t parent = store.Parent(g, id);
  if (parent <= SCHEMA) return out;
  // Kept in a local because stem is a view into it and is read throughout the walk.
  std::string path = store.Get(id).path;
  std::string_view stem = stemOf(path);
  store.WalkRead(parent, g, [&](const Record& rec, int32_t child, int depth) -> Error {
    if (depth == 0) return Error();
    if (child != id && stemOf(rec.path) == stem) out.push_back(child);
    // Keeps the walk at the parent's direct children.
    return Error::SkipDir();
  });
  return out;
}

Error ensureMaterialised(Store& store, int32_t id) {
  std::deque<std::pair<int32_t, MaterialisablePtr>> todo;
  Error err = store.Walk(id, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec, int32_t rid, int) {
    if (rec.typ == v1::RECORD_TYPE_VIRTUAL_FILE || rec.typ == v1::RECORD_TYPE_ARCHIVE_FILE) {
      if (MaterialisablePtr c = store.Contents(rid); c && !c->Materialised()) {
        // Added at the front, so records the walk reaches later are produced first.
        todo.emplace_front(rid, std::move(c));
      }
    }
    return Error();
  });
  if (err) return err;
  for (auto& [rid, c] : todo) {
    if (Error e = c->Materialise(store, rid)) return e;
  }
  return Error();
}

}  // namespace sorrelby::jobs
