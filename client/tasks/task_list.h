#pragma once
// The Tasks page's list (`taskListProvider`): the jobs started from the input command bar and
// the checklist, newest first, derived from the workspace service's job list. The badge count
// (`runningTasksProvider`) and the per-job "has it ended" cells (`taskCompletedProvider`)
// derive from it in turn.
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "service/job_list.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "state/computed_cell.h"
#include "state/family.h"

namespace sorrelby::tasks {

struct TaskResult {
  bool done = false;
  QString message;
  QString summary;  // the server's one-line result of a done job
  bool operator==(const TaskResult&) const = default;
};

struct TaskEntry {
  int index = 0;
  ::sorrelby::v1::JobType type = ::sorrelby::v1::JOB_TYPE_UNSPECIFIED;
  std::optional<TaskResult> result;  // none while the job runs
  service::JobProgress progress;
  quint64 key = 0;   // the service's key of the job entry, unique for the run
  QString payload;   // what the job works on, where its payload says so
  bool operator==(const TaskEntry&) const = default;
};

using TaskListCell = state::ComputedCell<QList<TaskEntry>>;
using CountCell = state::ComputedCell<int>;
using CompletedCell = state::ComputedCell<bool>;
using CompletedFamily = state::Family<int, CompletedCell>;

QList<TaskEntry> tasksOf(const QList<service::JobEntry>& jobs);
int runningCount(const QList<TaskEntry>& tasks);
bool completed(const QList<TaskEntry>& tasks, int index);

std::unique_ptr<TaskListCell> makeTaskList(service::JobListCell* jobs);
std::unique_ptr<CountCell> makeRunningTasks(TaskListCell* tasks);
std::unique_ptr<CompletedFamily> makeTaskCompleted(TaskListCell* tasks);

}  // namespace sorrelby::tasks
