// Commit from the output bar asks first when a virus scan found infected files in the output
// tree. The service has no server, so a commit that starts ends at once, failed, and the bar
// still reports it (`committed`); one that was not started reports nothing.
#include <QtTest>

#include "service/revisions.h"
#include "service/workspace_service.h"
#include "workspace/widgets/command_bars.h"

using namespace sorrelby;

class CommitConfirmTest : public QObject {
  Q_OBJECT
 private slots:
  void asksOnlyWhenInfectedFilesWouldBeWritten_data() {
    QTest::addColumn<int>("infected");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("started");
    QTest::newRow("none") << 0 << false << QString() << true;
    QTest::newRow("one, go on") << 1 << true << "1 infected file will be written. Commit anyway?" << true;
    QTest::newRow("three, stop") << 3 << false << "3 infected files will be written. Commit anyway?" << false;
  }
  void asksOnlyWhenInfectedFilesWouldBeWritten() {
    QFETCH(int, infected);
    QFETCH(bool, answer);
    QFETCH(QString, asked);
    QFETCH(bool, started);
    service::Revisions revisions;
    service::WorkspaceService service(nullptr, revisions);
    app::DialogHooks dialogs;
    QString question;
    dialogs.confirm = [&](QWidget*, const QString&, const QString& text, const QString& action) {
      question = text;
      return action == QStringLiteral("Commit anyway") && answer;
    };
    // Counted only once watched, and answered when the test says so: a commit pressed while it
    // is still counting waits for the count.
    std::shared_ptr<state::AsyncCell<int>::Build> counting;
    state::AsyncCell<int> count([&](std::shared_ptr<state::AsyncCell<int>::Build> b) { counting = b; });
    workspace::OutputCommandBar bar(service, [] { return v1::Scope(); }, nullptr, dialogs, &count);
    int committed = 0;
    connect(&bar, &workspace::OutputCommandBar::committed, this, [&] { ++committed; });
    bar.commit();
    QVERIFY(counting);
    QVERIFY(question.isEmpty());
    QCOMPARE(committed, 0);
    counting->resolve(infected);
    QCOMPARE(question, asked);
    QTRY_COMPARE(committed, started ? 1 : 0);
    QTest::qWait(50);
    QCOMPARE(committed, started ? 1 : 0);
  }
};

QTEST_MAIN(CommitConfirmTest)
#include "commit_confirm_test.moc"
