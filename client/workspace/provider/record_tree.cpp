/*
 * Copies a server listing into TreeNode values, recursing through the children until it reaches
 * records that have none.
 */
#include "workspace/provider/record_tree.h"

namespace sorrelby::workspace {

QList<TreeNode> addChildren(const google::protobuf::RepeatedPtrField<::sorrelby::v1::ListRecordsResponse>& entries) {
  QList<TreeNode> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    out.append(TreeNode{entry.id(), entry.typ(), QString::fromStdString(entry.name()), addChildren(entry.children())});
  }
  return out;
}

}  // namespace sorrelby::workspace
