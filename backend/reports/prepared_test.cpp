// The prepared reports: available list, digest, orderings, readable sizes, and what records
// contribute.
#include "reports/prepared.h"

#include <gtest/gtest.h>

#include "reports/counts.h"
#include "reports/readable_size.h"
#include "reports/report_tally.h"

namespace sorrelby {
namespace {

using Features = std::vector<std::pair<std::string, int32_t>>;

// Flattens a response to pairs, so that a whole report, order included, is compared in one
// expectation.
Features features(const v1::PreparedFeatureCountResponse& r) {
  Features out;
  for (const auto& f : r.features()) out.emplace_back(f.value(), f.count());
  return out;
}

// Rounding goes to two digits and does not move a value on to the next unit: 999 becomes 1000 B
// and 999999 becomes 1000 kB. From 9950 on the decimal disappears, as 9.95 rounds to 10.
TEST(ReadableSize, DecimalUnitsTwoSignificantDigits) {
  struct Case {
    int64_t size;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {7, "7 B"},           {10, "10 B"},        {123, "120 B"},
      {999, "1000 B"},     {1234, "1.2 kB"},     {1250, "1.3 kB"},    {9949, "9.9 kB"},
      {9950, "10 kB"},     {82000, "82 kB"},     {999999, "1000 kB"}, {1500000000, "1.5 GB"},
      {int64_t{9223372036854775807}, "9.2 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableSize(c.size), c.text) << c.size;
}

// The input totals are not zero, yet the digest stays empty because no counter exists.
TEST(FeaturesAvailable, NothingCountedGivesNoReportsAndNoDigest) {
  Reports rep;
  Metrics in{3, 1, 100};
  auto r = FeaturesAvailable(rep, in, {});
  EXPECT_EQ(r.report_size(), 0);
  EXPECT_EQ(r.digest(), "");
}

// The counters are filled in another order than the expected one, so the list shows that the order
// comes from the table and not from insertion. Under duplicates, "abc" brings 2 and the single
// "def" nothing, which makes the 2 in the last sentence.
TEST(FeaturesAvailable, ListsReportsInOrderWithDigest) {
  Reports rep;
  rep.Inc("extension", "txt");
  rep.Inc("sizes", "<1KB");
  rep.Inc("multiple", "fmt/1+fmt/2");
  rep.Inc("modtime", "2024-03");
  rep.Inc("duplicates", "abc", 2);
  rep.Inc("duplicates", "def");
  rep.Inc("virus", "clean");
  auto r = FeaturesAvailable(rep, Metrics{2, 1, 1234}, Metrics{1, 0, 82000});
  std::vector<int> got(r.report().begin(), r.report().end());
  EXPECT_EQ(got, (std::vector<int>{v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED,
                                   v1::REPORT_TYPE_EXTENSIONS,
                                   v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION,
                                   v1::REPORT_TYPE_VIRUS_SCAN, v1::REPORT_TYPE_DUPLICATES}));
  EXPECT_EQ(r.digest(),
            "2 files in the input pane, 1 folders, with a total size of 1.2 kB.\n"
            "1 files in the output pane, 0 folders, with a total size of 82 kB.\n"
            "There are 2 duplicates.");
}

TEST(FeaturesAvailable, OutputSentenceAloneHasNoLeadingBreak) {
  Reports rep;
  rep.Inc("sizes", "0");
  auto r = FeaturesAvailable(rep, {}, Metrics{1, 2, 7});
  EXPECT_EQ(r.digest(), "1 files in the output pane, 2 folders, with a total size of 7 B.");
  rep.Inc("duplicates", "x");  // a single copy is no duplicate
  // Only sizes is listed, although the duplicates counter now exists with one value in it.
  EXPECT_EQ(FeaturesAvailable(rep, {}, {}).report_size(), 1);
}

TEST(Report, Orderings) {
  Reports rep;
  for (auto [v, n] : Features{{">1GB", 9}, {"0", 1}, {"<1MB", 2}, {"<1KB", 3}}) rep.Inc("sizes", v, n);
  for (auto [v, n] : Features{{"2024-11", 1}, {"2023-02", 5}, {"2024-03", 2}}) rep.Inc("modtime", v, n);
  for (auto [v, n] : Features{{"", 7}, {"empty", 1}, {"pdf", 3}, {"txt", 5}}) rep.Inc("extension", v, n);
  for (auto [v, n] : Features{{"a", 1}, {"b", 3}}) rep.Inc("duplicates", v, n);

  EXPECT_EQ(features(*Report(rep, v1::REPORT_TYPE_SIZES)),
            (Features{{"0", 1}, {"<1KB", 3}, {"<1MB", 2}, {">1GB", 9}}));
  // Months written as year and month sort by date when sorted as text, whatever their counts.
  EXPECT_EQ(features(*Report(rep, v1::REPORT_TYPE_MODIFIED)),
            (Features{{"2023-02", 5}, {"2024-03", 2}, {"2024-11", 1}}));
  // The 7 of the empty value and the 1 of "empty" merge into 8, which is the highest count and
  // still goes last.
  EXPECT_EQ(features(*Report(rep, v1::REPORT_TYPE_EXTENSIONS)),
            (Features{{"txt", 5}, {"pdf", 3}, {"empty", 8}}));
  // "a" has a single copy and is left out.
  EXPECT_EQ(features(*Report(rep, v1::REPORT_TYPE_DUPLICATES)), (Features{{"b", 3}}));
  // Reports are read, never changed: the empty value is still there.
  EXPECT_EQ(rep.data().at("extension").count(""), 1u);
}

// Covers the ways to get nothing: a type whose counter was never touched, a type with no counter
// name, and a number outside the known types.
TEST(Report, MissingReportsGiveNothing) {
  Reports rep;
  rep.Inc("sizes", "0");
  EXPECT_FALSE(Report(rep, v1::REPORT_TYPE_MIME_TYPE));
  EXPECT_FALSE(Report(rep, v1::REPORT_TYPE_UNSPECIFIED));
  EXPECT_FALSE(Report(rep, static_cast<v1::ReportType>(42)));
  // Taking back the only count removes the value but not its counter, hence a report that is
  // present without features.
  rep.Dec("sizes", "0");
  ASSERT_TRUE(Report(rep, v1::REPORT_TYPE_SIZES));  // a report stays once counted
  EXPECT_EQ(Report(rep, v1::REPORT_TYPE_SIZES)->features_size(), 0);
}

Record fileRecord(v1::RecordType t, std::string path, int64_t size, Forest md = {}) {
  Record r;
  r.typ = t;
  r.path = std::move(path);
  r.size = size;
  r.metadata = std::move(md);
  return r;
}

// One record that touches nine counters. Its size of 2048 falls in the <100KB bucket, only the
// first of the two hashes is counted, and the two format ids are counted one by one and also
// joined into a single value under "multiple".
TEST(RecordContributions, CountsEveryFeatureOfAFile) {
  Meta ident1("siegfried", "identification", "",
              {Meta("siegfried", "id", "fmt/43"), Meta("siegfried", "mime", "image/jpeg"),
               Meta("siegfried", "class", "Image (Raster)")});
  // This identification has no mime and no class. Both are then counted under the empty value, so
  // each identification still adds one count to either report.
  Meta ident2("siegfried", "identification", "", {Meta("siegfried", "id", "fmt/44")});
  Record r = fileRecord(v1::RECORD_TYPE_ARCHIVE_FILE, "/x/archive.tar.gz", 2048,
                        {Meta("sorrelby", "FileModifiedTime", "2021-07-04T10:00:00-05:00"),
                         Meta("checksums", "group", "",
                              {Meta("sorrelby", "hash", "aa"), Meta("sorrelby", "hash", "bb")}),
                         ident1, ident2,
                         Meta("sorrelby", "virus_scan", "",
                              {Meta("sorrelby", "virus_outcome", "infected")})});
  Reports d;
  RecordContributions(r, d);
  std::map<std::string, Reports::Values> want = {
      {"sizes", {{"<100KB", 1}}},
      {"extension", {{"gz", 1}}},
      {"modtime", {{"2021-07", 1}}},
      {"duplicates", {{"aa", 1}}},
      {"id", {{"fmt/43", 1}, {"fmt/44", 1}}},
      {"mime", {{"image/jpeg", 1}, {"", 1}}},
      {"class", {{"Image (Raster)", 1}, {"", 1}}},
      {"multiple", {{"fmt/43+fmt/44", 1}}},
      {"virus", {{"infected", 1}}},
  };
  EXPECT_EQ(d.data(), want);
}

TEST(RecordContributions, OnlyConcreteAndArchiveFilesContribute) {
  for (auto t : {v1::RECORD_TYPE_VIRTUAL_FILE, v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_ROOT,
                 v1::RECORD_TYPE_VIRTUAL_POINTER}) {
    // Fresh reports for each kind, so that a failure points at the kind that contributed.
    Reports d;
    RecordContributions(fileRecord(t, "a.txt", 1), d);
    EXPECT_TRUE(d.empty()) << t;
  }
  Reports d;
  // The dot belongs to the folder, so the file counts as "empty". The unreadable time adds no
  // modtime entry at all, and size 0 has a bucket label of its own.
  RecordContributions(fileRecord(v1::RECORD_TYPE_FILE, "dir.d/README", 0,
                                 {Meta("sorrelby", "FileModifiedTime", "not a time")}),
                      d);
  EXPECT_EQ(d.data(), (std::map<std::string, Reports::Values>{{"sizes", {{"0", 1}}},
                                                              {"extension", {{"empty", 1}}}}));
}

// A tally hands over the same counts as counting record by record, into empty reports and into
// reports that already hold some of the values.
TEST(RecordContributions, TallyCountsAsOneByOne) {
  std::vector<Record> recs;
  for (int i = 0; i < 40; ++i) {
    // Sizes in steps of 40000 spread over several buckets. Multiples of 7 share the hash "h0",
    // which makes six copies: records 0, 7 and 14 in the first half and 21, 28 and 35 in the
    // second, so their count has to be summed across both tallies.
    recs.push_back(fileRecord(
        v1::RECORD_TYPE_FILE, "d/f" + std::to_string(i) + (i % 3 ? ".txt" : ".pdf"), i * 40000,
        {Meta("sorrelby", "hash", "h" + std::to_string(i % 7 == 0 ? 0 : i)),
         Meta("siegfried", "identification", "", {Meta("siegfried", "id", i % 2 ? "fmt/1" : "fmt/2")})}));
  }
  Reports direct, tallied;
  for (const Record& r : recs) RecordContributions(r, direct);
  // With 40 records the first round takes 0 to 19 and the second 20 to 39.
  for (size_t half : {size_t{0}, recs.size() / 2}) {
    ReportTally t;
    for (size_t i = half; i < (half ? recs.size() : recs.size() / 2); ++i) {
      RecordContributions(recs[i], t);
    }
    t.MoveInto(tallied);
  }
  EXPECT_EQ(tallied.data(), direct.data());
}

// Feeds the same walk to four visitors at once, each with its own result variable, and checks that
// they do not disturb one another.
TEST(WalkCounts, MetricsRecordsAndFeatures) {
  std::vector<Record> recs = {
      fileRecord(v1::RECORD_TYPE_ROOT, "", 0),
      fileRecord(v1::RECORD_TYPE_DIRECTORY, "d", 4096),
      fileRecord(v1::RECORD_TYPE_FILE, "d/a.txt", 10, {Meta("dc", "title", "x")}),
      fileRecord(v1::RECORD_TYPE_VIRTUAL_FILE, "b.txt", 5,
                 {Meta("dc", "title", ""), Meta("dc", "title", "x")}),
      fileRecord(v1::RECORD_TYPE_ARCHIVE_DIRECTORY, "e", 0, {Meta("dc", "title", "y")}),
  };
  Metrics m;
  int32_t files = 0, all = 0;
  FeatureCounts counts;
  v1::FieldPath path;
  auto* e = path.add_entries();
  e->set_namespace_("dc");
  e->set_name("title");
  std::vector<WalkFunc> fns = {GetMetrics(m), CountRecords("Extension=txt", {}, files),
                               CountRecords("", {v1::RECORD_TYPE_DIRECTORY}, all),
                               CountFeatures(path, counts)};
  for (size_t i = 0; i < recs.size(); ++i) {
    // A visitor that succeeds returns an empty Error, which reads as false.
    for (auto& fn : fns) EXPECT_FALSE(fn(recs[i], static_cast<int32_t>(i), 0));
  }
  // The root counts as neither file nor folder. The folders are "d" and "e", and the volume is 10
  // + 5, with the 4096 of "d" left out.
  EXPECT_EQ(m.fileCount, 2);
  EXPECT_EQ(m.folderCount, 2);
  EXPECT_EQ(m.volume, 15);
  // The extension query finds d/a.txt and b.txt, while the count limited to directories finds "d"
  // but not the archive directory "e".
  EXPECT_EQ(files, 2);
  EXPECT_EQ(all, 1);
  auto resp = FeatureCountResponse(counts);
  Features got;
  for (const auto& f : resp.features()) got.emplace_back(f.value(), f.count());
  // "x" comes from d/a.txt and from the second title of b.txt, whose first title is empty and
  // counts too. The folder "e" adds "y", so features are not limited to files. "empty" ties with
  // "y" and still goes last.
  EXPECT_EQ(got, (Features{{"x", 2}, {"y", 1}, {"empty", 1}}));
}

}  // namespace
}  // namespace sorrelby
