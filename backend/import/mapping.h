#pragma once
// Mappings copy a field's value into another field on the same record, for example imported
// titles into the OPEX title that sidecars are made from.
#include <string>
#include <utility>
#include <vector>

#include "definitions/mapping_definition.h"
#include "metadata/field_path.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::jobs {

class mappingRun {
 public:
  // Target paths are resolved once against the schema record's metadata: the chain of schema
  // nodes down to the first node of the target's namespace and name.
  mappingRun(const definitions::MappingDefinition& def, const Forest& schema);

  // The walk function that applies every pair, in order, to one record: a non-empty source
  // value (GetValueOrSpecial, so sorrelby "path" and "size" read the record) is written to
  // the target unless the record already has a non-empty value there.
  WalkFunc AsWalkFunc(Store& store) const;

 private:
  struct pair {
    PathMatcher source;
    FieldPath sourcePath;
    FieldPath target;
    PathMatcher targetMatcher;
    v1::Field field;  // namespace and name of the target
  };
  std::vector<pair> pairs_;
};

// The JOB_TYPE_MAPPING job: copies field values by the MAPPING definition `label` over the
// scope's graph. `scope` may be null (every record of the workspace).
Error Mapping(Store& store, const v1::Scope* scope, const std::string& label);

}  // namespace sorrelby::jobs
