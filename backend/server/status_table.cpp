#include "server/status_table.h"

#include <mutex>
#include <thread>

namespace sorrelby::server {

StatusTable::StatusTable() {
  statuses.reserve(100);
  statuses.push_back(-2);
}

int32_t StatusTable::Reserve() {
  std::unique_lock lock(statMu);
  statuses.push_back(-1);
  return static_cast<int32_t>(statuses.size() - 1);
}

void StatusTable::Finish(int32_t index, const Error& err) {
  std::unique_lock lock(statMu);
  if (index < 0 || static_cast<size_t>(index) >= statuses.size()) return;
  if (err) {
    statusMessages.push_back(err.text());
    statuses[index] = static_cast<int32_t>(statusMessages.size() - 1);
  } else {
    statuses[index] = -2;
  }
}

int32_t StatusTable::Start(std::function<Error()> work) {
  int32_t index = Reserve();
  // No queue and no limit: every job runs at once on its own thread, which lives until the
  // work ends or the process exits.
  std::thread([this, index, work = std::move(work)]() {
    Error err = work();
    Finish(index, err);
  }).detach();
  return index;
}

::sorrelby::v1::GetStatusResponse StatusTable::Get(int32_t index) const {
  ::sorrelby::v1::GetStatusResponse resp;
  std::shared_lock lock(statMu);
  if (index < 0 || static_cast<size_t>(index) >= statuses.size()) {
    resp.set_status(::sorrelby::v1::STATUS_TYPE_UNSPECIFIED);
    return resp;
  }
  int32_t slot = statuses[index];
  if (slot == -1) {
    resp.set_status(::sorrelby::v1::STATUS_TYPE_WORKING);
  } else if (slot == -2) {
    resp.set_status(::sorrelby::v1::STATUS_TYPE_DONE);
  } else {
    resp.set_status(::sorrelby::v1::STATUS_TYPE_FAILED);
    resp.set_message(statusMessages[slot]);
  }
  return resp;
}

}  // namespace sorrelby::server
