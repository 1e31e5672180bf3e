// The checklist's locks (one table of cases), its ticks, and the page's rows and run button
// against a service with no server (every job is refused).
#include <QtTest>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include "checklist/checklist_delegate.h"
#include "checklist/checklist_locks.h"
#include "checklist/checklist_model.h"
#include "checklist/checklist_page.h"
#include "service/revisions.h"

using namespace sorrelby;
using namespace sorrelby::checklist;
namespace pb = sorrelby::v1;

namespace {

// Position i in the string stands for step i, so "0010" flags step 2 alone. Any character other
// than '1' gives false.
QList<bool> bits(const QString& s) {
  QList<bool> out;
  for (QChar c : s) out.append(c == '1');
  return out;
}

// A job or help text left out is not set on the item at all, so a step without a job differs from
// one whose job has the enum's zero value.
pb::ChecklistItem step(const QString& label, bool depends, std::optional<pb::JobType> job = {},
                       std::optional<QString> help = {}) {
  pb::ChecklistItem item;
  item.set_label(label.toStdString());
  item.set_depends(depends);
  if (job) item.mutable_job()->set_job(*job);
  if (help) item.set_help(help->toStdString());
  return item;
}

}  // namespace

// Qt Test runs the private slots as tests, with locks_data supplying the rows for locks. A test
// that needs a model or a page builds its own, so none depends on what another left behind.
class ChecklistTest : public QObject {
  Q_OBJECT
 private slots:
  // Each string has one character per step: which steps depend on the earlier ones, which are
  // ticked, and which must come out locked. The column names and types must match the QFETCH lines
  // in locks, or the test fails at run time.
  void locks_data() {
    QTest::addColumn<QString>("depends");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QString>("locked");
    // add files, move files, set output directory, commit (depends)
    QTest::newRow("transfer, nothing ticked") << "0001" << "0000" << "0001";
    // With 1110 everything before the commit is ticked, so it opens. The next row takes the second
    // tick away and expects the lock back.
    QTest::newRow("transfer, first three ticked") << "0001" << "1110" << "0000";
    QTest::newRow("transfer, second unticked again") << "0001" << "1010" << "0001";
    // The dependent step's own tick outweighs the three missing before it.
    QTest::newRow("dependent step ticked stays open") << "0001" << "0001" << "0000";
    // Three steps, the second dependent.
    QTest::newRow("only the third ticked") << "010" << "001" << "010";
    // The third step is not dependent itself, but it follows the locked second one and so is
    // locked too. In the row above, its own tick keeps it open.
    QTest::newRow("barrier locks later steps") << "010" << "000" << "011";
    // Two steps, the second dependent.
    QTest::newRow("both ticked") << "01" << "11" << "00";
    QTest::newRow("first unticked, second ticked") << "01" << "01" << "00";
    QTest::newRow("both unticked") << "01" << "00" << "01";
    // No step comes before it, so nothing can hold it locked.
    QTest::newRow("a dependent first step") << "1" << "0" << "0";
  }
  void locks() {
    QFETCH(QString, depends);
    QFETCH(QString, ticks);
    QFETCH(QString, locked);
    QCOMPARE(lockedList(bits(depends), bits(ticks)), bits(locked));
  }

  void ticksAndLocksOfTheModel() {
    ChecklistModel model;
    // Reading a step that does not exist gives false.
    QCOMPARE(model.get(0), false);
    model.set(0, true);  // no checklist: nothing to write
    model.load(QStringLiteral("default"), {step("Add", false), step("Move", false), step("Output", false),
                                           step("Commit", true, pb::JOB_TYPE_COMMIT)});
    // The label's first letter is raised for the heading: "default" becomes "Default".
    QCOMPARE(model.heading(), QStringLiteral("Default checklist"));
    QVERIFY(model.locked(3));
    // A locked step cannot be ticked by hand.
    QVERIFY(!model.setData(model.index(3), Qt::Checked, Qt::CheckStateRole));
    // The first three steps are not dependent, so each write is accepted. After the third, nothing
    // unticked is left before the commit step.
    for (int i = 0; i < 3; ++i) QVERIFY(model.setData(model.index(i), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.locked(3));
    model.set(1, false);
    QVERIFY(model.locked(3));
    // Indexes outside the list are ignored, so the ticks stay at 1010: the second was taken off
    // above and the fourth was never ticked.
    model.set(-1, true);
    model.set(9, true);
    QCOMPARE(model.ticks(), bits("1010"));
    // Loading again drops every tick.
    model.load(QStringLiteral("default"), {step("Add", false), step("Commit", true)});
    QCOMPARE(model.ticks(), bits("00"));
    // An empty label adds nothing, so the heading keeps its leading space.
    model.load(QString(), {});
    QCOMPARE(model.heading(), QStringLiteral(" checklist"));
  }

  // A failed run clears the running state and adds the reason to the row's text, but does not tick
  // the step. A later success ticks it and removes that text.
  void aFailedJobLeavesItsStepUnticked() {
    ChecklistModel model;
    model.load(QStringLiteral("x"), {step("Import", false, pb::JOB_TYPE_IMPORT), step("Commit", false, pb::JOB_TYPE_COMMIT)});
    model.setRunning(0, 4);
    model.finishRun(0, false, QStringLiteral("cannot read a.txt"));
    QVERIFY(!model.get(0));
    QCOMPARE(model.running(0), -1);
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Import — failed: cannot read a.txt"));
    model.finishRun(0, true, {});
    QVERIFY(model.get(0));
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Import"));
  }

  // The chooser answers inside the click, so the checklist is already loaded when click() returns.
  void pageRowsAndARefusedJob() {
    service::Revisions revisions;
    service::WorkspaceService service(nullptr, revisions);
    int asked = 0;
    ChecklistPage page(ChecklistPageDeps{service, [&](QWidget*, auto loaded) {
                                           ++asked;
                                           loaded(QStringLiteral("example"),
                                                  {step("Add", false, {}, QStringLiteral("Use Add content")),
                                                   step("Commit", true, pb::JOB_TYPE_COMMIT)});
                                         }});
    page.resize(900, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!page.heading()->isVisible());  // nothing below the command bar yet but what to do
    QVERIFY(page.hint()->isVisible());
    QVERIFY(page.hint()->text().contains(QStringLiteral("Load checklist")));
    QCOMPARE(page.loadButton()->toolTip(), QStringLiteral("Load checklist"));
    page.loadButton()->click();
    QCOMPARE(asked, 1);
    QCOMPARE(page.heading()->text(), QStringLiteral("Example checklist"));
    QVERIFY(!page.hint()->isVisible());
    QCOMPARE(page.model()->rowCount(), 2);
    QCoreApplication::processEvents();  // lay the rows out

    // Clicking the tick box of the first step ticks it and unlocks the second.
    const QRect row0 = page.view()->visualRect(page.model()->index(0));
    // The two flags must fit the step, as they decide where the parts of the row lie: this one has
    // help text and no job, the second one the reverse.
    const StepGeometry g0 = ChecklistDelegate::geometry(row0, true, false);
    QVERIFY(page.model()->locked(1));
    QTest::mouseClick(page.view()->viewport(), Qt::LeftButton, {}, g0.tick.center());
    QVERIFY(page.model()->get(0));
    QVERIFY(!page.model()->locked(1));

    // The help tip shows the step's label and help text.
    QTest::mouseClick(page.view()->viewport(), Qt::LeftButton, {}, g0.info.center());
    QVERIFY(page.helpTip() && page.helpTip()->isVisible());
    QStringList texts;
    for (QLabel* l : page.helpTip()->findChildren<QLabel*>()) texts.append(l->text());
    QCOMPARE(texts, (QStringList{"Add", "Use Add content"}));
    page.helpTip()->close();

    // With no server the job is refused: no ring, no tick.
    const StepGeometry g1 = ChecklistDelegate::geometry(page.view()->visualRect(page.model()->index(1)), false, true);
    QTest::mouseClick(page.view()->viewport(), Qt::LeftButton, {}, g1.run.center());
    // Runs the event loop for a moment, so that an answer delivered through it arrives before the
    // checks.
    QTest::qWait(50);
    QCOMPARE(page.model()->running(1), -1);
    QVERIFY(!page.model()->get(1));
    // A refused job must not show up in the job list either.
    QCOMPARE(service.jobListProvider()->value().size(), 0);
  }
};

QTEST_MAIN(ChecklistTest)
#include "checklist_test.moc"
