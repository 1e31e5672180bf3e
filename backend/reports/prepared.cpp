/*
 * Turns raw counters into what the analysis page shows. One table ties report types to counter
 * names and fixes the display order; the list of available reports and the lookup of a single
 * report both go through it, with duplicates handled apart because only values counted more than
 * once matter there. A single report is copied out of the counters, filtered if need be, ordered
 * by a rule chosen from its type, and then written to the response.
 */
#include "reports/prepared.h"

#include <algorithm>

#include "common/log.h"
#include "reports/readable_size.h"
#include "reports/size_bucket.h"

namespace sorrelby {

namespace {

struct Named {
  v1::ReportType type;
  const char* name;
};

// Display order of the available list; duplicates are decided separately.
constexpr Named kAvailableOrder[] = {
    {v1::REPORT_TYPE_SIZES, "sizes"},
    {v1::REPORT_TYPE_MODIFIED, "modtime"},
    {v1::REPORT_TYPE_EXTENSIONS, "extension"},
    {v1::REPORT_TYPE_FILE_FORMAT, "id"},
    {v1::REPORT_TYPE_MIME_TYPE, "mime"},
    {v1::REPORT_TYPE_FORMAT_CLASS, "class"},
    {v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION, "multiple"},
    {v1::REPORT_TYPE_VIRUS_SCAN, "virus"},
};

// Adds up copies, not distinct values: counts of 3, 1 and 2 give 5, as the single one is skipped.
int64_t duplicateCount(const Reports& rep) {
  auto it = rep.data().find("duplicates");
  if (it == rep.data().end()) return 0;
  int64_t n = 0;
  for (const auto& [value, count] : it->second) {
    if (count > 1) n += count;
  }
  return n;
}

}  // namespace

std::string ReportName(v1::ReportType t) {
  // Duplicates are absent from the table, so they are named before the search.
  if (t == v1::REPORT_TYPE_DUPLICATES) return "duplicates";
  for (const auto& n : kAvailableOrder) {
    if (n.type == t) return n.name;
  }
  return {};
}

v1::PreparedFeatureAvailableResponse FeaturesAvailable(const Reports& rep, const Metrics& in,
                                                       const Metrics& out) {
  v1::PreparedFeatureAvailableResponse resp;
  for (const auto& n : kAvailableOrder) {
    if (rep.data().count(n.name) != 0) resp.add_report(n.type);
  }
  int64_t dups = duplicateCount(rep);
  if (dups > 0) resp.add_report(v1::REPORT_TYPE_DUPLICATES);
  // Totals alone make no digest: without a listed report the response stays empty even when files
  // were walked.
  if (resp.report_size() == 0) return resp;

  std::string digest;
  if (in.fileCount > 0) {
    digest += Sprintf("%d files in the input pane, %d folders, with a total size of %s.",
                      in.fileCount, in.folderCount, ReadableSize(in.volume).c_str());
  }
  if (out.fileCount > 0) {
    if (!digest.empty()) digest += "\n";
    digest += Sprintf("%d files in the output pane, %d folders, with a total size of %s.",
                      out.fileCount, out.folderCount, ReadableSize(out.volume).c_str());
  }
  if (dups > 0) digest += Sprintf("\nThere are %lld duplicates.", static_cast<long long>(dups));
  resp.set_digest(std::move(digest));
  return resp;
}

std::vector<std::pair<std::string, int32_t>> OrderedFeatures(Reports::Values values,
                                                             FeatureOrder order) {
  // The count is saved before the erase invalidates the iterator; += then adds to an "empty" entry
  // that may already exist, so 7 and 1 become 8.
  if (auto e = values.find(""); e != values.end()) {
    int32_t n = e->second;
    values.erase(e);
    values["empty"] += n;
  }
  std::vector<std::pair<std::string, int32_t>> out(values.begin(), values.end());
  switch (order) {
    case FeatureOrder::ByText:
      break;  // the map's order is byte order
    case FeatureOrder::BySizeBucket:
      // The sort is stable, so values sharing the last rank stay in byte order.
      std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // Values that are no bucket label go last.
        auto rank = [](const std::string& v) {
          int i = SizeBucketIndex(std::string_view(v));
          return i < 0 ? kSizeBucketCount : i;
        };
        return rank(a.first) < rank(b.first);
      });
      break;
    case FeatureOrder::ByCount:
      std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        bool ae = a.first == "empty", be = b.first == "empty";
        // When just one side is "empty", the other goes first whatever the counts.
        if (ae != be) return be;
        return a.second > b.second;
      });
      break;
  }
  return out;
}

std::optional<v1::PreparedFeatureCountResponse> Report(const Reports& rep, v1::ReportType t) {
  std::string name = ReportName(t);
  if (name.empty()) return std::nullopt;
  auto it = rep.data().find(name);
  if (it == rep.data().end()) return std::nullopt;

  // A copy, since ordering merges and erases entries while the counters passed in must stay as
  // they are.
  Reports::Values values;
  if (t == v1::REPORT_TYPE_DUPLICATES) {
    for (const auto& [value, count] : it->second) {
      if (count > 1) values.emplace(value, count);
    }
  } else {
    values = it->second;
  }
  FeatureOrder order = t == v1::REPORT_TYPE_SIZES      ? FeatureOrder::BySizeBucket
                       : t == v1::REPORT_TYPE_MODIFIED ? FeatureOrder::ByText
                                                       : FeatureOrder::ByCount;
  v1::PreparedFeatureCountResponse resp;
  for (const auto& [value, count] : OrderedFeatures(std::move(values), order)) {
    auto* f = resp.add_features();
    f->set_value(value);
    f->set_count(count);
  }
  return resp;
}

}  // namespace sorrelby
