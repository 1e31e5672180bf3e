#pragma once
// Jobs started from the input command bar and the checklist, newest first, each followed until
// it ends.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"
#include "state/state_cell.h"

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::tasks {

struct TaskResult {
  bool done = false;
  QString message;
  bool operator==(const TaskResult&) const = default;
};

struct TaskEntry {
  int index = 0;
  ::sorrelby::v1::JobType type = ::sorrelby::v1::JOB_TYPE_UNSPECIFIED;
  std::optional<TaskResult> result;  // none while the job runs
  bool operator==(const TaskEntry&) const = default;
};

class TaskList : public state::StateCell<QList<TaskEntry>> {
 public:
  explicit TaskList(app::AppState& app);

  // Registers a running job and follows it until it ends.
  void addTask(int index, ::sorrelby::v1::JobType type);
  // Starts a job with an empty scope and registers it; `started` gets the job index.
  void addAction(::sorrelby::v1::JobType type, std::function<void(int)> started = {});

  int runningCount() const;
  bool completed(int index) const;

 private:
  void storeResult(int index, TaskResult result);
  app::AppState& app_;
};

}  // namespace sorrelby::tasks
