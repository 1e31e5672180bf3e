/*
 * Turns the service's job list into task rows, then works out the running count and the per-index
 * completion from those rows. Plain functions do the work; the make functions wrap them in
 * computed cells that name their source cell as a dependency and capture it as a raw pointer, so
 * the source must outlive them.
 */
#include "tasks/task_list.h"

namespace sorrelby::tasks {

QList<TaskEntry> tasksOf(const QList<service::JobEntry>& jobs) {
  QList<TaskEntry> out;
  for (const service::JobEntry& job : jobs) {
    if (!job.listed) continue;
    TaskEntry entry{job.index, job.type, std::nullopt, job.progress, job.key, job.payload};
    // An empty result is what marks a task as running, so it is filled only once the job has an
    // outcome.
    if (job.outcome) entry.result = TaskResult{job.outcome->done, job.outcome->message, job.outcome->summary};
    out.append(entry);
  }
  return out;
}

int runningCount(const QList<TaskEntry>& tasks) {
  int n = 0;
  for (const TaskEntry& entry : tasks)
    if (!entry.result) ++n;
  return n;
}

// An index that is negative or not listed counts as not completed.
bool completed(const QList<TaskEntry>& tasks, int index) {
  if (index < 0) return false;
  for (const TaskEntry& entry : tasks)
    if (entry.index == index) return entry.result.has_value();
  return false;
}

std::unique_ptr<TaskListCell> makeTaskList(service::JobListCell* jobs) {
  return std::make_unique<TaskListCell>(std::initializer_list<state::Cell*>{jobs},
                                        [jobs] { return tasksOf(jobs->value()); });
}

std::unique_ptr<CountCell> makeRunningTasks(TaskListCell* tasks) {
  return std::make_unique<CountCell>(std::initializer_list<state::Cell*>{tasks},
                                     [tasks] { return runningCount(tasks->value()); });
}

std::unique_ptr<CompletedFamily> makeTaskCompleted(TaskListCell* tasks) {
  return std::make_unique<CompletedFamily>(
      [tasks](const int& index) {
        return new CompletedCell({tasks}, [tasks, index] { return completed(tasks->value(), index); });
      },
      true);
}

}  // namespace sorrelby::tasks
