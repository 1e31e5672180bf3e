// The Analysis page and the checklist against the real server: add a fixture folder, open the
// Analysis page, tick an extension, "Query selection", and find both workspace trees filtered;
// then run a checklist step's job and see the step ticked when it ended.
#include <QtTest>
#include <QLabel>
#include <QPushButton>

#include "analysis/analysis_item.h"
#include "analysis/analysis_page.h"
#include "analysis/feature_list.h"
#include "app/app_state.h"
#include "checklist/checklist_model.h"
#include "checklist/checklist_page.h"
#include "client/connection.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/view/workspace_page.h"
#include "tests/real_server.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

using testing::writeFile;

// Upper bound in milliseconds for each wait on the server; the waits end as soon as their
// condition holds.
constexpr int kWait = 30000;

// Finds a row by its bare value and gives -1 when there is none. The displayed text would not
// match, because it carries the count, as in "txt (2)".
int rowOf(analysis::FeatureListModel* model, const QString& value) {
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->valueAt(row) == value) return row;
  return -1;
}

}  // namespace

class AnalysisEndToEndTest : public QObject {
  Q_OBJECT
 private:
  // Holds the home folder, the fixture and the server's work folder, so it is declared first and
  // is destroyed after the members that use it.
  QTemporaryDir dir_;
  std::unique_ptr<client::Connection> connection_;
  std::unique_ptr<app::AppState> app_;
  std::unique_ptr<workspace::RecordsPage> records_;
  std::unique_ptr<analysis::AnalysisPage> analysis_;

 private slots:
  void initTestCase() {
    const QString server = testing::realServerPath();
    if (server.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    // Set before the server is started and the app state is built, so that whatever reads it from
    // then on gets a folder inside the temporary directory.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    const QString fixture = dir_.path() + "/fixture";
    QVERIFY(writeFile(fixture + "/a.txt", "one"));
    QVERIFY(writeFile(fixture + "/sub/b.txt", "two"));
    QVERIFY(writeFile(fixture + "/c.md", "three"));
    // The part after the first dot, "a,b", counts as the extension here. Its comma is what makes
    // the query refusal further down possible.
    QVERIFY(writeFile(fixture + "/report.a,b", "four"));

    QString error;
    connection_ = testing::startRealServer(server, dir_.path() + "/work", kWait, &error);
    QVERIFY2(connection_, qPrintable(error));

    // Built on the connection's client, so the connection has to outlive it.
    app_ = std::make_unique<app::AppState>(connection_->client());
    app_->setPollScale(0.5);
    records_ = std::make_unique<workspace::RecordsPage>(workspace::RecordsPageDeps{
        app_->service(), app_->inputRecordsProvider(), app_->outputRecordsProvider(), app_->inputSelectionProvider(),
        app_->outputSelectionProvider(), app_->queries(),
        app_->definitions().availableDefinitionsProvider(pb::DEFINITION_TYPE_TABLE), app_->recordDetails(),
        app_->dialogs()});
    records_->resize(1000, 600);
    records_->show();
    analysis_ = std::make_unique<analysis::AnalysisPage>(
        analysis::AnalysisPageDeps{app_->features(), app_->queries(), app_->paneSelectionProvider(), {}});
    analysis_->resize(1100, 800);

    // Set from the callback, which runs later from the event loop; the wait below keeps this local
    // alive until the answer is in.
    bool added = false;
    app_->service().addContent({fixture}, [&](const service::EditResult& r) { added = r.ok; });
    QTRY_VERIFY_WITH_TIMEOUT(added, kWait);
    // The edit's answer and the tree's new content arrive separately, so each has its own wait. A
    // result above 0 counts as found, below 0 as absent.
    QTRY_VERIFY_WITH_TIMEOUT(records_->inputModel()->findRecord(QStringLiteral("c.md")) > 0, kWait);
  }

  // Tears down in reverse order of building: the pages use the app state, and the app state uses
  // the connection, which must still exist when the server is stopped.
  void cleanupTestCase() {
    analysis_.reset();
    records_.reset();
    app_.reset();
    QVERIFY(testing::stopRealServer(connection_.get()));
  }

  void tickedExtensionFiltersBothTrees() {
    // Starts from the Analysis pane, so that the later change to the Workspace pane can be put
    // down to the query button.
    app_->paneSelectionProvider()->paneChanged(home::kAnalysis);
    analysis_->show();
    // The block does not exist until the list of available reports has arrived, hence the null
    // check before its list is asked whether it is loading.
    QTRY_VERIFY_WITH_TIMEOUT(analysis_->item(pb::REPORT_TYPE_EXTENSIONS) &&
                                 !analysis_->item(pb::REPORT_TYPE_EXTENSIONS)->list()->isLoading(),
                             kWait);
    QVERIFY(analysis_->summary()->text().contains(QStringLiteral("4 files in the input pane")));
    analysis::FeatureList* list = analysis_->item(pb::REPORT_TYPE_EXTENSIONS)->list();
    const int txt = rowOf(list->model(), QStringLiteral("txt"));
    QVERIFY(txt >= 0);
    // The count is 2 because a.txt and sub/b.txt share the extension.
    QCOMPARE(list->model()->data(list->model()->index(txt)).toString(), QStringLiteral("txt (2)"));

    // The extension "a,b" cannot be queried: one line, nothing changes.
    const int comma = rowOf(list->model(), QStringLiteral("a,b"));
    QVERIFY(comma >= 0);
    list->model()->setData(list->model()->index(comma), Qt::Checked, Qt::CheckStateRole);
    list->queryButton()->click();
    QVERIFY(list->problemLine()->isVisible());
    QCOMPARE(app_->paneSelectionProvider()->value().state, int(home::kAnalysis));
    QCOMPARE(app_->inputQueryRecordsProvider()->value(), std::optional<QString>());
    // Has to be unticked again: a selection holding both "a,b" and "txt" would be refused as a
    // whole.
    list->model()->setData(list->model()->index(comma), Qt::Unchecked, Qt::CheckStateRole);

    list->model()->setData(list->model()->index(txt), Qt::Checked, Qt::CheckStateRole);
    list->queryButton()->click();
    // Pane and queries are read without a wait, since the click sets them before it returns. The
    // tree has to fetch again and is awaited below.
    QCOMPARE(app_->paneSelectionProvider()->value().state, int(home::kWorkspace));
    QCOMPARE(app_->inputQueryRecordsProvider()->value(), std::optional<QString>("Extension=txt"));
    QCOMPARE(app_->outputQueryRecordsProvider()->value(), std::optional<QString>("Extension=txt"));
    // The input tree now lists the text files only.
    workspace::RecordTreeModel* input = records_->inputModel();
    // The disappearance of c.md marks the arrival of the filtered answer, which is why the checks
    // after it need no wait of their own.
    QTRY_VERIFY_WITH_TIMEOUT(input->findRecord(QStringLiteral("c.md")) < 0, kWait);
    QVERIFY(input->findRecord(QStringLiteral("a.txt")) > 0);
    QVERIFY(input->findRecord(QStringLiteral("b.txt")) > 0);
    QVERIFY(input->findRecord(QStringLiteral("report.a,b")) < 0);
    QVERIFY(app_->outputRecordsProvider()->query()->value() == std::optional<QString>("Extension=txt"));
    // An empty query lifts the filter, and c.md coming back proves it.
    app_->queries().setQuery(std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(input->findRecord(QStringLiteral("c.md")) > 0, kWait);
  }

  void checklistStepRunsItsJobAndTicks() {
    pb::ChecklistItem step;
    step.set_label("Checksums");
    step.mutable_job()->set_job(pb::JOB_TYPE_SHA256);
    // The second dependency hands over a list named "sums" with the one step at once, so row 0
    // exists as soon as the click returns.
    checklist::ChecklistPage page(checklist::ChecklistPageDeps{
        app_->service(), [&](QWidget*, auto loaded) { loaded(QStringLiteral("sums"), {step}); }});
    page.show();
    page.loadButton()->click();
    // False means the step is not ticked yet, so the tick awaited below must come from the run.
    QVERIFY(!page.model()->get(0));
    page.run(0);
    // A loaded machine may finish the job before a check sees it running, so only the
    // step's end is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(page.model()->get(0), kWait);
    // -1 means that no job is running for this step.
    QCOMPARE(page.model()->running(0), -1);
    // The job is on the Tasks page, ended well.
    const auto tasks = app_->taskListProvider()->value();
    QVERIFY(!tasks.isEmpty());
    QCOMPARE(tasks.first().type, pb::JOB_TYPE_SHA256);
    QVERIFY(tasks.first().result && tasks.first().result->done);
  }
};

QTEST_MAIN(AnalysisEndToEndTest)
#include "analysis_end_to_end_test.moc"
