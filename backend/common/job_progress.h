#pragma once
// How far one background job has come, and whether it was asked to stop. The job writes the
// counters from any of its threads; the status table reads them for GetStatus at any time.
// All counters are relaxed atomics: a reader may see items_done and bytes_done from slightly
// different moments, which is fine for a progress bar.
//
// Cancellation is cooperative: a job checks Cancelled() between records (never inside one),
// keeps what it finished and returns CancelledError().
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/error.h"

namespace sorrelby {

class JobProgress {
 public:
  // -1 means "not known" for totals.
  struct Snapshot {
    int64_t itemsDone = 0;
    int64_t itemsTotal = -1;
    int64_t bytesDone = 0;
    int64_t bytesTotal = -1;
    int64_t itemsSkipped = 0;
    std::string activity;
    std::string summary;
  };

  void SetItemsTotal(int64_t n) { itemsTotal_.store(n, std::memory_order_relaxed); }
  void SetBytesTotal(int64_t n) { bytesTotal_.store(n, std::memory_order_relaxed); }
  void AddItemsDone(int64_t n = 1) { itemsDone_.fetch_add(n, std::memory_order_relaxed); }
  void AddBytesDone(int64_t n) { bytesDone_.fetch_add(n, std::memory_order_relaxed); }
  void AddSkipped(int64_t n = 1) { itemsSkipped_.fetch_add(n, std::memory_order_relaxed); }
  // A few words on what the job does now ("copying files"); shown beside the bar.
  void SetActivity(std::string text);
  // A one-line account of the finished job, reported when it did not fail.
  void SetSummary(std::string text);

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  Snapshot Read() const;

 private:
  std::atomic<int64_t> itemsDone_{0};
  std::atomic<int64_t> itemsTotal_{-1};
  std::atomic<int64_t> bytesDone_{0};
  std::atomic<int64_t> bytesTotal_{-1};
  std::atomic<int64_t> itemsSkipped_{0};
  std::atomic<bool> cancelled_{false};
  mutable std::mutex textMu_;
  std::string activity_;
  std::string summary_;
};

// The error a job returns when it stopped because it was cancelled.
Error CancelledError();

}  // namespace sorrelby
