#pragma once
// Read-only metadata rows: how a field is labelled and laid out in the details tree.
#include <QList>
#include <QString>
#include <optional>

#include <google/protobuf/repeated_field.h>

#include "sorrelby/v1/sorrelby.pb.h"

class QTreeWidgetItem;

namespace sorrelby::details {

struct ViewableMetadata {
  std::optional<QString> ns;
  QString name;
  std::optional<QString> value;
  int depth = 0;

  // "name", or "name (namespace)".
  QString label() const;
};

// Width of the label column at a depth: 300 - 16 * depth up to depth 8, then 200.
int labelWidth(int depth);

// One tree item per metadata node (label in column 0, value in column 1), expanded.
QList<QTreeWidgetItem*> addViewableChildren(const google::protobuf::RepeatedPtrField<::sorrelby::v1::Metadata>& nodes,
                                            int depth = 0);

}  // namespace sorrelby::details
