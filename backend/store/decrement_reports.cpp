/*
 * Fetches a record by id and adds its contributions to the caller's sum.
 */
#include "store/decrement_reports.h"

#include "reports/counts.h"

namespace sorrelby {

void DecrementReports(Store& store, int32_t id, Reports& delta) {
  RecordContributions(store.Get(id), delta);
}

}  // namespace sorrelby
