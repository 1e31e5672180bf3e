/*
 * Paints one tree column as wrapped text in a white box and gives it a read-only editor for
 * selecting and copying. sizeHint measures a value at the column's current width and paint draws
 * it with the same wrap mode, so row height and drawn text agree. Since heights depend on that
 * width, makeValuesCopyable also queues a new item layout whenever a header section is resized.
 */
#include "details/value_delegate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QKeySequence>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>
#include <QTreeView>

namespace sorrelby::details {

namespace {

constexpr int kPad = 4;

QTextOption wrapping() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Height of `text` wrapped to `width` in `font`.
int wrappedHeight(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  layout.setTextOption(wrapping());
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The line is wrapped when its width is set, so its height can be read only afterwards. The
    // floor of 20 covers very narrow columns: a section 5 pixels wide makes textWidth return -3.
    line.setLineWidth(qMax(20, width));
    height += line.height();
  }
  layout.endLayout();
  return qCeil(height);
}

}  // namespace

ValueDelegate::ValueDelegate(QTreeView* view, int valueColumn)
    : QStyledItemDelegate(view), view_(view), column_(valueColumn) {}

// Takes off the same side padding as paint does: a 300-pixel section leaves 292 for text.
int ValueDelegate::textWidth() const { return view_->header()->sectionSize(column_) - 2 * kPad; }

void ValueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() != column_) return QStyledItemDelegate::paint(painter, option, index);
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // With its text blanked, the style draws just the item's background and state; otherwise it
  // would draw the value a second time under the wrapped one.
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  if (text.isEmpty()) return;
  painter->save();
  const QRect box = option.rect.adjusted(kPad, 2, -kPad, -2);
  // The value stands in a white box.
  painter->fillRect(option.rect.adjusted(1, 1, -1, -1), Qt::white);
  painter->setPen(QColor(0xd6, 0xd6, 0xd6));
  painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
  painter->setPen(option.palette.color(QPalette::Text));
  painter->setFont(opt.font);
  painter->drawText(QRectF(box), text, wrapping());
  painter->restore();
}

QSize ValueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.column() != column_) return size;
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return size;
  // paint insets the text by 2 pixels above and below; 6 covers those 4 and leaves 2 spare. Two
  // lines of 15 pixels ask for 36.
  const int height = wrappedHeight(text, option.font, textWidth()) + 6;
  return QSize(size.width(), qMax(size.height(), height));
}

QWidget* ValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // A null editor means the view opens nothing, which keeps labels and empty values closed
  // although their items are flagged editable.
  if (index.column() != column_ || index.data().toString().isEmpty()) return nullptr;
  auto* line = new QLineEdit(parent);
  line->setReadOnly(true);
  line->setAccessibleName(QStringLiteral("Value"));
  return line;
}

void ValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line) return;
  line->setText(index.data().toString());
  line->selectAll();
}

void makeValuesCopyable(QTreeView* view, int valueColumn) {
  view->setItemDelegate(new ValueDelegate(view, valueColumn));
  // With uniform heights the view would give all rows the height of one, and wrapped values would
  // be cut off.
  view->setUniformRowHeights(false);
  view->setWordWrap(true);
  view->setTextElideMode(Qt::ElideNone);
  view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                        QAbstractItemView::DoubleClicked);
  // Rows are as tall as their wrapped values at the current width.
  QObject::connect(view->header(), &QHeaderView::sectionResized, view, [view] {
    // Queued, so the layout runs from the event loop after the header has finished handling the
    // resize, not in the middle of it.
    QMetaObject::invokeMethod(view, "doItemsLayout", Qt::QueuedConnection);
  });
  auto* copy = new QAction(QStringLiteral("Copy value"), view);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(copy, &QAction::triggered, view, [view, valueColumn] {
    const QModelIndex current = view->currentIndex();
    if (!current.isValid()) return;
    // Reads the value column whichever column is current, so the action also works from a label.
    // With no current row it leaves the clipboard alone.
    QApplication::clipboard()->setText(current.siblingAtColumn(valueColumn).data().toString());
  });
  view->addAction(copy);
  view->setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace sorrelby::details
