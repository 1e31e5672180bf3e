#include "tasks/tasks_page.h"

#include <QHeaderView>
#include <QLabel>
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
  table_->setModel(model_);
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
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->setMouseTracking(true);
  layout->addWidget(table_, 1);

  connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == TaskListModel::CancelColumn) cancelRow(index.row());
  });
}

void TasksPage::cancelRow(int row) {
  const QModelIndex index = model_->index(row, TaskListModel::CancelColumn);
  if (!index.data(TaskListModel::CancellableRole).toBool()) return;
  const int job = index.data(TaskListModel::JobIndexRole).toInt();
  model_->markCancelling(row);
  service_.cancelJob(job);
}

}  // namespace sorrelby::tasks
