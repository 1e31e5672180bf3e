#pragma once
// One per-record step of a job (checksums, identifiers, format identification). One object
// per job run; it is never shared between jobs.
#include <cstdint>
#include <functional>
#include <string>

#include "common/error.h"
#include "metadata/meta.h"
#include "metadata/record.h"
#include "reports/reports.h"
#include "store/store.h"

namespace sorrelby::jobs {

class Action {
 public:
  virtual ~Action() = default;
  // Applies the step to one record: reads its contents if needed, appends metadata to it
  // and adds the record's contributions to the job's report delta.
  virtual Error Do(const Record& rec, Store& store, int32_t id, Reports& rep) = 0;
  // The shape of what Do writes, with empty values; added once to the schema record.
  virtual Meta Schema() = 0;
};

// What a prepared step still has to write; empty when there is nothing to write.
using PendingWrite = std::function<Error(Store& store, Reports& rep)>;

// A step whose costly part only reads (hashing a file). ActionIDs runs Prepare for the next
// records on worker threads while it writes the results of earlier ones in list order.
// Prepare must be thread-safe and must not change the store.
class ParallelAction : public Action {
 public:
  virtual Result<PendingWrite> Prepare(const Record& rec, Store& store, int32_t id) = 0;
  // Empty (the default): an error from Prepare ends the job. Otherwise Prepare only fails
  // when it cannot read that one record, and the job marks the record under this label
  // ("SHA256"), goes on with the others and ends failed with a count (record_failures.h).
  virtual std::string RecordFailureLabel() const { return {}; }

  Error Do(const Record& rec, Store& store, int32_t id, Reports& rep) override {
    Result<PendingWrite> r = Prepare(rec, store, id);
    if (!r) return r.err;
    return r.value ? r.value(store, rep) : Error();
  }
};

}  // namespace sorrelby::jobs
