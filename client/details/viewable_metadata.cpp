/*
 * Turns metadata nodes into tree items, recursing so that each item is returned with its subtree
 * attached.
 */
#include "details/viewable_metadata.h"

#include <QTreeWidgetItem>

namespace sorrelby::details {

QString ViewableMetadata::label() const {
  if (!ns || ns->isEmpty()) return name;
  return QStringLiteral("%1 (%2)").arg(name, *ns);
}

// The 16 equals the indentation the trees set, so a label loses as much width as its row moves
// right: depth 2 gives 268.
int labelWidth(int depth) { return depth <= 8 ? 300 - 16 * depth : 200; }

QList<QTreeWidgetItem*> addViewableChildren(const google::protobuf::RepeatedPtrField<::sorrelby::v1::Metadata>& nodes,
                                            int depth) {
  QList<QTreeWidgetItem*> items;
  for (const auto& node : nodes) {
    ViewableMetadata row;
    if (!node.field().namespace_().empty()) row.ns = QString::fromStdString(node.field().namespace_());
    row.name = QString::fromStdString(node.field().name());
    if (!node.field().value().empty()) row.value = QString::fromStdString(node.field().value());
    row.depth = depth;
    // Made without a parent: the caller owns the returned items until it adds them to a tree or to
    // another item, as the recursion does.
    auto* item = new QTreeWidgetItem({row.label(), row.value.value_or(QString())});
    item->setToolTip(1, row.value.value_or(QString()));
    item->addChildren(addViewableChildren(node.children(), depth + 1));
    items.append(item);
  }
  return items;
}

}  // namespace sorrelby::details
