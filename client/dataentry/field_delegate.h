#pragma once
// Editable value cells (data-entry fields, global metadata rows): drawn as a white text box,
// edited in a one-line box whose every change goes to the model at once. The model keeps the
// text and writes it later, so the editor holds nothing that could be lost.
#include <QStyledItemDelegate>

namespace sorrelby::dataentry {

class FieldDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace sorrelby::dataentry
