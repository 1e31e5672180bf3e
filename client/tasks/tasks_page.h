#pragma once
// The Tasks pane: every job followed in the task list, newest first, with its progress while it
// runs, its outcome afterwards, and a Cancel command on running rows.
#include <QWidget>

#include "service/workspace_service.h"
#include "tasks/task_list.h"

class QMenu;
class QTableView;

namespace sorrelby::tasks {

class TaskListModel;

class TasksPage : public QWidget {
  Q_OBJECT
 public:
  // `tasks` is what the page shows; `service` cancels jobs.
  TasksPage(TaskListCell* tasks, service::WorkspaceService& service, QWidget* parent = nullptr);
  QTableView* table() const { return table_; }
  TaskListModel* model() const { return model_; }

  // The Cancel command of a row: asks the server to stop that job.
  void cancelRow(int row);
  // A row's context menu: "Copy error" (a failed row's error text) and "Copy task" (the row
  // as one line). Ctrl+C on the table copies the current row's error, or the row without one.
  QMenu* rowMenu(int row, QWidget* parent);

 private:
  QString rowText(int row) const;

  service::WorkspaceService& service_;
  TaskListModel* model_;
  QTableView* table_;
};

}  // namespace sorrelby::tasks
