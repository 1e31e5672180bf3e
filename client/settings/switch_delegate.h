#pragma once
// Draws a row of a checkable list as a label in a fixed-width box followed by a switch, and
// turns the switch on a click of the row or on Space (through the model's setData).
#include <QStyledItemDelegate>

namespace sorrelby::settings {

class SwitchDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit SwitchDelegate(int labelWidth, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), labelWidth_(labelWidth) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  int labelWidth_;
};

}  // namespace sorrelby::settings
