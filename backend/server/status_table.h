#pragma once
// The job status table: one slot per job index. -1 running, -2 done, n >= 0 failed with
// message n. Slots are only appended; index 0 always reads as done.
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::server {

class StatusTable {
 public:
  StatusTable();

  // Reserves a slot, runs `work` on a background thread and returns the slot's index at once.
  int32_t Start(std::function<Error()> work);
  ::sorrelby::v1::GetStatusResponse Get(int32_t index) const;

  // The two halves of Start, for callers and tests that manage the task themselves.
  int32_t Reserve();
  void Finish(int32_t index, const Error& err);

 private:
  mutable std::shared_mutex statMu;
  std::vector<int32_t> statuses;
  std::vector<std::string> statusMessages;
};

}  // namespace sorrelby::server
