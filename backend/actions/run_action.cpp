#include "actions/run_action.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "actions/record_failures.h"
#include "proto/record_kinds.h"
#include "store/archive_contents_plan.h"
#include "store/graph_edits.h"

namespace sorrelby::jobs {
namespace {

bool inTable(Store& store, int32_t id) { return id >= 0 && id < store.Size(); }

// How many prepared records the writer lets gather before it wakes, and for how long at most.
constexpr size_t kBatch = 32;
constexpr std::chrono::milliseconds kBatchWait{20};

// What the read of one record gave, with what the writer needs to know about the record.
struct Prepared {
  Result<PendingWrite> result;
  std::string path;
  bool fileLike = false;
  bool marked = false;  // carries a failure mark of this job from an earlier run
};

Prepared prepare(ParallelAction& action, Store& store, int32_t id, const std::string& label) {
  Prepared p;
  if (!inTable(store, id)) return p;
  Record rec = store.Get(id);
  p.fileLike = FileLike(rec.typ);
  if (!label.empty()) {
    p.path = rec.path;
    p.marked = RecordFailures::Marked(rec.metadata, label);
  }
  p.result = action.Prepare(rec, store, id);
  return p;
}

// Applies the prepared read of one record, in list order. Returns what ends the job: a failed
// write, a failed read when the action has no per-record failures, or a cancellation.
class Applier {
 public:
  Applier(ParallelAction& action, Store& store, Reports& rep, JobProgress& progress)
      : label_(action.RecordFailureLabel()), store_(store), rep_(rep), progress_(progress),
        failures_(label_) {}

  const std::string& Label() const { return label_; }

  Error Apply(Prepared& p, int32_t id) {
    if (p.fileLike) ++files_;
    if (!p.result) {
      if (label_.empty() || progress_.Cancelled()) return p.result.err;
      failures_.Add(store_, id, p.path, p.result.err);
      progress_.AddItemsDone();
      return Error();
    }
    if (p.result.value) {
      if (Error e = p.result.value(store_, rep_)) return e;
    }
    if (p.marked) failures_.Clear(store_, id);
    progress_.AddItemsDone();
    return Error();
  }

  // The job's error once every record was applied: empty, or the count of records that could
  // not be read.
  Error Outcome() const { return failures_.Outcome(files_); }

 private:
  std::string label_;
  Store& store_;
  Reports& rep_;
  JobProgress& progress_;
  RecordFailures failures_;
  int64_t files_ = 0;
};

// Reads run ahead on worker threads; results are applied strictly in list order.
Error pipelined(ParallelAction& action, Store& store, const std::vector<int32_t>& ids,
                Reports& rep, unsigned workers, JobProgress& progress) {
  Applier applier(action, store, rep, progress);
  const bool perRecord = !applier.Label().empty();
  if (workers <= 1) {
    for (int32_t id : ids) {
      if (progress.Cancelled()) return CancelledError();
      Prepared p = prepare(action, store, id, applier.Label());
      if (Error e = applier.Apply(p, id)) return e;
    }
    return applier.Outcome();
  }

  struct Slot {
    bool done = false;
    Prepared prepared;
  };
  std::vector<Slot> slots(ids.size());
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<size_t> next{0};
  // No worker starts a record at or past this index: set after a failure that ends the job.
  std::atomic<size_t> limit{ids.size()};
  // The writer, once it has caught up with the workers, sleeps until a batch of records is
  // ready rather than being woken for each one: on a busy machine every wake-up takes a core
  // from a worker. Under mu: the slot it waits for (kNone: not waiting), whether it waits for a
  // batch, and how many slots are filled.
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t awaited = kNone;
  bool batch = false;
  size_t ready = 0;
  // True when the awaited slot is filled and either a batch has gathered or no record that a
  // worker has started is still being read (so nothing more comes soon).
  auto writerMayGo = [&] {
    if (awaited == kNone || !slots[awaited].done) return false;
    return !batch || ready >= awaited + kBatch || ready >= std::min(next.load(), limit.load());
  };

  auto work = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= limit.load()) return;
      Prepared p;
      // A cancelled slot ends the run like a failed one: the writer stops there.
      if (progress.Cancelled()) {
        p.result = CancelledError();
      } else {
        p = prepare(action, store, ids[i], applier.Label());
      }
      bool ends = !p.result && (!perRecord || progress.Cancelled());
      bool wake;
      {
        std::lock_guard lock(mu);
        slots[i].prepared = std::move(p);
        slots[i].done = true;
        ++ready;
        // Lowered under the lock: the writer's wait reads it.
        if (ends) {
          size_t cur = limit.load();
          while (i + 1 < cur && !limit.compare_exchange_weak(cur, i + 1)) {
          }
        }
        wake = ends || writerMayGo();
      }
      if (wake) cv.notify_all();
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
    Prepared p;
    {
      std::unique_lock lock(mu);
      if (!slots[i].done) {
        awaited = i;
        batch = true;
        // A batch is waited for only a short while, so that slow records (large files) are
        // still written and counted soon after they are read.
        if (!cv.wait_for(lock, kBatchWait, writerMayGo)) {
          batch = false;
          cv.wait(lock, [&] { return slots[i].done; });
        }
        awaited = kNone;
      }
      p = std::move(slots[i].prepared);
    }
    if ((err = applier.Apply(p, ids[i]))) {
      limit.store(0);
      break;
    }
  }
  for (auto& t : threads) t.join();
  return err ? err : applier.Outcome();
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
  unsigned workers = static_cast<unsigned>(std::min<size_t>({cores, ids.size(), 8}));
  if (parallel) return pipelined(*parallel, store, ids, rep, workers, progress);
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
  // Entries of one archive are read in the archive's order: one pass over it, not one each.
  ArchiveReadPlan plan(store, ids, ArchiveReadPlan::Kind::kAnyOrder);
  Reports rep;
  Error err = ActionIDs(action, store, ids, rep, progress);
  if (!rep.empty()) store.Increment(rep);
  return err;
}

}  // namespace sorrelby::jobs
