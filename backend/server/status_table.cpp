/*
 * Tracks background jobs in slots guarded by one shared lock. Start reserves a slot, runs the work
 * on a detached thread and lets Finish record the outcome, while Get and Cancel look slots up by
 * index. The running count matches the number of -1 slots, which lets WaitIdle sleep until it
 * reaches zero. The threads use the table through this, so it must outlive its jobs.
 */
#include "server/status_table.h"

#include <mutex>
#include <new>
#include <thread>

namespace sorrelby::server {
namespace {

// A negative total means unknown and is left out. Done 0 of 10 sends both numbers, done 3 of -1
// sends only the 3, and done 0 of -1 sends neither.
void fillProgress(const JobProgress::Snapshot& s, ::sorrelby::v1::GetStatusResponse& resp) {
  if (s.itemsDone > 0 || s.itemsTotal >= 0) resp.set_items_done(s.itemsDone);
  if (s.itemsTotal >= 0) resp.set_items_total(s.itemsTotal);
  if (s.bytesDone > 0 || s.bytesTotal >= 0) resp.set_bytes_done(s.bytesDone);
  if (s.bytesTotal >= 0) resp.set_bytes_total(s.bytesTotal);
  if (s.itemsSkipped > 0) resp.set_items_skipped(s.itemsSkipped);
  if (!s.activity.empty()) resp.set_activity(s.activity);
}

}  // namespace

StatusTable::StatusTable() {
  statuses.reserve(100);
  progress.reserve(100);
  // Fills slot 0, so the first job gets index 1.
  statuses.push_back(-2);
  progress.push_back(std::make_shared<JobProgress>());
}

int32_t StatusTable::Reserve() {
  std::unique_lock lock(statMu);
  statuses.push_back(-1);
  progress.push_back(std::make_shared<JobProgress>());
  ++running;
  return static_cast<int32_t>(statuses.size() - 1);
}

JobProgress& StatusTable::Progress(int32_t index) {
  std::shared_lock lock(statMu);
  // Slots are never removed, so the object outlives the lock.
  return *progress.at(static_cast<size_t>(index));
}

void StatusTable::Finish(int32_t index, const Error& err) {
  std::unique_lock lock(statMu);
  if (index < 0 || static_cast<size_t>(index) >= statuses.size()) return;
  // A second Finish for the same slot must not lower the running count again.
  if (statuses[index] != -1) return;
  if (err) {
    statusMessages.push_back(err.text());
    // With one message already stored, the next failure puts its text at position 1 and the slot
    // becomes 1.
    statuses[index] = static_cast<int32_t>(statusMessages.size() - 1);
  } else {
    statuses[index] = -2;
  }
  if (--running == 0) idle.notify_all();
}

int32_t StatusTable::Start(Work work) {
  int32_t index = Reserve();
  std::shared_ptr<JobProgress> p;
  {
    // Another Reserve may reallocate the vector, so the element is copied under the lock.
    std::shared_lock lock(statMu);
    p = progress[index];
  }
  // No queue and no limit: every job runs at once on its own thread, which lives until the
  // work ends or the process exits.
  std::thread([this, index, p, work = std::move(work)]() {
    Error err;
    try {
      err = work(*p);
    } catch (const std::bad_alloc&) {
      // A job that needs more memory than the process may have fails alone; the workspace and
      // the other jobs go on (what the job changed before stays, as after any failure).
      err = Error("not enough memory: the job needed more than the server may use");
    }
    Finish(index, err);
  }).detach();
  return index;
}

bool StatusTable::Cancel(int32_t index) {
  std::shared_lock lock(statMu);
  if (index < 0 || static_cast<size_t>(index) >= statuses.size()) return false;
  if (statuses[index] != -1) return false;
  progress[index]->Cancel();
  return true;
}

int StatusTable::CancelAll() {
  std::shared_lock lock(statMu);
  int n = 0;
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (statuses[i] == -1) {
      progress[i]->Cancel();
      ++n;
    }
  }
  return n;
}

bool StatusTable::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(statMu);
  return idle.wait_for(lock, timeout, [this] { return running == 0; });
}

::sorrelby::v1::GetStatusResponse StatusTable::Get(int32_t index) const {
  ::sorrelby::v1::GetStatusResponse resp;
  std::shared_ptr<JobProgress> p;
  {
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
    // Slot 0 has no job behind it and so no progress to report.
    if (index == 0) return resp;
    p = progress[index];
  }
  // Read after the status, so a job seen as done shows its final counts.
  JobProgress::Snapshot s = p->Read();
  fillProgress(s, resp);
  if (resp.status() == ::sorrelby::v1::STATUS_TYPE_DONE && !s.summary.empty()) {
    resp.set_summary(s.summary);
  }
  return resp;
}

}  // namespace sorrelby::server
