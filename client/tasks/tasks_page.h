#pragma once
// The Tasks pane: every job followed in the task list, newest first, with its outcome.
#include <QWidget>

#include "state/watch.h"
#include "tasks/task_list.h"

class QTableWidget;

namespace sorrelby::tasks {

class TasksPage : public QWidget {
  Q_OBJECT
 public:
  explicit TasksPage(TaskListCell* tasks, QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }

 private:
  void refresh();

  TaskListCell* tasks_;
  state::Watch watch_;
  QTableWidget* table_;
};

}  // namespace sorrelby::tasks
