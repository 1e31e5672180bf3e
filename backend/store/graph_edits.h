#pragma once
// Operations over any Store from outside: scopes to ids, counting, and the structural edits of
// the output tree.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "metadata/meta.h"
#include "store/store.h"

namespace sorrelby {

using WrappedQuery = std::function<bool(int32_t id)>;

// `scope` may be null.
std::vector<int32_t> Ids(Store& store, const v1::Scope* scope);
int32_t RecordCount(Store& store, int32_t root, GraphType g, const std::string& query,
                    const std::vector<RecordType>& kinds);
void MoveUp(Store& store, GraphType g, const std::vector<int32_t>& ids);
void MoveDown(Store& store, GraphType g, const std::vector<int32_t>& ids);
void Flatten(Store& store, GraphType g, int32_t id);
void FlattenAll(Store& store, GraphType g, int32_t id);
void NewParent(Store& store, GraphType g, RecordType parentKind, v1::ArchiveType archive,
               const std::vector<int32_t>& ids, bool all);
void AddSchema(Store& store, bool topLevel, const Forest& metadata);
void DropSchema(Store& store, bool topLevel, const Forest& metadata);
// The name without its extension.
std::string Stem(std::string_view name);

}  // namespace sorrelby
