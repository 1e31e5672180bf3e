#include "tasks/task_list.h"

#include "app/app_state.h"
#include "client/job_waiter.h"

namespace sorrelby::tasks {

namespace pb = ::sorrelby::v1;

TaskList::TaskList(app::AppState& app) : StateCell(QList<TaskEntry>{}), app_(app) {}

void TaskList::addTask(int index, pb::JobType type) {
  update([&](QList<TaskEntry>& list) { list.prepend(TaskEntry{index, type, std::nullopt}); });
  if (!app_.rpc()) return;
  client::waitOnResult(
      app_.rpc(), index, this,
      [this, index](client::JobResult result) {
        // A lost connection ends the wait as a failure rather than leaving the row "Working".
        storeResult(index, TaskResult{result.done, result.message});
      },
      app_.pollScale());
}

void TaskList::addAction(pb::JobType type, std::function<void(int)> started) {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::PutJobRequest request;
  request.set_job(type);
  request.mutable_scope();
  rpc->call<pb::PutJobRequest, pb::PutJobResponse>(
      &pb::SorrelbyService::Stub::async::PutJob, request, this,
      [this, type, started](client::Reply<pb::PutJobResponse> reply) {
        if (!reply.ok()) return;
        addTask(reply.response.status(), type);
        if (started) started(reply.response.status());
      });
}

void TaskList::storeResult(int index, TaskResult result) {
  update([&](QList<TaskEntry>& list) {
    for (TaskEntry& entry : list)
      if (entry.index == index) entry.result = result;
  });
}

int TaskList::runningCount() const {
  int n = 0;
  for (const TaskEntry& entry : value())
    if (!entry.result) ++n;
  return n;
}

bool TaskList::completed(int index) const {
  if (index < 0) return false;
  for (const TaskEntry& entry : value())
    if (entry.index == index) return entry.result.has_value();
  return false;
}

}  // namespace sorrelby::tasks
