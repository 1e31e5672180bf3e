// The Analysis page for a workspace of a million records, headless: the server prepares the
// reports, so the client gets their answers (as a million-record workspace gives them) and
// must show every chart and value list within a second of the page being chosen. Measured
// from showing the page with its answers in the cells to every block drawn; then once more for
// a refetch whose answers changed in place.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>

#include "analysis/analysis_item.h"
#include "analysis/analysis_page.h"
#include "analysis/feature_cells.h"
#include "analysis/feature_list.h"
#include "charts/report_chart.h"
#include "home/pane_selection.h"
#include "service/revisions.h"
#include "workspace/provider/tree_cells.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

constexpr int kRecords = 1000000;

// `values` values whose counts fall off and add up to about `total`.
analysis::Features spread(const std::string& prefix, int values, int total, int shift) {
  analysis::Features f;
  double weights = 0;
  for (int i = 0; i < values; ++i) weights += 1.0 / (i + 1);
  for (int i = 0; i < values; ++i) {
    auto* feature = f.add_features();
    feature->set_value(prefix + std::to_string(i));
    feature->set_count(std::max(1, int(total / weights / (i + 1)) + shift));
  }
  return f;
}

struct Answers {
  pb::PreparedFeatureAvailableResponse available;
  std::map<pb::ReportType, analysis::Features> counts;
};

Answers answers(int shift) {
  Answers a;
  a.available.set_digest("1000000 files in the input pane, 20000 folders, with a total size of 2.1 TB.\n"
                         "There are 100000 duplicates.");
  const char* buckets[] = {"0", "<1KB", "<100KB", "<1MB", "<10MB", "<100MB", "<1GB", ">1GB"};
  analysis::Features sizes;
  for (int i = 0; i < 8; ++i) {
    auto* f = sizes.add_features();
    f->set_value(buckets[i]);
    f->set_count(kRecords / 8 + shift);
  }
  analysis::Features months;
  for (int m = 0; m < 360; ++m) {
    auto* f = months.add_features();
    char text[8];
    std::snprintf(text, sizeof text, "%04d-%02d", 1995 + m / 12, m % 12 + 1);
    f->set_value(text);
    f->set_count(kRecords / 360 + m + shift);
  }
  // 50,000 checksums each shared by two files.
  analysis::Features duplicates;
  for (int i = 0; i < 50000; ++i) {
    auto* f = duplicates.add_features();
    char hash[65];
    std::snprintf(hash, sizeof hash, "%064x", i * 2654435761u);
    f->set_value(hash);
    f->set_count(2);
  }
  a.counts = {{pb::REPORT_TYPE_SIZES, sizes},
              {pb::REPORT_TYPE_MODIFIED, months},
              {pb::REPORT_TYPE_EXTENSIONS, spread("ext", 3000, kRecords, shift)},
              {pb::REPORT_TYPE_FILE_FORMAT, spread("fmt/", 1200, kRecords, shift)},
              {pb::REPORT_TYPE_MIME_TYPE, spread("application/x-", 400, kRecords, shift)},
              {pb::REPORT_TYPE_FORMAT_CLASS, spread("class ", 25, kRecords, shift)},
              {pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION, spread("fmt/1+fmt/", 200, 20000, shift)},
              {pb::REPORT_TYPE_DUPLICATES, duplicates}};
  for (auto r : {pb::REPORT_TYPE_SIZES, pb::REPORT_TYPE_MODIFIED, pb::REPORT_TYPE_EXTENSIONS,
                 pb::REPORT_TYPE_FILE_FORMAT, pb::REPORT_TYPE_MIME_TYPE, pb::REPORT_TYPE_FORMAT_CLASS,
                 pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION, pb::REPORT_TYPE_DUPLICATES})
    a.available.add_report(r);
  return a;
}

void fill(analysis::FeatureCells& cells, const Answers& a) {
  cells.featuresAvailableProvider()->setData(a.available);
  for (const auto& [type, f] : a.counts) cells.featuresProvider(type)->setData(f);
}

bool allShown(analysis::AnalysisPage& page, int blocks) {
  if (page.items().size() != blocks) return false;
  for (analysis::AnalysisItem* item : page.items())
    if (item->chart()->isLoading() || item->list()->isLoading()) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  service::Revisions revisions;
  analysis::FeatureCells cells(nullptr, revisions);
  workspace::TreeQueries queries;
  home::PaneSelection panes;
  const Answers first = answers(0);
  const Answers second = answers(1);

  analysis::AnalysisPage page(analysis::AnalysisPageDeps{cells, queries, &panes, {}});
  page.resize(1280, 800);
  fill(cells, first);
  QElapsedTimer timer;
  timer.start();
  page.show();
  while (!allShown(page, 8)) QCoreApplication::processEvents();
  // Draw every block as the screen would (the scroll area shows a part; grab draws all).
  for (analysis::AnalysisItem* item : page.items()) (void)item->grab();
  const double shown = timer.nsecsElapsed() / 1e6;

  timer.restart();
  fill(cells, second);
  QCoreApplication::processEvents();
  for (analysis::AnalysisItem* item : page.items()) (void)item->grab();
  const double refetch = timer.nsecsElapsed() / 1e6;

  std::printf("analysis page, %d records, 8 reports (50,000 duplicate checksums, 3,000 extensions)\n", kRecords);
  std::printf("target: all charts shown < 1000 ms\n");
  std::printf("all charts and lists shown %8.1f ms\n", shown);
  std::printf("refetched answers redrawn  %8.1f ms\n", refetch);
  return shown < 1000 ? 0 : 1;
}
