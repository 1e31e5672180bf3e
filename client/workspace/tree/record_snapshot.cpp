/*
 * Fills the arrays in two stages: addNode and the setters append nodes with their parent links,
 * then finish derives rows, child lists and the id index from those links. Names lie end to end in
 * one byte pool, and each node keeps an offset and a length.
 */
#include "workspace/tree/record_snapshot.h"

#include <algorithm>

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

int RecordSnapshot::addNode(int parent, int32_t id) {
  const int node = size();
  id_.push_back(id);
  typ_.push_back(0);
  parent_.push_back(parent);
  // A new node counts as a leaf; the builder widens its range after its children.
  subtreeEnd_.push_back(node + 1);
  nameStart_.push_back(static_cast<uint32_t>(names_.size()));
  nameLen_.push_back(0);
  return node;
}

// The pointer holds only until the next call here or finish, since either may move the pool.
char* RecordSnapshot::nameBuffer(int node, uint32_t length) {
  nameStart_[node] = static_cast<uint32_t>(names_.size());
  nameLen_[node] = length;
  names_.resize(names_.size() + length);
  return names_.data() + nameStart_[node];
}

void RecordSnapshot::finish() {
  const int n = size();
  childCount_.assign(n, 0);
  // Starts at 1 because the root's parent is -1.
  for (int i = 1; i < n; ++i) ++childCount_[parent_[i]];
  childStart_.assign(n, 0);
  // Running sum of the child counts. With parents -1, 0, 1, 0 the counts are 2, 1, 0, 0, the
  // starts 0, 2, 3, 3, and children_ becomes 1, 3, 2.
  int32_t next = 0;
  for (int i = 0; i < n; ++i) {
    childStart_[i] = next;
    next += childCount_[i];
  }
  children_.assign(std::max(0, n - 1), 0);
  row_.assign(n, 0);
  std::vector<int32_t> filled(n, 0);
  // Pre-order visits siblings in the server's order.
  for (int i = 1; i < n; ++i) {
    const int p = parent_[i];
    row_[i] = filled[p]++;
    children_[childStart_[p] + row_[i]] = i;
  }
  // The index is as long as the largest id plus one, however few records there are: ids 3 and 7
  // take eight entries. Negative ids are left out, and of two equal ids the later node wins.
  int32_t maxId = -1;
  for (int32_t id : id_) maxId = std::max(maxId, id);
  nodeOfId_.assign(static_cast<std::size_t>(maxId + 1), -1);
  for (int i = 0; i < n; ++i)
    if (id_[i] >= 0) nodeOfId_[id_[i]] = i;
  names_.shrink_to_fit();
}

std::size_t RecordSnapshot::bytes() const {
  auto v = [](const auto& vec) { return vec.capacity() * sizeof(vec[0]); };
  return v(id_) + v(typ_) + v(parent_) + v(subtreeEnd_) + v(nameStart_) + v(nameLen_) + names_.capacity() + v(row_) +
         v(childStart_) + v(childCount_) + v(children_) + v(nodeOfId_);
}

std::shared_ptr<RecordSnapshot> RecordSnapshot::placeholder(int32_t id, const QString& label) {
  auto s = std::make_shared<RecordSnapshot>();
  const int root = s->addNode(-1, id);
  const QByteArray utf8 = label.toUtf8();
  std::copy(utf8.begin(), utf8.end(), s->nameBuffer(root, static_cast<uint32_t>(utf8.size())));
  s->finish();
  return s;
}

namespace {

// The subtree end can be set only after the recursion has added all descendants.
void addFrom(RecordSnapshot& s, int parent, const pb::ListRecordsResponse& r) {
  const int node = s.addNode(parent, r.id());
  s.setTyp(node, r.typ());
  s.setDeleted(node, r.deleted());
  std::copy(r.name().begin(), r.name().end(), s.nameBuffer(node, static_cast<uint32_t>(r.name().size())));
  for (const auto& child : r.children()) addFrom(s, node, child);
  s.setSubtreeEnd(node, s.size());
}

}  // namespace

std::shared_ptr<RecordSnapshot> RecordSnapshot::fromResponse(const pb::ListRecordsResponse& response) {
  auto s = std::make_shared<RecordSnapshot>();
  addFrom(*s, -1, response);
  s->finish();
  return s;
}

}  // namespace sorrelby::workspace
