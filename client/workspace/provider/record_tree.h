#pragma once
// A workspace tree as the server listed it: one node per record, in server order.
#include <QList>
#include <QString>
#include <google/protobuf/repeated_field.h>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::workspace {

struct TreeNode {
  int id = 0;
  ::sorrelby::v1::RecordType typ = ::sorrelby::v1::RECORD_TYPE_UNSPECIFIED;
  QString name;
  QList<TreeNode> children;
  bool operator==(const TreeNode&) const = default;
};

struct RecordTree {
  TreeNode root;
  bool placeholder = false;
  bool operator==(const RecordTree&) const = default;
};

QList<TreeNode> addChildren(const google::protobuf::RepeatedPtrField<::sorrelby::v1::ListRecordsResponse>& entries);

}  // namespace sorrelby::workspace
