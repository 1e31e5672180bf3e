#include "import/mapping.h"

#include "definitions/library.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {

mappingRun::mappingRun(const definitions::MappingDefinition& def, const Forest& schema) {
  for (const auto& [src, dst] : def.Pairs()) {
    pair p;
    FieldPath source;
    FieldPathEntry* e = source.add_entries();
    if (!src.Namespace.empty()) e->set_namespace_(src.Namespace);
    e->set_name(src.Name);
    p.source = CompilePath(source);
    p.sourcePath = source;

    FieldPathEntry target;
    if (!dst.Namespace.empty()) target.set_namespace_(dst.Namespace);
    target.set_name(dst.Name);
    p.target = AbsolutePath(schema, target);
    p.targetMatcher = CompilePath(p.target);
    p.field.set_namespace_(dst.Namespace);
    p.field.set_name(dst.Name);
    pairs_.push_back(std::move(p));
  }
}

WalkFunc mappingRun::AsWalkFunc(Store& store) const {
  return [this, &store](const Record& rec, int32_t id, int) -> Error {
    Record current;  // the record after this visit's own writes
    bool wrote = false;
    for (const pair& p : pairs_) {
      std::string value = wrote ? GetValueOrSpecial(current, p.sourcePath)
                                : GetValueOrSpecial(rec, p.source);
      if (value.empty()) continue;
      // After a write the fresh record is searched with the wire paths: a compiled path may
      // predate the first field of its name and so never match it.
      std::vector<const Meta*> found = wrote ? GetFields(current.metadata, p.target)
                                             : GetFields(rec.metadata, p.targetMatcher);
      if (!found.empty() && !found.front()->value.empty()) continue;
      // A single empty target node is filled in place; appending the value below it would
      // hide it behind the empty node for every reader.
      bool overwrite = found.size() == 1;
      v1::Field field = p.field;
      field.set_value(std::move(value));
      store.UpdateField(id, &p.target, overwrite, field);
      current = store.Get(id);
      wrote = true;
    }
    return Error();
  };
}

Error Mapping(Store& store, const v1::Scope* scope, const std::string& label) {
  Result<definitions::MappingDefinition> def = definitions::ReadMapping(label);
  if (!def) return def.err;
  Forest schema = store.Get(SCHEMA).metadata;
  mappingRun run(def.value, schema);
  GraphType g = scope != nullptr && scope->has_graph() ? scope->graph() : v1::GRAPH_TYPE_UNSPECIFIED;
  switch (g) {
    case v1::GRAPH_TYPE_INPUT: return store.Walk(INPUT_GRAPH, g, run.AsWalkFunc(store));
    case v1::GRAPH_TYPE_OUTPUT: return store.Walk(OUTPUT_GRAPH, g, run.AsWalkFunc(store));
    case v1::GRAPH_TYPE_UNLINKED: return store.Walk(0, g, run.AsWalkFunc(store));
    default: return store.Walk(0, v1::GRAPH_TYPE_UNSPECIFIED, run.AsWalkFunc(store));
  }
}

}  // namespace sorrelby::jobs
