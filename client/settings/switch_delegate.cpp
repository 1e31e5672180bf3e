/*
 * Paints a checkable row as a shortened label beside a switch, and turns mouse and key events into
 * a new check state. Painting reads Qt::CheckStateRole from the model and an event writes the
 * opposite value back under that role, so no on/off state is kept here. The drawing of the switch
 * is left to paintSwitch, whose kSwitchSize also goes into the row's size hint.
 */
#include "settings/switch_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "settings/switch_look.h"

namespace sorrelby::settings {

void SwitchDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  // The label keeps 4 pixels free at either end: with a labelWidth_ of 200 the text has 192 and
  // the switch starts at 200.
  const QRect labelBox(option.rect.left() + 4, option.rect.top(), labelWidth_ - 8, option.rect.height());
  const QString text =
      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, labelBox.width());
  painter->setPen(option.palette.color(QPalette::Text));
  painter->drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft, text);
  const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  const bool focused = option.state & QStyle::State_HasFocus;
  paintSwitch(painter, QRect(option.rect.left() + labelWidth_, option.rect.top(), kSwitchSize.width(),
                             option.rect.height()),
              on, option.state & QStyle::State_Enabled, focused);
  painter->restore();
}

QSize SwitchDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {labelWidth_ + kSwitchSize.width() + 8, 32};
}

bool SwitchDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                 const QModelIndex& index) {
  if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
  bool toggle = false;
  if (event->type() == QEvent::MouseButtonRelease) {
    toggle = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  } else if (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonPress) {
    return true;  // the release toggles; swallow the rest so a double click is not two turns
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    toggle = key == Qt::Key_Space || key == Qt::Key_Select;
  }
  if (!toggle) return false;
  // A partly checked row counts as off, as in paint, so its next turn checks it fully.
  const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

}  // namespace sorrelby::settings
