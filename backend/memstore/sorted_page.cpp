// A page of a listing in the order of one column. Every record the pages count gets its key
// once; only the page asked for is put in order (a selection, then a sort of 50), so the first
// page of a million records costs one pass over their keys and no full sort.
#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "memstore/memstore.h"
#include "memstore/sort_key.h"

namespace sorrelby {

std::optional<std::vector<int32_t>> MemStore::sortedPage(const Tree& t, int32_t page,
                                                         const Tree::Pred& w, DisplayMode mode,
                                                         const std::vector<PathMatcher>& matchers,
                                                         const v1::ListOrder& order) const {
  if (page <= 0) return std::nullopt;
  // The records in tree order, as Page counts them (the root is no row).
  std::vector<int32_t> ids;
  std::vector<std::pair<int32_t, size_t>> stack{{t.Root(), 0}};
  while (!stack.empty()) {
    auto& [id, next] = stack.back();
    const Tree::Children& kids = t.ChildrenOf(id);
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    const int32_t c = kids[next++];
    if (w(c)) ids.push_back(c);
    stack.emplace_back(c, 0);
  }
  const size_t first = static_cast<size_t>(page - 1) * Tree::PAGESZ;
  if (first >= ids.size()) return std::nullopt;

  // Keys point into the packed records where they can (the lock is held); texts put together
  // (paths, values of unpacked records) are kept in `owned`.
  std::vector<std::string_view> keys(ids.size());
  std::deque<std::string> owned;
  std::string room;
  const PathMatcher* path = order.field() >= 0 ? &matchers[static_cast<size_t>(order.field())] : nullptr;
  // A path of one plain entry is read from the packed record without unpacking it.
  const EntryMatcher* plain = nullptr;
  if (path && path->entries.size() == 1) {
    const EntryMatcher& e = path->entries[0];
    if (e.possible && !e.anyNs && !e.hasValue && !e.hasIndex && !e.contains) plain = &e;
  }
  Record r;
  for (size_t i = 0; i < ids.size(); ++i) {
    const int32_t id = ids[i];
    if (!path) {
      std::string_view v = nameOf(mode, id, room);
      keys[i] = v.data() == room.data() ? std::string_view(owned.emplace_back(v)) : v;
    } else if (plain) {
      keys[i] = records_.FirstValue(id, plain->ns, plain->name).value_or(std::string_view());
    } else if (path->entries.empty() || path->entries[0].possible) {
      records_.Read(id, r);
      if (const Meta* m = GetField(r.metadata, *path)) keys[i] = owned.emplace_back(m->value);
    }
  }

  // Positions into `ids`; ties keep the tree's order in both directions.
  const bool down = order.descending();
  auto before = [&](uint32_t a, uint32_t b) {
    const std::string_view x = keys[a], y = keys[b];
    if (x.empty() != y.empty()) return y.empty();
    int c = CompareNatural(x, y);
    if (down) c = -c;
    return c != 0 ? c < 0 : a < b;
  };
  std::vector<uint32_t> pos(ids.size());
  for (size_t i = 0; i < pos.size(); ++i) pos[i] = static_cast<uint32_t>(i);
  const size_t end = std::min(first + Tree::PAGESZ, pos.size());
  if (first > 0) std::nth_element(pos.begin(), pos.begin() + static_cast<ptrdiff_t>(first), pos.end(), before);
  std::partial_sort(pos.begin() + static_cast<ptrdiff_t>(first), pos.begin() + static_cast<ptrdiff_t>(end),
                    pos.end(), before);
  std::vector<int32_t> out;
  out.reserve(end - first);
  for (size_t i = first; i < end; ++i) out.push_back(ids[pos[i]]);
  return out;
}

}  // namespace sorrelby
