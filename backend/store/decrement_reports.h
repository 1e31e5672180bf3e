#pragma once
// What removed records take off the prepared reports.
#include <cstdint>

#include "reports/reports.h"
#include "store/store.h"

namespace sorrelby {

// Adds to `delta` everything record `id` contributes to the reports (RecordContributions), so
// that the caller can take the sum off with Store::Decrement.
void DecrementReports(Store& store, int32_t id, Reports& delta);

}  // namespace sorrelby
