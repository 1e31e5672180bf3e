// The Analysis page's pure parts (queries from ticks, capping, palette, list order) and the
// page itself over cells filled by hand: blocks, charts, ticks from chart clicks, and
// "Query selection" reaching the trees' queries and the pane selection.
#include <QtTest>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QtCharts>

#include "analysis/analysis_item.h"
#include "analysis/analysis_page.h"
#include "analysis/feature_data.h"
#include "analysis/feature_list.h"
#include "analysis/feature_query.h"
#include "charts/bar_chart.h"
#include "charts/line_chart.h"
#include "charts/pie_chart.h"
#include "charts/segmented_bar.h"
#include "report/html_report.h"

using namespace sorrelby;
using namespace sorrelby::analysis;
namespace pb = sorrelby::v1;

// Lets these types travel through the test tables, which store their cells as QVariant. The macro
// has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(pb::ReportType)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Makes n entries v0, v1 and so on, with counts rising by one: features(40) runs from v0 with 100
// to v39 with 139.
Features features(int n, int firstCount = 100) {
  Features f;
  for (int i = 0; i < n; ++i) {
    auto* feature = f.add_features();
    feature->set_value("v" + std::to_string(i));
    feature->set_count(firstCount + i);
  }
  return f;
}

// Keeps the rows in the order given, which the ordering tests depend on.
Features features(const QList<QPair<QString, int>>& rows) {
  Features f;
  for (const auto& [value, count] : rows) {
    auto* feature = f.add_features();
    feature->set_value(value.toStdString());
    feature->set_count(count);
  }
  return f;
}

}  // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row. The page tests fill the cells by hand and use no server.
class AnalysisTest : public QObject {
  Q_OBJECT
 private slots:
  void queryFromTicks_data() {
    QTest::addColumn<pb::ReportType>("type");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<std::optional<QString>>("query");
    // Needed beside the query column: an empty selection and a refused one both give no query, and
    // only the first is acceptable.
    QTest::addColumn<bool>("refused");
    using Q = std::optional<QString>;
    // No ticks is a valid request, the one that lifts the filter.
    QTest::newRow("nothing ticked") << pb::REPORT_TYPE_EXTENSIONS << QStringList{} << Q{} << false;
    // The ticks are not sorted: "pdf" was ticked first and stays in front of "docx".
    QTest::newRow("extensions in tick order")
        << pb::REPORT_TYPE_EXTENSIONS << QStringList{"pdf", "docx"} << Q{"Extension=pdf,docx"} << false;
    QTest::newRow("sizes") << pb::REPORT_TYPE_SIZES << QStringList{"<1MB", ">1GB"} << Q{"Sizes=<1MB,>1GB"} << false;
    QTest::newRow("months") << pb::REPORT_TYPE_MODIFIED << QStringList{"2024-03", "2024-04"}
                            << Q{"Modified=2024-03,2024-04"} << false;
    QTest::newRow("duplicates") << pb::REPORT_TYPE_DUPLICATES << QStringList{"9f86d081"} << Q{"Duplicates=9f86d081"}
                                << false;
    QTest::newRow("format") << pb::REPORT_TYPE_FILE_FORMAT << QStringList{"fmt/43", "x-fmt/111"}
                            << Q{"Format=fmt/43,x-fmt/111"} << false;
    QTest::newRow("mime empty") << pb::REPORT_TYPE_MIME_TYPE << QStringList{"empty"} << Q{"Mime=empty"} << false;
    QTest::newRow("class") << pb::REPORT_TYPE_FORMAT_CLASS << QStringList{"Image (Raster)"}
                           << Q{"Class=Image (Raster)"} << false;
    // Blanks are part of a value and travel unchanged.
    QTest::newRow("blanks kept") << pb::REPORT_TYPE_EXTENSIONS << QStringList{"a b", " c "}
                                 << Q{"Extension=a b, c "} << false;
    // The language would split these values and select other records: refused.
    QTest::newRow("comma in extension") << pb::REPORT_TYPE_EXTENSIONS << QStringList{"a,b"} << Q{} << true;
    // One bad value refuses the whole selection; a query for "pdf" alone would quietly leave out a
    // ticked value.
    QTest::newRow("comma among others") << pb::REPORT_TYPE_EXTENSIONS << QStringList{"pdf", "a,b"} << Q{} << true;
    QTest::newRow("comma in class") << pb::REPORT_TYPE_FORMAT_CLASS << QStringList{"Text, Word Processor"} << Q{}
                                    << true;
    // No term of the language stands for these.
    QTest::newRow("multiple identification") << pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION
                                             << QStringList{"fmt/1+fmt/2"} << Q{} << true;
    QTest::newRow("unknown report") << pb::ReportType(99) << QStringList{"x"} << Q{} << true;
  }
  void queryFromTicks() {
    QFETCH(pb::ReportType, type);
    QFETCH(QStringList, ticks);
    QFETCH(std::optional<QString>, query);
    QFETCH(bool, refused);
    const QueryBuild build = asQuery(type, ticks);
    // If a refusal came back as a plain empty query, the page would clear the filter instead of
    // reporting a problem.
    QCOMPARE(!build.ok(), refused);
    QCOMPARE(build.query, query);
  }

  void ticksKeepTheirOrderAndUntickingRemovesOne() {
    FeatureListModel model;
    model.setFeatures(rectify(features({{"pdf", 3}, {"docx", 2}}), pb::REPORT_TYPE_EXTENSIONS));
    model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole);
    model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole);
    // Row 0 is unticked after both were ticked, so "docx" remains although it was the second tick.
    model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(asQuery(pb::REPORT_TYPE_EXTENSIONS, model.selection()).query, std::optional<QString>("Extension=docx"));
    // Unticking one row leaves the other's text and check state alone.
    QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("docx (2)"));
    QCOMPARE(model.data(model.index(1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  }

  void limit_data() {
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("otherCount");  // -1: no "other"
    // Fourteen values are the most that are passed through unchanged.
    QTest::newRow("14 values") << 14 << 14 << -1;
    // The fifteenth value already turns into "other". Counts run from 100 to 114 and v0 to v13
    // stay, so "other" carries just the 114 of v14.
    QTest::newRow("15 values") << 15 << 15 << 114;
    // 40 values counted 100..139: "other" sums the last 26 (114..139).
    QTest::newRow("40 values") << 40 << 15 << (114 + 139) * 26 / 2;
  }
  void limit() {
    QFETCH(int, values);
    QFETCH(int, shown);
    QFETCH(int, otherCount);
    const Features capped = analysis::limit(features(values));
    QCOMPARE(capped.features_size(), shown);
    // The first fourteen entries must keep their values and their order, whether or not an "other"
    // follows.
    for (int i = 0; i < std::min(shown, 14); ++i) QCOMPARE(capped.features(i).value(), "v" + std::to_string(i));
    // Without "other" there is no entry at index 14 to read.
    if (otherCount < 0) return;
    QCOMPARE(capped.features(14).value(), std::string("other"));
    QCOMPARE(capped.features(14).count(), otherCount);
  }

  void palette_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("first") << 0 << QColor(0xFF, 0x7F, 0x3E);
    QTest::newRow("second") << 1 << QColor(0x60, 0x4C, 0xC3);
    QTest::newRow("eighth") << 7 << QColor(0xBF, 0x31, 0x31);
    QTest::newRow("last") << 13 << QColor(0x8A, 0xCB, 0xBB);
    // The palette has 14 colours, at indexes 0 to 13. Any index outside falls back to light grey,
    // which is also how "other" at index 14 gets its colour.
    QTest::newRow("past the end") << 14 << QColor(218, 218, 218);
    QTest::newRow("negative") << -1 << QColor(218, 218, 218);
  }
  void palette() {
    QFETCH(int, index);
    QFETCH(QColor, colour);
    QCOMPARE(getColor(index), colour);
    QCOMPARE(getColor(index).alpha(), 255);
    // Bars use the same colour as segments but with alpha 95 instead of 255, and the grey fallback
    // follows the same rule.
    QColor bar = colour;
    bar.setAlpha(95);
    QCOMPARE(tupleEncoder(index), bar);
  }

  void rowsAndSegmentsKeepTheAnswersOrder() {
    const Features sizes = features({{"0", 1}, {"<1KB", 5}, {">1GB", 2}});
    QStringList listOrder;
    for (const Feature& f : rectify(sizes, pb::REPORT_TYPE_SIZES)) listOrder.append(QString::fromStdString(f.value()));
    // The size list is turned round so that the largest bucket comes first, while the next check
    // shows that extensions keep the answer's order.
    QCOMPARE(listOrder, (QStringList{">1GB", "<1KB", "0"}));
    QCOMPARE(rectify(sizes, pb::REPORT_TYPE_EXTENSIONS).first().value(), std::string("0"));
    // The report type supplies just the column name, "last modified"; the rows come from the sizes
    // above, in their order.
    const auto rows = asTuples(label(pb::REPORT_TYPE_MODIFIED), sizes);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1], (QVariantMap{{"last modified", "<1KB"}, {"count", 5}}));
    const auto segments = asSegments(sizes);
    // A segment carries its count, its colour, the text to show and the bare value. The last two
    // are the same here because the entry has no label.
    QCOMPARE(segments[2], (Segment{2, getColor(2), ">1GB", ">1GB"}));
  }

  // What the server sends in words shows wherever the value does: the format's name beside its
  // PUID, a duplicates group's paths below its checksum; a click still ticks the bare value.
  void valuesReadInWords() {
    Features formats = features({{"fmt/11", 3}, {"fmt/999999", 1}});
    formats.mutable_features(0)->set_label("Portable Network Graphics 1.0");
    Features dups = features({{"ab12", 4}, {"cd34", 2}});
    dups.mutable_features(0)->add_paths("/in/a.png");
    dups.mutable_features(0)->add_paths("/in/<b>.png");
    // Two paths are listed and two are only counted, which together make the group's count of 4.
    dups.mutable_features(0)->set_more_paths(2);
    dups.mutable_features(1)->add_paths("/in/c");
    dups.mutable_features(1)->add_paths("/in/d");
    // Zero further paths must not add an "and 0 more" line.
    dups.mutable_features(1)->set_more_paths(0);

    const QString png = QStringLiteral("fmt/11 \u00b7 Portable Network Graphics 1.0");
    QCOMPARE(shownValue(formats.features(0)), png);
    // Without a label from the server the value stands alone, with no separator.
    QCOMPARE(shownValue(formats.features(1)), QStringLiteral("fmt/999999"));
    // The shown text holds the format's name, while the last member stays "fmt/11", the value that
    // a click ticks.
    QCOMPARE(asSegments(formats)[0], (Segment{3, getColor(0), png, "fmt/11"}));
    QCOMPARE(shownPaths(dups.features(0)), (QStringList{"/in/a.png", "/in/<b>.png", "and 2 more"}));
    QCOMPARE(shownPaths(dups.features(1)), (QStringList{"/in/c", "/in/d"}));
    QCOMPARE(shownPaths(formats.features(0)), QStringList{});

    FeatureList formatList(pb::REPORT_TYPE_FILE_FORMAT);
    formatList.setFeatures(&formats);
    QCOMPARE(formatList.model()->index(0).data().toString(), png + QStringLiteral(" (3)"));
    // Queries are built from this bare value; the display text with name and count would match no
    // record.
    QCOMPARE(formatList.model()->valueAt(0), QStringLiteral("fmt/11"));
    FeatureList dupList(pb::REPORT_TYPE_DUPLICATES);
    dupList.setFeatures(&dups);
    // The paths are further lines of the same list entry, and "<b>" appears as it is because the
    // list gets plain text. The HTML report below has to escape it.
    QCOMPARE(dupList.model()->index(0).data().toString(), QStringLiteral("ab12 (4)\n/in/a.png\n/in/<b>.png\nand 2 more"));

    report::ReportContent content;
    // No chart is given, so the report consists of the value tables alone; the final true marks
    // the figures as loaded.
    content.blocks.append(report::ReportBlock{pb::REPORT_TYPE_FILE_FORMAT, nullptr, formats, true});
    content.blocks.append(report::ReportBlock{pb::REPORT_TYPE_DUPLICATES, nullptr, dups, true});
    const QString html = report::htmlReport(content);
    QVERIFY2(html.contains(QStringLiteral("<td>fmt/11 \u00b7 Portable Network Graphics 1.0</td>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<td>ab12<ul class=\"paths\"><li>/in/a.png</li><li>/in/&lt;b&gt;.png</li>"
                                          "<li>and 2 more</li></ul></td>")),
             qPrintable(html));
  }

  void pageShowsNothingToAnalyseBeforeContent() {
    service::Revisions revisions;
    // There is no client behind these cells, so a fetch cannot bring an answer.
    FeatureCells cells(nullptr, revisions);
    workspace::TreeQueries queries;
    home::PaneSelection panes;
    AnalysisPage page(AnalysisPageDeps{cells, queries, &panes, {}});
    page.show();
    // This message needs an answer without reports, so the cell must hold an empty one before
    // anything has been asked.
    QCOMPARE(page.message(), QStringLiteral("Nothing to analyse yet - add content to the workspace"));
    // After an add the cell asks the server; with none it stays "loading".
    revisions.bump({service::Rev::InputGraph, service::Rev::Metadata});
    QTRY_COMPARE(page.message(), QStringLiteral("loading"));
  }

  void pageBlocksChartsAndQuerySelection() {
    service::Revisions revisions;
    FeatureCells cells(nullptr, revisions);
    workspace::TreeQueries queries;
    // Starts on the Analysis pane, so that the later switch to the Workspace pane shows up as a
    // change.
    home::PaneSelection panes(home::PaneState{home::kAnalysis});
    pb::PreparedFeatureAvailableResponse available;
    available.set_digest("3 files in the input pane");
    // Not in the order of the enum on purpose of the test: the page has to follow the order of
    // this list.
    for (auto r : {pb::REPORT_TYPE_SIZES, pb::REPORT_TYPE_MODIFIED, pb::REPORT_TYPE_EXTENSIONS,
                   pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION, pb::REPORT_TYPE_DUPLICATES})
      available.add_report(r);
    // The cells are filled before the page is shown, so its first refresh finds every answer in
    // place.
    cells.featuresAvailableProvider()->setData(available);
    cells.featuresProvider(pb::REPORT_TYPE_SIZES)->setData(features({{"0", 1}, {"<1KB", 5}, {">1GB", 2}}));
    Features months;
    // Thirty months from 2020-01 on, counted 1 to 30. The last one has m = 29: 29 / 12 gives year
    // 22, 29 % 12 + 1 gives month 06, and the count is 30.
    for (int m = 0; m < 30; ++m) {
      auto* f = months.add_features();
      f->set_value(QStringLiteral("20%1-%2").arg(20 + m / 12).arg(m % 12 + 1, 2, 10, QChar('0')).toStdString());
      f->set_count(m + 1);
    }
    cells.featuresProvider(pb::REPORT_TYPE_MODIFIED)->setData(months);
    Features extensions = features(40);
    // Replaces v3, which lies within the first fourteen and so keeps a place of its own; its comma
    // is needed for the refusal further down.
    extensions.mutable_features(3)->set_value("a,b");
    cells.featuresProvider(pb::REPORT_TYPE_EXTENSIONS)->setData(extensions);
    cells.featuresProvider(pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION)->setData(features({{"fmt/1+fmt/2", 3}, {"<x>", 1}}));
    Features duplicates = features(20);
    // A value long enough that its axis label has to be broken into lines.
    duplicates.mutable_features(0)->set_value("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // Sets the extreme ratio, 30000 against 1 in the next entry, for the check on the shortest
    // visible bar.
    duplicates.mutable_features(0)->set_count(30000);
    duplicates.mutable_features(1)->set_count(1);
    cells.featuresProvider(pb::REPORT_TYPE_DUPLICATES)->setData(duplicates);

    AnalysisPage page(AnalysisPageDeps{cells, queries, &panes, {}});
    page.resize(1100, 800);
    page.show();
    // The page fetches and lays out its blocks when shown, and the clicks further down need their
    // final geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(page.message().isEmpty());
    QCOMPARE(page.summary()->text(), QStringLiteral("3 files in the input pane"));
    QStringList titles;
    for (AnalysisItem* item : page.items()) titles.append(reportKind(item->type()).title);
    QCOMPARE(titles, (QStringList{"File sizes", "Last modified date", "File extensions",
                                  "Multiple identification (PRONOM)", "Duplicate files"}));

    // Sizes: bars in the answer's order, the list from the largest bucket down.
    auto* sizes = page.item(pb::REPORT_TYPE_SIZES);
    auto* bars = qobject_cast<charts::BarChart*>(sizes->chart());
    QVERIFY(bars);
    QCOMPARE(bars->values(), (QStringList{"0", "<1KB", ">1GB"}));
    // Chart labels are rich text: each must read as its value, "<1KB" included.
    const auto asShown = [](const QStringList& labels) {
      // Reads each label the way a rich text view would. An unescaped "<1KB" would be taken for a
      // tag and vanish, and the comparison would fail.
      QStringList out;
      for (const QString& l : labels) out.append(QTextDocumentFragment::fromHtml(l).toPlainText());
      return out;
    };
    auto* sizeAxis = qobject_cast<QBarCategoryAxis*>(bars->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(sizeAxis);
    QCOMPARE(asShown(sizeAxis->categories()), (QStringList{"0", "<1KB", ">1GB"}));
    // The list runs the other way from the chart: the answer's last bucket comes first.
    QCOMPARE(sizes->list()->model()->valueAt(0), QStringLiteral(">1GB"));
    // Duplicates: 20 bars, from the fifteenth on light grey.
    auto* dup = qobject_cast<charts::BarChart*>(page.item(pb::REPORT_TYPE_DUPLICATES)->chart());
    QCOMPARE(dup->values().size(), 20);
    // Long values are broken into lines, never cut.
    auto* dupAxis = qobject_cast<QBarCategoryAxis*>(dup->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(dupAxis);
    QStringList whole = asShown(dupAxis->categories());
    // Each <br> reads back as a line break, so with the breaks removed the label must equal the
    // full value.
    for (QString& label : whole) label.remove(QLatin1Char('\n'));
    QCOMPARE(whole, dup->values());
    QVERIFY(dupAxis->categories().first().contains(QStringLiteral("<br>")));
    // A bucket of one file beside one of 30,000 still shows a bar.
    auto* dupBars = qobject_cast<QAbstractBarSeries*>(dup->chart()->series().value(0));
    QVERIFY(dupBars);
    // Entry 1 has a count of 1 but must be drawn with a length of at least 30000 / 150 = 200, or
    // it could not be seen beside the longest bar.
    QVERIFY(dupBars->barSets().value(1)->at(1) >= 30000 / 150.0);
    QCOMPARE(dup->barColour(13), tupleEncoder(13));
    // All 20 bars are drawn, but index 19 is past the palette and gets the same grey as index 14.
    QCOMPARE(dup->barColour(19), tupleEncoder(14));

    // Months: at most ten labels; every month has its tooltip.
    auto* line = qobject_cast<charts::LineChart*>(page.item(pb::REPORT_TYPE_MODIFIED)->chart());
    // The limit applies to the axis labels alone; the next line checks that all 30 months are
    // still in the chart.
    QVERIFY(line->labelledMonths().size() <= charts::LineChart::kMaxLabels);
    QCOMPARE(line->months().size(), 30);
    QCOMPARE(line->tooltipText(29), QStringLiteral("2022-06: 30"));

    // Pie: slices in the ratio of their counts, palette colours in order.
    auto* pie = qobject_cast<charts::PieChart*>(page.item(pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION)->chart());
    QCOMPARE(pie->values(), (QStringList{"fmt/1+fmt/2", "<x>"}));
    QStringList sliceLabels;
    for (QAbstractSeries* series : pie->findChild<QChartView*>()->chart()->series())
      for (QPieSlice* slice : static_cast<QPieSeries*>(series)->slices()) sliceLabels.append(slice->label());
    QCOMPARE(asShown(sliceLabels), (QStringList{"fmt/1+fmt/2", "<x>"}));
    // Counts of 3 and 1 give 3/4 and 1/4.
    QCOMPARE(pie->shares(), (QList<qreal>{0.75, 0.25}));
    QCOMPARE(pie->colours(), (QList<QColor>{getColor(0), getColor(1)}));

    // Extensions: 14 segments and "other"; the list shows all 40.
    auto* ext = page.item(pb::REPORT_TYPE_EXTENSIONS);
    auto* bar = qobject_cast<charts::SegmentedBar*>(ext->chart());
    // 40 values become the first 14 and one "other", 15 in all. The cap belongs to the chart; the
    // list is filled from the full answer.
    QCOMPARE(bar->segments().size(), 15);
    QCOMPARE(bar->segments().last().label, QStringLiteral("other"));
    QCOMPARE(bar->segments().last().colour, QColor(218, 218, 218));
    QCOMPARE(ext->list()->model()->rowCount(), 40);

    // A click on a segment ticks its value; "Query selection" sets both trees and shows the Workspace.
    const charts::SegmentGeometry g = bar->geometry(bar->width());
    // The geometry is relative to the content, which is centred in the widget's height, so half of
    // the spare height has to be added to reach the point on screen.
    const int offsetY = (bar->height() - int(g.content.height())) / 2;
    QWidget* canvas = bar->findChildren<QWidget*>().last();
    // One click goes to the bar and one to the legend, to show that both tick. Index 1 is v1 and
    // index 2 is v2, as the segments keep the answer's order.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, g.bar[1].center().toPoint() + QPoint(0, offsetY));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, g.legend[2].center().toPoint() + QPoint(0, offsetY));
    QCOMPARE(ext->list()->model()->selection(), (QStringList{"v1", "v2"}));
    ext->list()->queryButton()->click();
    QCOMPARE(queries.input()->value(), std::optional<QString>("Extension=v1,v2"));
    QCOMPARE(queries.output()->value(), std::optional<QString>("Extension=v1,v2"));
    QCOMPARE(panes.value().state, int(home::kWorkspace));

    // A tick in one list does not reach another list's query; a value with "," is refused in one line.
    panes.paneChanged(home::kAnalysis);
    // Ticks "a,b" directly in the model, on top of v1 and v2, so the selection now mixes good
    // values with one that is refused.
    ext->list()->model()->selectionChanged(true, QStringLiteral("a,b"));
    ext->list()->queryButton()->click();
    QVERIFY(ext->list()->problemLine()->isVisible());
    // The refusal leaves the earlier query in force and the pane where it was.
    QCOMPARE(queries.input()->value(), std::optional<QString>("Extension=v1,v2"));
    QCOMPARE(panes.value().state, int(home::kAnalysis));
    // Nothing is ticked in the sizes list, so its button clears the query that the extensions list
    // had set and switches the pane.
    sizes->list()->queryButton()->click();
    QCOMPARE(queries.input()->value(), std::optional<QString>());
    QCOMPARE(panes.value().state, int(home::kWorkspace));

    // A report that leaves the answer takes its block with it; the others keep their ticks.
    available.clear_report();
    available.add_report(pb::REPORT_TYPE_EXTENSIONS);
    // Setting the cell refreshes the page at once, so the blocks can be checked without waiting.
    cells.featuresAvailableProvider()->setData(available);
    QCOMPARE(page.items().size(), 1);
    // Compares pointers: the block must be the same object, since a rebuilt one would have lost
    // its ticks.
    QCOMPARE(page.items().first(), ext);
    QCOMPARE(ext->list()->model()->selection(), (QStringList{"v1", "v2", "a,b"}));
  }

  // An empty answer and no answer are different states: the first shows the placeholder, while
  // null means the figures are still loading.
  void emptyFormatReportShowsPlaceholder() {
    charts::SegmentedBar bar;
    Features none;
    bar.setFeatures(&none);
    QVERIFY(bar.showsPlaceholder());
    bar.setFeatures(nullptr);
    QVERIFY(bar.isLoading());
  }
};

QTEST_MAIN(AnalysisTest)
#include "analysis_test.moc"
