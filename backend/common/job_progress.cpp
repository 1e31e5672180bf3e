/*
 * Stores a job's texts under a mutex, as strings cannot be atomic, and copies texts and counters
 * into one snapshot.
 */
#include "common/job_progress.h"

namespace sorrelby {

void JobProgress::SetActivity(std::string text) {
  std::lock_guard lock(textMu_);
  activity_ = std::move(text);
}

void JobProgress::SetSummary(std::string text) {
  std::lock_guard lock(textMu_);
  summary_ = std::move(text);
}

JobProgress::Snapshot JobProgress::Read() const {
  Snapshot s;
  s.itemsDone = itemsDone_.load(std::memory_order_relaxed);
  s.itemsTotal = itemsTotal_.load(std::memory_order_relaxed);
  s.bytesDone = bytesDone_.load(std::memory_order_relaxed);
  s.bytesTotal = bytesTotal_.load(std::memory_order_relaxed);
  s.itemsSkipped = itemsSkipped_.load(std::memory_order_relaxed);
  // Only the texts need the lock; they may be from a slightly later moment than the counters
  // above.
  std::lock_guard lock(textMu_);
  s.activity = activity_;
  s.summary = summary_;
  return s;
}

Error CancelledError() { return Error("cancelled"); }

}  // namespace sorrelby
