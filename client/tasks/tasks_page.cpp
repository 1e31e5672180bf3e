#include "tasks/tasks_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "tasks/job_description.h"
#include "tasks/task_list.h"

namespace sorrelby::tasks {

TasksPage::TasksPage(TaskListCell* tasks, QWidget* parent) : QWidget(parent), tasks_(tasks) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  auto* heading = new QLabel(QStringLiteral("Task manager"));
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  layout->addSpacing(8);

  table_ = new QTableWidget(0, 3);
  table_->setObjectName(QStringLiteral("tasksTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Task"), QStringLiteral("Status"), QStringLiteral("Error")});
  table_->setColumnWidth(0, 300);
  table_->setColumnWidth(1, 100);
  table_->setColumnWidth(2, 200);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(30);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setShowGrid(false);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setAlternatingRowColors(true);
  layout->addWidget(table_, 1);

  watch_ = state::Watch(tasks_, this, [this] { refresh(); });
  refresh();
}

void TasksPage::refresh() {
  const QList<TaskEntry>& list = tasks_->value();
  table_->clearContents();
  table_->setRowCount(list.size());
  for (int row = 0; row < list.size(); ++row) {
    const TaskEntry& entry = list[row];
    const bool running = !entry.result;
    auto* task = new QTableWidgetItem(description(entry.type));
    QFont font = task->font();
    font.setBold(running);
    task->setFont(font);
    table_->setItem(row, 0, task);

    const QString status = running ? QStringLiteral("Working")
                                   : (entry.result->done ? QStringLiteral("Completed") : QStringLiteral("Failed"));
    auto* statusItem = new QTableWidgetItem(status);
    statusItem->setFont(font);
    table_->setItem(row, 1, statusItem);
    if (running) {
      // A busy bar beside the status while the job runs.
      auto* cell = new QWidget;
      auto* cellLayout = new QHBoxLayout(cell);
      cellLayout->setContentsMargins(4, 0, 4, 0);
      auto* label = new QLabel(status);
      label->setFont(font);
      auto* bar = new QProgressBar;
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      bar->setMaximumHeight(8);
      bar->setMaximumWidth(30);
      cellLayout->addWidget(label);
      cellLayout->addWidget(bar);
      table_->setCellWidget(row, 1, cell);
      statusItem->setForeground(Qt::transparent);
    }
    const bool failed = !running && !entry.result->done;
    auto* error = new QTableWidgetItem(failed ? entry.result->message : QString());
    error->setToolTip(error->text());
    if (failed) error->setForeground(QColor(0xA4, 0x26, 0x2C));
    table_->setItem(row, 2, error);
  }
}

}  // namespace sorrelby::tasks
