#include "reports/report_tally.h"

#include <algorithm>

namespace sorrelby {

void ReportTally::Inc(const std::string& report, const std::string& value, int32_t n) {
  for (auto& [name, values] : reports_) {
    if (name == report) {
      values[value] += n;
      return;
    }
  }
  reports_.emplace_back(report, std::unordered_map<std::string, int32_t>{}).second[value] += n;
}

void ReportTally::MoveInto(Reports& into) {
  std::vector<std::pair<std::string, int32_t>> sorted;
  for (auto& [name, values] : reports_) {
    sorted.clear();
    sorted.reserve(values.size());
    while (!values.empty()) {
      auto node = values.extract(values.begin());
      sorted.emplace_back(std::move(node.key()), node.mapped());
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Reports::Values& dst = into.data()[name];
    // Into an empty map every value goes at the end; otherwise each finds its place.
    const bool fresh = dst.empty();
    for (auto& [value, n] : sorted) {
      auto at = fresh ? dst.end() : dst.lower_bound(value);
      if (at != dst.end() && at->first == value) {
        at->second += n;
      } else {
        dst.emplace_hint(at, std::move(value), n);
      }
    }
  }
  reports_.clear();
}

}  // namespace sorrelby
