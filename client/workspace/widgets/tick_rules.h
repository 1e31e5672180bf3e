#pragma once
// Keeps the tick boxes of a record tree consistent and reads the selection from them.
#include <QList>

class QTreeWidget;
class QTreeWidgetItem;

namespace sorrelby::workspace {

// Role under which a tree item keeps its record id.
inline constexpr int kRecordIdRole = Qt::UserRole;
// Role under which a tree item keeps its record kind.
inline constexpr int kRecordTypeRole = Qt::UserRole + 1;

int itemId(const QTreeWidgetItem* item);

// After `changed` was ticked or unticked: its descendants take its state, and every ancestor
// becomes ticked (all children ticked), not ticked (none ticked or partly ticked) or partly
// ticked. Call with the tree's signals blocked.
void applyTick(QTreeWidgetItem* changed);

// The selected ids in walk order: each item lists its selected children, then visits its
// children in turn. The input tree counts partly ticked items as selected; the output does not.
QList<int> selectedIds(const QTreeWidget* tree, bool countPartial);

}  // namespace sorrelby::workspace
