#pragma once
// Counts made on demand by walking: records matching a scope, and the values of one field.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/record.h"
#include "proto/record_kinds.h"
#include "reports/reports.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

class ReportTally;

using FeatureCounts = std::map<std::string, int32_t>;

// A visitor adding 1 to `counter` per visited record that matches the query and, when kinds
// are given, is of one of them. The query is compiled once, here.
WalkFunc CountRecords(std::string_view query, const std::vector<RecordType>& kinds,
                      int32_t& counter);
// A visitor adding 1 per value that `path` finds in each visited record's metadata.
WalkFunc CountFeatures(const v1::FieldPath& path, FeatureCounts& counts);

// Adds to `delta` what the record contributes to the prepared reports (FILE, ARCHIVE,
// ARCHIVE_FILE and ARCHIVE_ARCHIVE records only): its size bucket, extension, modification
// month, first checksum and identifications. Used to take removed records off again.
void RecordContributions(const Record& rec, Reports& delta);
// The same for many records at once (ReportTally::MoveInto hands them over).
void RecordContributions(const Record& rec, ReportTally& tally);

// The counted values as a reply: the empty value joins "empty", which comes last; the others
// by count, highest first (equal counts by value).
v1::CountFeaturesResponse FeatureCountResponse(FeatureCounts counts);

}  // namespace sorrelby
