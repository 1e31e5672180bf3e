#pragma once
// The job status table: one slot per job index. -1 running, -2 done, n >= 0 failed with
// message n. Slots are only appended; index 0 always reads as done. Each slot also keeps the
// job's progress, which GetStatus reports while the job runs and after it ends.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/job_progress.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::server {

class StatusTable {
 public:
  using Work = std::function<Error(JobProgress&)>;

  StatusTable();

  // Reserves a slot, runs `work` on a background thread and returns the slot's index at once.
  int32_t Start(Work work);
  ::sorrelby::v1::GetStatusResponse Get(int32_t index) const;

  // Asks a running job to stop before its next record. False for an unknown index or a job
  // that has ended.
  bool Cancel(int32_t index);
  // Asks every running job to stop; returns how many were asked.
  int CancelAll();
  // Waits until no job runs or the timeout passes; true when none runs.
  bool WaitIdle(std::chrono::milliseconds timeout);

  // The two halves of Start, for callers and tests that manage the task themselves.
  int32_t Reserve();
  JobProgress& Progress(int32_t index);
  void Finish(int32_t index, const Error& err);

 private:
  mutable std::shared_mutex statMu;
  std::vector<int32_t> statuses;
  std::vector<std::string> statusMessages;
  // Same length as statuses; owned here so a finished job's counts stay readable.
  std::vector<std::shared_ptr<JobProgress>> progress;
  int running = 0;
  std::condition_variable_any idle;
};

}  // namespace sorrelby::server
