#include "tasks/task_row_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>

#include "tasks/task_list_model.h"

namespace sorrelby::tasks {

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() == TaskListModel::CancelColumn) {
    // The cell's background only, from its own index: the base class keeps the role data of
    // the cell it drew last, and an invalid index would paint that cell's text here again.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (!index.data(TaskListModel::CancellableRole).toBool()) return;
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(6, 3, -6, -3);
    button.text = index.data().toString();
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (option.state & QStyle::State_MouseOver) button.state |= QStyle::State_MouseOver;
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    return;
  }
  if (index.column() != TaskListModel::ProgressColumn || !index.data(TaskListModel::RunningRole).toBool()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // A running job: the progress line on top, a thin bar below it.
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  opt.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  const QRect area = option.rect.adjusted(6, 2, -6, -3);
  const QRect bar(area.left(), area.bottom() - 4, area.width(), 5);
  const QRect text(area.left(), area.top(), area.width(), bar.top() - area.top() - 1);
  painter->save();
  QFont small = option.font;
  small.setPointSizeF(small.pointSizeF() * 0.9);
  painter->setFont(small);
  painter->setPen(option.palette.color(QPalette::Text));
  const QString line = index.data().toString();
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small).elidedText(line, Qt::ElideMiddle, text.width()));
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(0xE1, 0xE1, 0xE1));
  painter->drawRoundedRect(bar, 2, 2);
  const QVariant fraction = index.data(TaskListModel::FractionRole);
  painter->setBrush(QColor(0x0F, 0x6C, 0xBD));
  if (fraction.isValid()) {
    QRect done = bar;
    done.setWidth(qMax(2, int(bar.width() * fraction.toDouble())));
    painter->drawRoundedRect(done, 2, 2);
  } else {
    // Amount unknown: a short stripe that says "working" without claiming how far.
    painter->setBrush(QColor(0x0F, 0x6C, 0xBD, 90));
    painter->drawRoundedRect(QRect(bar.left(), bar.top(), bar.width() / 5, bar.height()), 2, 2);
  }
  painter->restore();
}

}  // namespace sorrelby::tasks
