/*
 * Builds the task table over its model and delegate, and turns clicks, the context menu and the
 * copy shortcut into actions on a row. Row data is read back through the model's indexes and
 * roles, so copied text matches what the model gives the table. Cancelling marks the row in the
 * model and asks the service to stop the job; the outcome comes back later through the task cell.
 */
#include "tasks/tasks_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include "tasks/task_list_model.h"
#include "tasks/task_row_delegate.h"

namespace sorrelby::tasks {

TasksPage::TasksPage(TaskListCell* tasks, service::WorkspaceService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  auto* heading = new QLabel(QStringLiteral("Task manager"));
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  layout->addSpacing(8);

  model_ = new TaskListModel(tasks, this);
  table_ = new QTableView;
  table_->setObjectName(QStringLiteral("tasksTable"));
  // The model goes in before the widths and resize modes below: they apply to header sections,
  // which exist only once a model supplies columns.
  table_->setModel(model_);
  // setItemDelegate takes no ownership, so the table is made the delegate's parent.
  table_->setItemDelegate(new TaskRowDelegate(table_));
  table_->setColumnWidth(TaskListModel::TaskColumn, 300);
  table_->setColumnWidth(TaskListModel::StatusColumn, 100);
  table_->setColumnWidth(TaskListModel::ProgressColumn, 340);
  table_->setColumnWidth(TaskListModel::ErrorColumn, 200);
  table_->setColumnWidth(TaskListModel::CancelColumn, 90);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(TaskListModel::ErrorColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(TaskListModel::CancelColumn, QHeaderView::Fixed);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(30);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setShowGrid(false);
  table_->setFocusPolicy(Qt::StrongFocus);  // reachable by keyboard, for Ctrl+C
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->setMouseTracking(true);
  layout->addWidget(table_, 1);

  connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == TaskListModel::CancelColumn) cancelRow(index.row());
  });
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = table_->indexAt(pos);
    if (!index.isValid()) return;
    QMenu* menu = rowMenu(index.row(), this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(table_->viewport()->mapToGlobal(pos));
  });
  auto* copy = new QAction(QStringLiteral("Copy"), table_);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] {
    // Selection is off, so the current cell tells which row to copy; its row is -1 when there is
    // none.
    const int row = table_->currentIndex().row();
    if (row < 0) return;
    const QString error = model_->index(row, TaskListModel::ErrorColumn).data().toString();
    QApplication::clipboard()->setText(error.isEmpty() ? rowText(row) : error);
  });
  table_->addAction(copy);
}

// Empty cells are left out, so a failed job without a summary reads like "Calculating md5
// checksums · Failed · cancelled".
QString TasksPage::rowText(int row) const {
  QStringList cells;
  for (int c : {TaskListModel::TaskColumn, TaskListModel::StatusColumn, TaskListModel::ProgressColumn,
                TaskListModel::ErrorColumn}) {
    const QString text = model_->index(row, c).data().toString();
    if (!text.isEmpty()) cells.append(text);
  }
  return cells.join(QStringLiteral(" · "));
}

// Both texts are taken when the menu is built, so the actions still copy the clicked row if the
// list changes while the menu is open.
QMenu* TasksPage::rowMenu(int row, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const QString error = model_->index(row, TaskListModel::ErrorColumn).data().toString();
  QAction* copyError = menu->addAction(QStringLiteral("Copy error"), menu,
                                       [error] { QApplication::clipboard()->setText(error); });
  copyError->setEnabled(!error.isEmpty());
  const QString line = rowText(row);
  menu->addAction(QStringLiteral("Copy task"), menu, [line] { QApplication::clipboard()->setText(line); });
  return menu;
}

void TasksPage::cancelRow(int row) {
  const QModelIndex index = model_->index(row, TaskListModel::CancelColumn);
  // Clicks on the Cancel column arrive for blank cells too, so the role is checked: a job that has
  // ended or was already asked to stop is ignored.
  if (!index.data(TaskListModel::CancellableRole).toBool()) return;
  const int job = index.data(TaskListModel::JobIndexRole).toInt();
  // Marking first makes the row non-cancellable at once, so a second click sends no second
  // request.
  model_->markCancelling(row);
  service_.cancelJob(job);
}

}  // namespace sorrelby::tasks
