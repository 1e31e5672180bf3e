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
  // Sorted by the first eight bytes first, kept beside each value: comparing those needs no
  // visit to the value's own bytes (a million checksums are a million scattered blocks).
  struct Entry {
    uint64_t prefix;
    std::string* value;
    int32_t n;
  };
  std::vector<std::string> values;
  std::vector<Entry> order;
  for (auto& [name, counted] : reports_) {
    values.clear();
    order.clear();
    values.reserve(counted.size());
    order.reserve(counted.size());
    while (!counted.empty()) {
      auto node = counted.extract(counted.begin());
      values.push_back(std::move(node.key()));
      order.push_back({0, nullptr, node.mapped()});
    }
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string& v = values[i];
      uint64_t p = 0;
      for (size_t k = 0; k < 8; ++k) {
        p = (p << 8) | (k < v.size() ? static_cast<uint8_t>(v[k]) : 0);
      }
      order[i].prefix = p;
      order[i].value = &values[i];
    }
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return *a.value < *b.value;
    });
    Reports::Values& dst = into.data()[name];
    // Into an empty map every value goes at the end; otherwise each finds its place.
    const bool fresh = dst.empty();
    for (Entry& e : order) {
      auto at = fresh ? dst.end() : dst.lower_bound(*e.value);
      if (at != dst.end() && at->first == *e.value) {
        at->second += e.n;
      } else {
        dst.emplace_hint(at, std::move(*e.value), e.n);
      }
    }
  }
  reports_.clear();
}

}  // namespace sorrelby
