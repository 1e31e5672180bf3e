#pragma once
// One listing of a workspace tree as compact, immutable arrays: about 40 bytes per record plus
// its name's bytes, no object per record. Built off the event loop (listing_decoder.h), then
// shared read-only with the tree model.
//
// Nodes are numbered in depth-first pre-order as the server listed them: node 0 is the root, a
// node's subtree is the range [node, subtreeEnd(node)), and children keep the server's order.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::workspace {

class RecordSnapshot {
 public:
  int size() const { return static_cast<int>(id_.size()); }
  int32_t id(int node) const { return id_[node]; }
  ::sorrelby::v1::RecordType typ(int node) const {
    return static_cast<::sorrelby::v1::RecordType>(typ_[node] & ~kDeletedBit);
  }
  // A file its file system marks deleted: picked only by a tick of its own.
  bool deleted(int node) const { return (typ_[node] & kDeletedBit) != 0; }
  QString name(int node) const {
    return QString::fromUtf8(names_.data() + nameStart_[node], static_cast<qsizetype>(nameLen_[node]));
  }
  int parent(int node) const { return parent_[node]; }  // -1 for the root
  int row(int node) const { return row_[node]; }         // position among its parent's children
  int childCount(int node) const { return childCount_[node]; }
  int child(int node, int row) const { return children_[childStart_[node] + row]; }
  int subtreeEnd(int node) const { return subtreeEnd_[node]; }
  // The node of a record id, or -1 when the listing does not hold it.
  int node(int32_t recordId) const {
    return recordId >= 0 && recordId < static_cast<int32_t>(nodeOfId_.size()) ? nodeOfId_[recordId] : -1;
  }
  // Heap bytes held (for the memory figures of the benchmark).
  std::size_t bytes() const;

  // Building, in pre-order: add nodes (parent before child), then finish once.
  int addNode(int parent, int32_t id = 0);
  void setId(int node, int32_t id) { id_[node] = id; }
  void setTyp(int node, int typ) {
    typ_[node] = static_cast<uint8_t>((typ & ~kDeletedBit) | (typ_[node] & kDeletedBit));
  }
  void setDeleted(int node, bool deleted) {
    typ_[node] = static_cast<uint8_t>(deleted ? typ_[node] | kDeletedBit : typ_[node] & ~kDeletedBit);
  }
  // The node's name bytes are appended to the pool; returns where to write `length` bytes.
  char* nameBuffer(int node, uint32_t length);
  void setSubtreeEnd(int node, int end) { subtreeEnd_[node] = end; }
  // Computes children, rows and the id index.
  void finish();

  // A root alone, shown before anything was fetched.
  static std::shared_ptr<RecordSnapshot> placeholder(int32_t id, const QString& label);
  // From a typed answer (tests and small trees).
  static std::shared_ptr<RecordSnapshot> fromResponse(const ::sorrelby::v1::ListRecordsResponse& response);

 private:
  std::vector<int32_t> id_;
  // Record kinds are small numbers: the top bit holds the deleted mark at no extra cost.
  static constexpr int kDeletedBit = 0x80;
  std::vector<uint8_t> typ_;
  std::vector<int32_t> parent_;
  std::vector<int32_t> subtreeEnd_;
  std::vector<uint32_t> nameStart_;
  std::vector<uint32_t> nameLen_;
  std::string names_;
  // Filled by finish().
  std::vector<int32_t> row_;
  std::vector<int32_t> childStart_;
  std::vector<int32_t> childCount_;
  std::vector<int32_t> children_;
  std::vector<int32_t> nodeOfId_;
};

using SnapshotPtr = std::shared_ptr<const RecordSnapshot>;

}  // namespace sorrelby::workspace
