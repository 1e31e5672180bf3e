/*
 * Runs AddDuplicatePaths over a small input tree with a hand-made report, checking which paths
 * each group lists and how many it only counts. The report is filled by hand because its counts,
 * not the walk, decide the remainder.
 */
#include "reports/duplicate_paths.h"

#include <gtest/gtest.h>

#include "testing/store_records.h"

namespace sorrelby {
namespace {

using testsupport::dir;
using testsupport::rec;

// Each hash sits inside a "checksum" node, as a child, so the groups fill only if the search goes
// below the top level.
Record hashed(const std::string& name, const std::vector<std::string>& hashes) {
  Record r = rec(name);
  const std::string ns(SorrelbyNamespace);
  for (const std::string& h : hashes)
    r.metadata.push_back(Meta(ns, "checksum", "", {Meta(ns, "algorithm", "X"), Meta(ns, "hash", h)}));
  return r;
}

std::vector<std::string> pathsOf(const v1::PreparedFeatureCountResponse::Feature& f) {
  return {f.paths().begin(), f.paths().end()};
}

TEST(DuplicatePaths, EachGroupListsItsFirstPathsAndCountsTheRest) {
  MemStore s;
  const int32_t d = s.PutChild(-1, dir("d"), v1::GRAPH_TYPE_INPUT);
  s.PutChild(d, hashed("a1", {"aa"}), v1::GRAPH_TYPE_INPUT);
  s.PutChild(d, hashed("a2", {"aa", "bb"}), v1::GRAPH_TYPE_INPUT);  // two algorithms: two groups
  s.PutChild(d, hashed("a3", {"aa"}), v1::GRAPH_TYPE_INPUT);
  s.PutChild(d, hashed("b1", {"bb"}), v1::GRAPH_TYPE_INPUT);
  // No group of the report has this checksum, so the file must be listed nowhere.
  s.PutChild(d, hashed("c1", {"cc"}), v1::GRAPH_TYPE_INPUT);
  v1::PreparedFeatureCountResponse report;
  auto add = [&](const char* value, int count) {
    auto* f = report.add_features();
    f->set_value(value);
    f->set_count(count);
  };
  add("aa", 3);
  add("bb", 2);

  v1::PreparedFeatureCountResponse none = report;
  AddDuplicatePaths(s, 0, none);
  EXPECT_EQ(none.DebugString(), report.DebugString());  // not asked: the reply as before

  AddDuplicatePaths(s, 2, report);
  EXPECT_EQ(pathsOf(report.features(0)), (std::vector<std::string>{"/data/a1", "/data/a2"}));
  // The group counts 3 and lists 2, which leaves 1; "bb" counts 2, lists both and leaves 0.
  EXPECT_EQ(report.features(0).more_paths(), 1);
  EXPECT_EQ(pathsOf(report.features(1)), (std::vector<std::string>{"/data/a2", "/data/b1"}));
  EXPECT_EQ(report.features(1).more_paths(), 0);
}

}  // namespace
}  // namespace sorrelby
