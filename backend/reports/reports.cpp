/*
 * Raises counts in nested maps, creating entries on the way, and drops a value once its count is
 * used up.
 */
#include "reports/reports.h"

namespace sorrelby {

void Reports::Inc(const std::string& report, const std::string& value, int32_t n) {
  data_[report][value] += n;
}

void Reports::Dec(const std::string& report, const std::string& value, int32_t n) {
  auto it = data_.find(report);
  if (it == data_.end()) return;
  auto v = it->second.find(value);
  if (v != it->second.end() && n < v->second) {
    v->second -= n;
  } else if (v != it->second.end()) {
    // The report stays, even with no values left.
    it->second.erase(v);
  }
}

}  // namespace sorrelby
