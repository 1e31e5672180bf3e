#pragma once
// What a ListRecords reply built as messages costs in memory, roughly: each node and each field
// is a message of its own, and texts longer than a few bytes live on the heap. A reply written
// straight as wire bytes takes only its bytes and is counted by them (list_wire.cpp).
#include <cstddef>
#include <string_view>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

inline constexpr size_t kListNodeCost = sizeof(v1::ListRecordsResponse) + sizeof(void*) + 16;
inline constexpr size_t kListFieldCost = sizeof(v1::Field) + sizeof(void*) + 16;

inline size_t ListTextCost(std::string_view s) {
  return s.size() > 15 ? s.size() + sizeof(std::string) : 0;
}

}  // namespace sorrelby
