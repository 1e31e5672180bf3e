// ListRecords of a whole tree written straight into the bytes of its ListRecordsResponse. A
// million records as messages take over a hundred megabytes, built and freed per call; as
// bytes they take about 23 MiB, written once in order. The bound on a reply counts these
// bytes, which is all the reply takes.
#include <deque>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "memstore/memstore.h"

namespace sorrelby {

namespace {

// Field tags of ListRecordsResponse: id (1, varint), typ (2, varint), name (3, bytes),
// children (5, bytes), deleted (6, varint).
constexpr char kIdTag = 0x08, kTypTag = 0x10, kNameTag = 0x1A, kChildTag = 0x2A, kDeletedTag = 0x30;

size_t varintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// int32 and enum fields travel as sign-extended 64-bit varints.
uint64_t wireInt(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// One node in depth-first order. Its name is copied once into a buffer of all names (names
// may be put together or mended, so looking them up again would do that work twice).
struct Node {
  int32_t id;
  int16_t typ;
  bool deleted;
  // Index of the parent in the order (-1 for the start).
  int32_t parent;
  // The message's size without its own tag and length.
  uint32_t size;
  // Where the name starts in the names buffer; it ends where the next node's starts.
  size_t nameAt;
};

size_t ownSize(int32_t id, int32_t typ, size_t nameSize, bool deleted) {
  size_t s = deleted ? 2 : 0;
  if (id != 0) s += 1 + varintSize(wireInt(id));
  if (typ != 0) s += 1 + varintSize(wireInt(typ));
  if (nameSize != 0) s += 1 + varintSize(nameSize) + nameSize;
  return s;
}

}  // namespace

Error MemStore::listWireLocked(int32_t start, const Tree& t, DisplayMode mode,
                               std::string& out) const {
  std::string room, names;
  // What the reply takes: its bytes, counted exactly once the nesting is known. While walking,
  // the least a node can add (its fields and a two-byte header) stops a hopeless listing early.
  size_t least = 0;
  // A deque: a million nodes in small blocks that the allocator keeps, not one mapping per call.
  std::deque<Node> order;
  auto add = [&](int32_t id, int32_t parent) {
    std::string_view name = nameOf(mode, id, room);
    const size_t at = names.size();
    if (IsValidUtf8(name)) {
      names.append(name);
    } else {
      names.append(ValidUtf8(name));
    }
    const auto typ = static_cast<int16_t>(records_.Typ(id));
    const bool deleted = records_.Deleted(id);
    const size_t own = ownSize(id, typ, names.size() - at, deleted);
    least += own + (parent >= 0 ? 2 : 0);
    order.push_back({id, typ, deleted, parent, static_cast<uint32_t>(own), at});
    return least <= opts_.maxListReplyBytes;
  };
  // Depth-first, parents before children, children in list order: the order of the bytes.
  if (!add(start, -1)) return listTooLarge();
  std::vector<std::pair<size_t, size_t>> stack = {{0, 0}};  // (node index, next child)
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    const Tree::Children& kids = t.ChildrenOf(order[at].id);
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    int32_t c = kids[next++];
    if (!valid(c)) continue;
    const size_t parent = at;
    if (!add(c, static_cast<int32_t>(parent))) return listTooLarge();
    stack.emplace_back(order.size() - 1, 0);
  }
  // Sizes from the leaves up: every node comes after its parent. Summed in 64 bits, so that
  // a reply past what one message may hold is refused instead of wrapping around.
  std::vector<uint64_t> sizes(order.size());
  for (size_t i = order.size(); i-- > 0;) {
    Node& n = order[i];
    sizes[i] += n.size;
    if (sizes[i] > opts_.maxListReplyBytes) return listTooLarge();
    n.size = static_cast<uint32_t>(sizes[i]);
    if (n.parent >= 0) sizes[n.parent] += 1 + varintSize(sizes[i]) + sizes[i];
  }
  out.reserve(order[0].size);
  for (size_t i = 0; i < order.size(); ++i) {
    const Node& n = order[i];
    if (n.parent >= 0) {
      out.push_back(kChildTag);
      putVarint(out, n.size);
    }
    if (n.id != 0) {
      out.push_back(kIdTag);
      putVarint(out, wireInt(n.id));
    }
    if (n.typ != 0) {
      out.push_back(kTypTag);
      putVarint(out, wireInt(n.typ));
    }
    const size_t end = i + 1 < order.size() ? order[i + 1].nameAt : names.size();
    if (end > n.nameAt) {
      out.push_back(kNameTag);
      putVarint(out, end - n.nameAt);
      out.append(names, n.nameAt, end - n.nameAt);
    }
    if (n.deleted) {
      out.push_back(kDeletedTag);
      out.push_back(1);
    }
  }
  return Error();
}

}  // namespace sorrelby
