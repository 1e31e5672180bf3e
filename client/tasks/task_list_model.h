#pragma once
// The Tasks page's table as an item model over the task list cell: one row per job, newest
// first. Columns: Task, Status, Progress, Error, and the row's Cancel command. The view and its
// delegate only read roles; cancelling goes through the workspace service (TasksPage).
//
// While any job runs the model samples its progress on every change and once a second (so the
// "working for" and time-left texts move even when the server's counters do not).
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include "state/watch.h"
#include "tasks/progress_text.h"
#include "tasks/task_list.h"

namespace sorrelby::tasks {

class TaskListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { TaskColumn, StatusColumn, ProgressColumn, ErrorColumn, CancelColumn, ColumnCount };
  enum Role {
    FractionRole = Qt::UserRole,  // double 0..1 of a running job; absent when unknown or ended
    RunningRole,                  // bool
    JobIndexRole,                 // int, the server's job index
    CancellableRole,              // bool: running and not yet asked to stop
  };

  explicit TaskListModel(TaskListCell* tasks, QObject* parent = nullptr);

  // Marks a row as asked to stop ("Cancelling"), until its job ends.
  void markCancelling(int row);
  const TaskEntry& entry(int row) const { return rows_.at(row); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  void listChanged();
  void sampleAll();
  qint64 now() const { return clock_.elapsed(); }

  TaskListCell* tasks_;
  state::Watch watch_;
  QList<TaskEntry> rows_;
  QSet<quint64> cancelling_;
  TimeLeft timeLeft_;
  QElapsedTimer clock_;
  QTimer tick_;
};

}  // namespace sorrelby::tasks
