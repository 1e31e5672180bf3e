/*
 * Adds copy, paste, fill down and clear to a table view as shortcut actions and shows them in its
 * context menu. Each operation works on one rectangle from selected(), asks the model for the rows
 * with withRows, and reads or writes cells only in the callback once the rows are there. If the
 * rows cannot be loaded, failed is emitted and neither the cells nor the clipboard change. The
 * rectangle is captured by value, so selecting other cells meanwhile does not move the operation.
 */
#include "dataentry/range_editing.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QTableView>

namespace sorrelby::dataentry {

namespace {

QAction* gridAction(QTableView* view, const QString& text, const QKeySequence& keys) {
  auto* action = new QAction(text, view);
  action->setShortcut(keys);
  // Only while the grid has the focus: a cell editor keeps its own Ctrl+C and Delete.
  action->setShortcutContext(Qt::WidgetShortcut);
  view->addAction(action);
  return action;
}

}  // namespace

// The view is the parent of this object and of the actions, so they are all destroyed with it.
RangeEditing::RangeEditing(QTableView* view, DataEntryModel* model, std::function<void(int)> openMetadata)
    : QObject(view), view_(view), model_(model), openMetadata_(std::move(openMetadata)) {
  copy_ = gridAction(view, QStringLiteral("Copy"), QKeySequence::Copy);
  paste_ = gridAction(view, QStringLiteral("Paste"), QKeySequence::Paste);
  fillDown_ = gridAction(view, QStringLiteral("Fill down"), QKeySequence(Qt::CTRL | Qt::Key_D));
  clear_ = gridAction(view, QStringLiteral("Clear"), QKeySequence::Delete);
  connect(copy_, &QAction::triggered, this, &RangeEditing::copySelection);
  connect(paste_, &QAction::triggered, this, &RangeEditing::paste);
  connect(fillDown_, &QAction::triggered, this, &RangeEditing::fillDown);
  connect(clear_, &QAction::triggered, this, &RangeEditing::clearSelection);
  // With this policy the view emits customContextMenuRequested instead of handling the menu event
  // itself.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &RangeEditing::showMenu);
}

// Cells inside the box count even when they are not selected: picking (2,1) and (5,3) gives rows 2
// to 5 and columns 1 to 3. With neither a selection nor a current cell, the range keeps top at -1
// and is invalid.
RangeEditing::Range RangeEditing::selected() const {
  Range r;
  const QModelIndexList cells = view_->selectionModel() ? view_->selectionModel()->selectedIndexes() : QModelIndexList{};
  if (cells.isEmpty()) {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return r;
    return Range{current.row(), current.column(), current.row(), current.column()};
  }
  r = Range{cells.front().row(), cells.front().column(), cells.front().row(), cells.front().column()};
  for (const QModelIndex& i : cells) {
    r.top = qMin(r.top, i.row());
    r.bottom = qMax(r.bottom, i.row());
    r.left = qMin(r.left, i.column());
    r.right = qMax(r.right, i.column());
  }
  return r;
}

void RangeEditing::copySelection() {
  const Range r = selected();
  if (!r.valid()) return;
  // The callback may run after the view, and this object with it, is gone; the guarded pointer is
  // then null.
  QPointer<RangeEditing> self(this);
  model_->withRows(r.top, r.bottom, [self, r](bool ok, const QString& error) {
    if (!self) return;
    if (!ok) return emit self->failed(error);
    QGuiApplication::clipboard()->setText(toTsv(self->model_->texts(r.top, r.left, r.bottom, r.right)));
  });
}

void RangeEditing::paste() { pasteText(QGuiApplication::clipboard()->text()); }

void RangeEditing::pasteText(const QString& text) {
  const Range r = selected();
  CellBlock block = fromTsv(text);
  if (!r.valid() || block.isEmpty()) return;
  // One value over a larger selection fills it, as spreadsheets do.
  if (block.size() == 1 && block.front().size() == 1 && (r.bottom > r.top || r.right > r.left)) {
    // For a selection of 3 rows by 2 columns, the value is repeated into a row of 2 and that row
    // into a block of 3.
    const QStringList row(r.right - r.left + 1, block.front().front());
    block = CellBlock(r.bottom - r.top + 1, row);
  }
  // The block's own size decides how far the paste reaches, not the selection: 3 rows pasted at
  // row 4 need rows 4 to 6, even when one cell is selected.
  const int last = r.top + int(block.size()) - 1;
  QPointer<RangeEditing> self(this);
  model_->withRows(r.top, last, [self, r, block](bool ok, const QString& error) {
    if (!self) return;
    if (!ok) return emit self->failed(error);
    self->model_->writeBlock(r.top, r.left, block, QStringLiteral("Paste"));
  });
}

void RangeEditing::fillDown() {
  const Range r = selected();
  // A single row has nothing below it to fill.
  if (!r.valid() || r.bottom <= r.top) return;
  QPointer<RangeEditing> self(this);
  model_->withRows(r.top, r.bottom, [self, r](bool ok, const QString& error) {
    if (!self) return;
    if (!ok) return emit self->failed(error);
    const CellBlock top = self->model_->texts(r.top, r.left, r.top, r.right);
    // front() below needs at least one row.
    if (top.isEmpty()) return;
    // The top row is the source and is not rewritten: for rows 2 to 5, three copies go to rows 3
    // to 5.
    self->model_->writeBlock(r.top + 1, r.left, CellBlock(r.bottom - r.top, top.front()), QStringLiteral("Fill down"));
  });
}

void RangeEditing::clearSelection() {
  const Range r = selected();
  if (!r.valid()) return;
  // Clearing is a write of empty text to every cell of the box, built before the rows are
  // requested.
  const CellBlock blank(r.bottom - r.top + 1, QStringList(r.right - r.left + 1, QString()));
  QPointer<RangeEditing> self(this);
  model_->withRows(r.top, r.bottom, [self, r, blank](bool ok, const QString& error) {
    if (!self) return;
    if (!ok) return emit self->failed(error);
    self->model_->writeBlock(r.top, r.left, blank, QStringLiteral("Clear"));
  });
}

void RangeEditing::showMenu(const QPoint& pos) {
  const QModelIndex at = view_->indexAt(pos);
  auto* menu = new QMenu(view_);
  // A new menu is made for each request, so it must free itself on closing; the shared actions
  // belong to the view and outlive it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The id is read now and captured by value, so the entry opens the record that was clicked even
  // if the rows change while the menu is up. Off the cells the id is invalid and the entry is
  // disabled.
  const QVariant id = at.isValid() ? model_->data(at, DataEntryModel::kRecordIdRole) : QVariant();
  QAction* view = menu->addAction(QStringLiteral("View metadata"));
  view->setEnabled(id.isValid());
  connect(view, &QAction::triggered, this, [this, id] {
    if (openMetadata_) openMetadata_(id.toInt());
  });
  menu->addSeparator();
  menu->addActions(actions());
  // The position is in viewport coordinates, as is usual for scroll areas, so it is mapped from
  // the viewport and not from the view. popup returns at once.
  menu->popup(view_->viewport()->mapToGlobal(pos));
}

}  // namespace sorrelby::dataentry
