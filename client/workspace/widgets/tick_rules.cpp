/*
 * Spreads one changed tick through a QTreeWidget, down to the descendants and up to the ancestors,
 * and collects the ids of ticked items. The check states in column 0 are the only state, so
 * selectedIds reads whatever applyTick left there.
 */
#include "workspace/widgets/tick_rules.h"

#include <QTreeWidget>

namespace sorrelby::workspace {

int itemId(const QTreeWidgetItem* item) { return item->data(0, kRecordIdRole).toInt(); }

namespace {

void setDescendants(QTreeWidgetItem* item, Qt::CheckState state) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    child->setCheckState(0, state);
    setDescendants(child, state);
  }
}

Qt::CheckState fromChildren(const QTreeWidgetItem* item) {
  const int n = item->childCount();
  // Without this, a childless item would count as ticked, since 0 ticked equals n = 0.
  if (n == 0) return Qt::Unchecked;
  int ticked = 0, partly = 0;
  for (int i = 0; i < n; ++i) {
    const Qt::CheckState s = item->child(i)->checkState(0);
    if (s == Qt::Checked) ++ticked;
    else if (s == Qt::PartiallyChecked) ++partly;
  }
  if (ticked == n) return Qt::Checked;
  if (ticked == 0 && partly == 0) return Qt::Unchecked;
  return Qt::PartiallyChecked;
}

bool selected(const QTreeWidgetItem* item, bool countPartial) {
  const Qt::CheckState s = item->checkState(0);
  return s == Qt::Checked || (countPartial && s == Qt::PartiallyChecked);
}

// Lists a whole level before going deeper: A and B with children a1 and b1, all ticked, give A, B,
// a1, b1. Unselected items are still descended into, so a ticked child of a partly ticked folder
// is found.
void walk(const QList<const QTreeWidgetItem*>& children, bool countPartial, QList<int>& out) {
  for (const QTreeWidgetItem* child : children)
    if (selected(child, countPartial)) out.append(itemId(child));
  for (const QTreeWidgetItem* child : children) {
    QList<const QTreeWidgetItem*> grandChildren;
    for (int i = 0; i < child->childCount(); ++i) grandChildren.append(child->child(i));
    walk(grandChildren, countPartial, out);
  }
}

}  // namespace

void applyTick(QTreeWidgetItem* changed) {
  const Qt::CheckState state = changed->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
  changed->setCheckState(0, state);
  setDescendants(changed, state);
  // Runs bottom-up after the descendants are set, because each ancestor is computed from its
  // children's final states.
  for (QTreeWidgetItem* a = changed->parent(); a; a = a->parent()) a->setCheckState(0, fromChildren(a));
}

QList<int> selectedIds(const QTreeWidget* tree, bool countPartial) {
  QList<const QTreeWidgetItem*> roots;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) roots.append(tree->topLevelItem(i));
  QList<int> out;
  walk(roots, countPartial, out);
  return out;
}

}  // namespace sorrelby::workspace
