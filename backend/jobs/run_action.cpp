/*
 * Runs an action over the records of a scope and stops at the first error or cancellation, keeping
 * the writes already made. RunAction adds the schema, resolves the ids, runs them and merges the
 * reports into the store. A ParallelAction with more than one worker is prepared on threads while
 * the calling thread applies the results; other runs go record by record.
 */
#include "jobs/run_action.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "proto/record_kinds.h"
#include "store/graph_edits.h"

namespace sorrelby::jobs {
namespace {

// Callers treat an id outside the table as success with nothing to do.
bool inTable(Store& store, int32_t id) { return id >= 0 && id < store.Size(); }

// Reads run ahead on worker threads; results are applied strictly in list order.
Error pipelined(ParallelAction& action, Store& store, const std::vector<int32_t>& ids,
                Reports& rep, unsigned workers, JobProgress& progress) {
  // Guarded by mu. A result left at its default has neither error nor write, which is how stray
  // ids pass through.
  struct Slot {
    bool done = false;
    Result<PendingWrite> result;
  };
  std::vector<Slot> slots(ids.size());
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<size_t> next{0};
  // No worker starts a record at or past this index: set after the first failure.
  std::atomic<size_t> limit{ids.size()};

  auto work = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= limit.load()) return;
      Result<PendingWrite> r;
      // A cancelled slot ends the run like a failed one: the writer stops there.
      if (progress.Cancelled()) {
        r = CancelledError();
      } else if (inTable(store, ids[i])) {
        r = action.Prepare(store.Get(ids[i]), store, ids[i]);
      }
      bool failed = !r;
      {
        std::lock_guard lock(mu);
        slots[i].result = std::move(r);
        slots[i].done = true;
      }
      if (failed) {
        // Lowers limit to just past the failure and never raises it: after a failure at 23 it is
        // 24, and a later one at 30 changes nothing. Earlier slots still get filled, which the
        // writer needs because it waits for each in turn.
        size_t cur = limit.load();
        while (i + 1 < cur && !limit.compare_exchange_weak(cur, i + 1)) {
        }
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);

  Error err;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (progress.Cancelled()) {
      err = CancelledError();
      limit.store(0);
      break;
    }
    Result<PendingWrite> r;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return slots[i].done; });
      // Moved out so that the lock is free while the write runs and workers can go on storing
      // results.
      r = std::move(slots[i].result);
    }
    if (!r) {
      err = r.err;
    } else if (r.value) {
      err = r.value(store, rep);
    }
    if (!err) progress.AddItemsDone();
    if (err) {
      // Workers finish the record in hand and take no other.
      limit.store(0);
      break;
    }
  }
  // The threads use this function's locals by reference, so they must end before it returns.
  for (auto& t : threads) t.join();
  return err;
}

}  // namespace

Error ActionID(Action& action, Store& store, int32_t id, Reports& rep) {
  if (!inTable(store, id)) return Error();
  return action.Do(store.Get(id), store, id, rep);
}

Error ActionIDs(Action& action, Store& store, const std::vector<int32_t>& ids, Reports& rep) {
  JobProgress progress;
  return ActionIDs(action, store, ids, rep, progress);
}

Error ActionIDs(Action& action, Store& store, const std::vector<int32_t>& ids, Reports& rep,
                JobProgress& progress) {
  progress.SetItemsTotal(static_cast<int64_t>(ids.size()));
  auto* parallel = dynamic_cast<ParallelAction*>(&action);
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // At most 8 workers, and no more than there are records: 16 cores and 3 ids give 3. One id or
  // none takes the serial loop.
  unsigned workers = static_cast<unsigned>(std::min<size_t>({cores, ids.size(), 8}));
  if (parallel && workers > 1) return pipelined(*parallel, store, ids, rep, workers, progress);
  for (int32_t id : ids) {
    if (progress.Cancelled()) return CancelledError();
    if (Error e = ActionID(action, store, id, rep)) return e;
    progress.AddItemsDone();
  }
  return Error();
}

void AddActionSchema(Store& store, const Meta& schema) {
  store.Mutate(SCHEMA, [&](Record& r) {
    for (const Meta& m : r.metadata) {
      // Compares keys only, so an existing entry stays as it is even if its children differ.
      if (m.hasField && m.SameKey(schema)) return;
    }
    r.metadata.push_back(schema);
  });
}

Error RunAction(Action& action, const v1::Scope* scope, Store& store) {
  JobProgress progress;
  return RunAction(action, scope, store, progress);
}

Error RunAction(Action& action, const v1::Scope* scope, Store& store, JobProgress& progress) {
  AddActionSchema(store, action.Schema());
  std::vector<int32_t> ids = Ids(store, scope);
  Reports rep;
  Error err = ActionIDs(action, store, ids, rep, progress);
  // Also done after an error, so the counts match the writes that were applied.
  if (!rep.empty()) store.Increment(rep);
  return err;
}

}  // namespace sorrelby::jobs
