#pragma once
// The prepared reports: which ones the collection has, the digest text of the analysis page,
// and one report's features in its display order. Pure functions over a Reports value; the
// store holds its report lock around them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reports/metrics.h"
#include "reports/reports.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

// The counter name behind a report type ("sizes", "extension", "modtime", "duplicates", "id",
// "mime", "class", "multiple"); empty for any other type.
std::string ReportName(v1::ReportType t);

// The reports that have counts, in display order, and the digest of both graphs' totals.
v1::PreparedFeatureAvailableResponse FeaturesAvailable(const Reports& rep, const Metrics& in,
                                                       const Metrics& out);

// One report's features; nothing for a type without a report or a report never counted.
std::optional<v1::PreparedFeatureCountResponse> Report(const Reports& rep, v1::ReportType t);

// How features are ordered: sizes by bucket, months by text, the rest by count.
enum class FeatureOrder { BySizeBucket, ByText, ByCount };
// The empty value is merged into "empty"; ByCount puts "empty" last and orders the others by
// count, highest first, equal counts by value.
std::vector<std::pair<std::string, int32_t>> OrderedFeatures(Reports::Values values,
                                                             FeatureOrder order);

}  // namespace sorrelby
