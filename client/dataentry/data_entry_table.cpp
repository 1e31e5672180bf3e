/*
 * Stacks a status label and the grid in one widget and shows whichever fits the model's status.
 * Model resets, inserted or removed rows and scroll bar changes all lead to one deferred pass,
 * which reads the rows in view off the laid-out grid and hands them to the model. Header clicks go
 * to the model, and the sort arrow is drawn from the model's answer. Showing and hiding the widget
 * switch the model active and inactive, and a hidden widget reports no rows.
 */
#include "dataentry/data_entry_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "dataentry/field_delegate.h"

namespace sorrelby::dataentry {


DataEntryTable::DataEntryTable(DataEntryModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget;
  status_ = new QLabel;
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setContentsMargins(8, 8, 8, 8);
  // Added before the grid, so the label is index 0 and the grid index 1; statusText and showStatus
  // rely on these numbers.
  stack_->addWidget(status_);

  view_ = new QTableView;
  view_->setObjectName(QStringLiteral("dataEntryTable"));
  view_->setAccessibleName(QStringLiteral("Data entry table"));
  view_->setModel(model_);
  view_->setItemDelegate(new FieldDelegate(view_));
  // Ranges, for copy, paste, fill down and clear.
  view_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectItems);
  view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  view_->setWordWrap(false);
  // Deep paths keep their file name in view.
  view_->setTextElideMode(Qt::ElideMiddle);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A bar that never comes or goes keeps the viewport height, and so the number of rows in view,
  // independent of the column widths.
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view_->verticalHeader()->hide();
  // Fixed heights: the view asks only for the rows it shows.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(26);
  view_->horizontalHeader()->setStretchLastSection(false);
  view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view_->horizontalHeader()->setHighlightSections(false);
  // A header click sorts on the server (see DataEntryModel::cycleSort), not in the view.
  view_->horizontalHeader()->setSectionsClickable(true);
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, model_, &DataEntryModel::cycleSort);
  // A header click no longer selects its column as well: Delete after a sort would clear it.
  QObject::disconnect(view_->horizontalHeader(), &QHeaderView::sectionPressed, view_, nullptr);
  // Dragging across the header arrives as sectionEntered and would select columns just as a press
  // does.
  QObject::disconnect(view_->horizontalHeader(), &QHeaderView::sectionEntered, view_, nullptr);
  view_->setStyleSheet(QStringLiteral(
      "QTableView { gridline-color: #e3e3e3; background: white; }"
      "QHeaderView::section { font-weight: bold; padding: 3px 6px; border: none;"
      " border-bottom: 1px solid #d0d0d0; border-right: 1px solid #ececec; background: #fafafa; }"));
  stack_->addWidget(view_);
  layout->addWidget(stack_);

  connect(model_, &DataEntryModel::statusChanged, this, &DataEntryTable::showStatus);
  connect(model_, &QAbstractItemModel::headerDataChanged, this, &DataEntryTable::showSortIndicator);
  // Connected after setModel, so the view has handled the reset before this runs. The columns may
  // have changed with it, so the widths are set again.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    showSortIndicator();
    applyWidths();
    scheduleRowsInView();
  });
  connect(model_, &QAbstractItemModel::rowsInserted, this, &DataEntryTable::scheduleRowsInView);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &DataEntryTable::scheduleRowsInView);
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &DataEntryTable::scheduleRowsInView);
  // A resize can change the range without moving the value, so this connection catches it.
  connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DataEntryTable::scheduleRowsInView);
  applyWidths();
  showStatus();
}

void DataEntryTable::showSortIndicator() {
  QHeaderView* header = view_->horizontalHeader();
  header->setSortIndicatorShown(model_->sortColumn() >= 0);
  if (model_->sortColumn() >= 0) header->setSortIndicator(model_->sortColumn(), model_->sortOrder());
}

void DataEntryTable::applyWidths() {
  for (int c = 0; c < model_->columnCount(); ++c)
    view_->setColumnWidth(c, c == 0 ? kTypeWidth : c == 1 ? kPathWidth : kFieldWidth);
}

QString DataEntryTable::statusText() const { return stack_->currentIndex() == 0 ? status_->text() : QString(); }

void DataEntryTable::showStatus() {
  switch (model_->status()) {
    case DataEntryModel::Status::Rows:
      stack_->setCurrentIndex(1);
      // The grid may have been behind the label until now, so the rows in view are worked out
      // afresh.
      scheduleRowsInView();
      return;
    case DataEntryModel::Status::Loading:
      // Blank while loading, so an earlier error or empty text does not linger.
      status_->clear();
      status_->setStyleSheet({});
      break;
    case DataEntryModel::Status::Error:
      status_->setText(model_->statusText());
      status_->setStyleSheet(QStringLiteral("color: #a4262c;"));
      break;
    case DataEntryModel::Status::Empty:
      status_->setText(model_->statusText());
      status_->setStyleSheet({});
      break;
  }
  stack_->setCurrentIndex(0);
}

void DataEntryTable::scheduleRowsInView() {
  // A burst of scroll and range signals ends in one pass: the first starts the timer, the others
  // return here.
  if (scheduled_) return;
  scheduled_ = true;
  // After the view has laid out the change.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the pass, so a change caused by the pass can schedule another.
    scheduled_ = false;
    updateRowsInView();
  });
}

void DataEntryTable::updateRowsInView() {
  if (!isVisible()) return;  // hidden: the pages held stay (unwatched) for the next showing
  if (model_->rowCount() == 0) {
    model_->setRowsInView(-1, -1);
    return;
  }
  const int first = qMax(0, view_->rowAt(0));
  int last = view_->rowAt(view_->viewport()->height() - 1);
  // rowAt gives -1 below the last row. With 3 rows of 26 pixels in a viewport of 520, rowAt(519)
  // is -1 and last becomes 2; with 130 rows it is 19.
  if (last < 0) last = model_->rowCount() - 1;
  model_->setRowsInView(first, last);
}

void DataEntryTable::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->setActive(true);
  scheduleRowsInView();
}

void DataEntryTable::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_->setActive(false);
}

}  // namespace sorrelby::dataentry
