/*
 * Draws editable cells as bordered text boxes and edits them in a frameless line edit. Each
 * keystroke goes through commitData and setModelData into the model, and setEditorData brings the
 * model's text back into the open editor.
 */
#include "dataentry/field_delegate.h"

#include <QLineEdit>
#include <QPainter>

namespace sorrelby::dataentry {

void FieldDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.flags() & Qt::ItemIsEditable) {
    const QVariant background = index.data(Qt::BackgroundRole);
    painter->save();
    // drawRect paints one pixel past the rectangle's width and height, so the right and bottom
    // shrink by 3 to leave the same 2-pixel margin: a cell 100 wide gets an outline over pixels 2
    // to 97.
    const QRect box = option.rect.adjusted(2, 2, -3, -3);
    painter->fillRect(box, background.isValid() ? background.value<QColor>() : QColor(Qt::white));
    painter->setPen(QColor(0xc8, 0xc8, 0xc8));
    painter->drawRect(box);
    painter->restore();
  }
  QStyleOptionViewItem opt = option;
  opt.backgroundBrush = Qt::NoBrush;
  QStyledItemDelegate::paint(painter, opt, index);
}

QWidget* FieldDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* line = new QLineEdit(parent);
  line->setFrame(false);
  const QString column = index.model()->headerData(index.column(), Qt::Horizontal).toString();
  line->setAccessibleName(column.isEmpty() ? index.siblingAtColumn(0).data().toString() : column);
  // textEdited fires for user input but not for setText, so a refresh by setEditorData is not
  // committed back.
  connect(line, &QLineEdit::textEdited, this, [this, line] { emit const_cast<FieldDelegate*>(this)->commitData(line); });
  return line;
}

void FieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  if (line->text() != text) line->setText(text);  // never move the cursor under the user
}

void FieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
}

}  // namespace sorrelby::dataentry
