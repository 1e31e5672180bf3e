#pragma once
// Draws the task rows' Progress cell (the progress line above a thin determinate bar) and the
// Cancel cell (a button on running rows). Reads TaskListModel's roles only.
#include <QStyledItemDelegate>

namespace sorrelby::tasks {

class TaskRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace sorrelby::tasks
