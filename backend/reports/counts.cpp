/*
 * Turns records into counts, either through visitors handed to a store walk or by working out what
 * one record adds to the prepared reports. The visitors compile their query or path once and then
 * add to a counter or map owned by the caller. The report part is one template for both sinks, so
 * a single record and a bulk tally are counted by the same rules.
 */
#include "reports/counts.h"

#include <memory>

#include "metadata/field_path.h"
#include "metadata/fileinfo.h"
#include "reports/prepared.h"
#include "reports/report_tally.h"
#include "reports/query.h"
#include "reports/size_bucket.h"

namespace sorrelby {

WalkFunc CountRecords(std::string_view query, const std::vector<RecordType>& kinds,
                      int32_t& counter) {
  QueryFunc pred = JointQuery(ParseQuery(query),
                              kinds.empty() ? QueryFunc(trueQuery) : RecordTypQuery(kinds));
  // The counter is held by reference and must outlive the visitor.
  return [pred = std::move(pred), &counter](const Record& rec, int32_t, int) -> Error {
    if (pred(&rec)) ++counter;
    return {};
  };
}

WalkFunc CountFeatures(const v1::FieldPath& path, FeatureCounts& counts) {
  // Copies of the visitor share this one compiled matcher.
  auto matcher = std::make_shared<const PathMatcher>(CompilePath(path));
  return [matcher, &counts](const Record& rec, int32_t, int) -> Error {
    for (const Meta* m : GetFields(rec.metadata, *matcher)) {
      // A node without a value counts under the empty string, which the reply shows as "empty".
      ++counts[m->hasField ? m->value : std::string()];
    }
    return {};
  };
}

namespace {

// `Sink`: Reports or ReportTally.
template <class Sink>
void contributions(const Record& rec, Sink& delta) {
  switch (rec.typ) {
    case v1::RECORD_TYPE_FILE:
    case v1::RECORD_TYPE_ARCHIVE:
    case v1::RECORD_TYPE_ARCHIVE_FILE:
    case v1::RECORD_TYPE_ARCHIVE_ARCHIVE:
      break;
    default:
      return;
  }
  // The names are interned before compiling so that matchers made once stay valid for nodes
  // created later.
  struct Matchers {
    EntryMatcher modified, hash, ident, id, mime, cls, virus;
    Matchers() {
      // Each name compiled below has to be in this list too.
      for (const char* t : {"sorrelby", "FileModifiedTime", "hash", "siegfried", "identification",
                            "id", "mime", "class", "virus_outcome"}) {
        Intern(t);
      }
      modified = CompileEntry(SorrelbyNamespace, "FileModifiedTime");
      hash = CompileEntry(SorrelbyNamespace, "hash");
      ident = CompileEntry("siegfried", "identification");
      id = CompileEntry("", "id");
      mime = CompileEntry("", "mime");
      cls = CompileEntry("", "class");
      virus = CompileEntry(SorrelbyNamespace, "virus_outcome");
    }
  };
  // Built on the first call and kept; the language makes this initialisation thread-safe.
  static const Matchers m;
  const EntryMatcher &modified = m.modified, &hash = m.hash, &ident = m.ident, &id = m.id,
                     &mime = m.mime, &cls = m.cls;

  delta.Inc("sizes", SizeBucket(rec.size));
  std::string_view ext = Extension(rec.path);
  delta.Inc("extension", ext.empty() ? std::string("empty") : std::string(ext));
  if (auto found = findMetas(rec.metadata, modified); !found.empty()) {
    // A time from which no month can be read adds nothing.
    if (auto ym = Rfc3339YearMonth(found.front()->value)) delta.Inc("modtime", *ym);
  }
  // Only the first hash counts, so a file with several checksums adds to one group here.
  if (auto found = findMetas(rec.metadata, hash); !found.empty() && !found.front()->value.empty()) {
    delta.Inc("duplicates", found.front()->value);
  }
  // A missing child gives the empty string, which is still counted, so each identification adds
  // one to "id", "mime" and "class".
  auto first = [](const Meta& node, const EntryMatcher& e) {
    auto found = findMetas(node.children, e);
    return found.empty() ? std::string() : found.front()->value;
  };
  std::string multiple;
  auto idents = findMetas(rec.metadata, ident);
  for (const Meta* node : idents) {
    std::string idv = first(*node, id);
    delta.Inc("id", idv);
    delta.Inc("mime", first(*node, mime));
    delta.Inc("class", first(*node, cls));
    if (node != idents.front()) multiple += "+";
    multiple += idv;
  }
  // Identifications fmt/18 and fmt/95 add one under "fmt/18+fmt/95", besides one each under "id".
  // The key follows metadata order, so the reverse order is another key.
  if (idents.size() >= 2) delta.Inc("multiple", multiple);
  if (auto found = findMetas(rec.metadata, m.virus); !found.empty()) {
    delta.Inc("virus", found.front()->value);
  }
}

}  // namespace

void RecordContributions(const Record& rec, Reports& delta) { contributions(rec, delta); }
void RecordContributions(const Record& rec, ReportTally& tally) { contributions(rec, tally); }

v1::CountFeaturesResponse FeatureCountResponse(FeatureCounts counts) {
  v1::CountFeaturesResponse out;
  for (const auto& [value, count] : OrderedFeatures(std::move(counts), FeatureOrder::ByCount)) {
    auto* f = out.add_features();
    f->set_value(value);
    f->set_count(count);
  }
  return out;
}

}  // namespace sorrelby
