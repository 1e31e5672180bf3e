// Start-up, job waiting, shutdown and a lost server, against a stand-in server program whose
// answers the test chooses.
#include <QtTest>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "app/app_state.h"
#include "client/connection.h"
#include "client/job_waiter.h"
#include "home/home_frames.h"
#include "home/main_window.h"
#include "home/navigation_pane.h"
#include "service/workspace_service.h"
#include "tasks/task_list.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

// Runs the client against a small server program that lies beside the test binary and takes its
// orders from FAKE_ environment variables. A test sets those variables, builds a connection or a
// main window on a working folder of its own, starts it, and then watches callbacks, signals or
// widgets through Qt's waiting macros. The variables must be set before the server starts, and
// cleanup() clears them again so that one test's orders don't reach the next. Tests that end with
// a live server shut it down and wait for the process to be gone.
QString fakeServer() { return QCoreApplication::applicationDirPath() + QStringLiteral("/client_fake_server"); }

// `called` keeps two failures apart: it stays false when no callback came within the wait, while a
// start that was reported as failed has it true and `result.ok` false.
struct Started {
  bool called = false;
  client::StartResult result;
};

// Runs startUp and waits for its outcome.
Started start(client::Connection& connection) {
  Started s;
  connection.startUp([&s](client::StartResult r) {
    s.called = true;
    s.result = r;
  });
  (void)QTest::qWaitFor([&] { return s.called; }, 15000);
  return s;
}

}  // namespace

class ConnectionTest : public QObject {
  Q_OBJECT
 private:
  // Holds the working folders and the settings folder, and removes them from disk when the test
  // object is destroyed.
  QTemporaryDir dir_;
  // `leaf` has to differ between tests: the socket lies inside the working folder, so two
  // connections with the same leaf would meet at the same socket path.
  client::ConnectionOptions options(const QString& leaf) {
    client::ConnectionOptions o;
    o.serverPath = fakeServer();
    o.workingFolder = dir_.path() + "/" + leaf;
    QDir().mkpath(o.workingFolder);
    return o;
  }

 private slots:
  void initTestCase() {
    // The windows keep their layout in the settings: ours, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
  }

  // Qt Test calls this after every test function and every data row, also when a check has failed
  // and left the function early.
  void cleanup() {
    qunsetenv("FAKE_VERSION");
    qunsetenv("FAKE_SHUTDOWN_SUCCESS");
    qunsetenv("FAKE_START_DELAY_MS");
    qunsetenv("FAKE_EXIT_AFTER_MS");
  }

  void acceptsTheServerWithTheRightVersion() {
    client::Connection connection(options("ok"));
    const Started s = start(connection);
    QVERIFY(s.called);
    QVERIFY2(s.result.ok, qPrintable(s.result.error));
    QCOMPARE(connection.dataDirectory(), QStringLiteral("/fake/data/dir"));
    QVERIFY(connection.socketPath().endsWith(QStringLiteral("/ok/sorrelby.sock")));
    bool down = false;
    connection.shutdown([&] { down = true; });
    // The callback and the end of the process are separate events, so each gets its own wait.
    QTRY_VERIFY(down);
    QTRY_VERIFY(!connection.serverRunning());
  }

  void waitsForAServerThatStartsSlowly() {
    // For the first 700 ms nobody listens, so startUp must keep probing instead of failing on the
    // first refused attempt.
    qputenv("FAKE_START_DELAY_MS", "700");
    client::Connection connection(options("slow"));
    const Started s = start(connection);
    QVERIFY2(s.result.ok, qPrintable(s.result.error));
    connection.shutdown();
    QTRY_VERIFY(!connection.serverRunning());
  }

  void refusesAnotherVersionAndStopsTheServer() {
    qputenv("FAKE_VERSION", "0.0.4.0.1");
    client::Connection connection(options("version"));
    const Started s = start(connection);
    QVERIFY(s.called);
    QVERIFY(!s.result.ok);
    QVERIFY(s.result.error.contains(QStringLiteral("0.0.4.0.1")));
    // The test never calls shutdown() here: the connection itself has to stop the server it turned
    // down.
    QTRY_VERIFY_WITH_TIMEOUT(!connection.serverRunning(), 5000);
  }

  void missingProgramFails() {
    client::ConnectionOptions o = options("missing");
    o.serverPath = dir_.path() + "/no-such-server";
    client::Connection connection(o);
    const Started s = start(connection);
    QVERIFY(s.called);
    QVERIFY(!s.result.ok);
    QVERIFY(s.result.error.contains(QStringLiteral("no-such-server")));
  }

  void givesUpAfterTheLastProbe() {
    qputenv("FAKE_START_DELAY_MS", "60000");  // never listens in time
    client::ConnectionOptions o = options("silent");
    o.probeAttempts = 5;
    client::Connection connection(o);
    QElapsedTimer timer;
    timer.start();
    const Started s = start(connection);
    QVERIFY(s.called);
    QVERIFY(!s.result.ok);
    // Five probes at no less than 30 ms each make at least 150 ms. Only the lower bound is
    // checked, as a busy machine may take longer.
    QVERIFY(timer.elapsed() >= 5 * 30);
    QTRY_VERIFY_WITH_TIMEOUT(!connection.serverRunning(), 5000);  // killed
  }

  void shutdownKillsAServerThatRefuses() {
    qputenv("FAKE_SHUTDOWN_SUCCESS", "0");
    client::Connection connection(options("refuse"));
    QVERIFY(start(connection).result.ok);
    bool down = false;
    connection.shutdown([&] { down = true; });
    // The callback must come even though the server says no, or a caller waiting for it would
    // hang.
    QTRY_VERIFY(down);
    QTRY_VERIFY_WITH_TIMEOUT(!connection.serverRunning(), 3000);
  }

  void reportsAServerThatDies() {
    // Has to be longer than the start takes, since the start must succeed before the server dies.
    qputenv("FAKE_EXIT_AFTER_MS", "800");
    client::Connection connection(options("dies"));
    QSignalSpy lost(&connection, &client::Connection::serverLost);
    QVERIFY(start(connection).result.ok);
    // wait() counts only signals emitted after it is called, so a loss during start-up would not
    // satisfy it.
    QVERIFY(lost.wait(5000));
    QVERIFY(lost.first().first().toString().contains(QStringLiteral("exit code 3")));
  }

  // `job` picks the behaviour of the fake server; the other two columns are the outcome the waiter
  // must hand over.
  void waitOnResultOutcomes_data() {
    QTest::addColumn<int>("job");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("message");
    QTest::newRow("done") << 0 << true << "";
    QTest::newRow("failed") << 1 << false << "boom";
    QTest::newRow("working, then done") << 2 << true << "";
    QTest::newRow("unknown index") << 99 << false << "";
  }
  void waitOnResultOutcomes() {
    QFETCH(int, job);
    QFETCH(bool, done);
    QFETCH(QString, message);
    // Gives every row its own folder, such as wait0 or wait99.
    client::Connection connection(options(QStringLiteral("wait%1").arg(job)));
    QVERIFY(start(connection).result.ok);
    // Stays empty until the callback runs, which tells "no answer yet" from a job that ended
    // badly.
    std::optional<client::JobResult> result;
    client::waitOnResult(connection.client(), job, this, [&](client::JobResult r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QCOMPARE(result->done, done);
    QCOMPARE(result->message, message);
    // Holds for all four rows: a failed job or an unknown index is still an answered call. Only a
    // call that got no answer sets callFailed.
    QVERIFY(!result->callFailed);
    connection.shutdown();
    QTRY_VERIFY(!connection.serverRunning());
  }

  void aJobWorkingPastTheOldPollLimitIsShownDone() {
    client::Connection connection(options("long"));
    QVERIFY(start(connection).result.ok);
    std::optional<client::JobResult> result;
    int working = 0;
    qint64 lastDone = 0;
    client::waitOnResult(
        connection.client(), 3, this, [&](client::JobResult r) { result = r; }, 0.0,
        [&](const pb::GetStatusResponse& s) {
          ++working;
          lastDone = s.items_done();
        });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
    QVERIFY(result->done);
    QVERIFY(!result->callFailed);
    // The handler must run for 1005 working answers, the last of them reporting 1005 items, so a
    // wait that gives up at a lower limit fails here.
    QCOMPARE(working, 1005);
    QCOMPARE(lastDone, 1005);
    connection.shutdown();
    QTRY_VERIFY(!connection.serverRunning());
  }

  void waitOnResultReportsALostServer() {
    client::Connection connection(options("gone"));
    QVERIFY(start(connection).result.ok);
    connection.shutdown();
    // Without this wait the server could still answer for job 0, and the call would succeed.
    QTRY_VERIFY(!connection.serverRunning());
    std::optional<client::JobResult> result;
    client::waitOnResult(connection.client(), 0, this, [&](client::JobResult r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QVERIFY(!result->done);
    QVERIFY(result->callFailed);
  }

  void addContentSendsTheExclusionFlagOnlyWhenOn() {
    client::Connection connection(options("exclude"));
    QVERIFY(start(connection).result.ok);
    service::Revisions revisions;
    service::WorkspaceService service(connection.client(), revisions);
    service.setPollScale(0.05);
    // The fake server ends the add with what it saw of the field.
    const auto seen = [&](std::optional<bool> exclude) {
      // With nullopt the setting is left untouched, so the first call below tests the default.
      if (exclude) service.setExcludeSystemFiles(*exclude);
      bool finished = false;
      service.addContent({dir_.path()}, [&](const service::EditResult&) { finished = true; });
      (void)QTest::qWaitFor([&] { return finished; }, 5000);
      // The newest job comes first, so this reads the outcome of the add just made.
      const QList<service::JobEntry>& jobs = service.jobListProvider()->value();
      return jobs.isEmpty() || !jobs.first().outcome ? QStringLiteral("none") : jobs.first().outcome->message;
    };
    QStringList leftOut;  // the notice is raised only when the add left something out
    QObject::connect(&service, &service::WorkspaceService::addLeftOut,
                     [&](const QString& summary) { leftOut.append(summary); });
    QCOMPARE(seen(std::nullopt), QStringLiteral("absent"));
    QCOMPARE(leftOut, QStringList{});
    QCOMPARE(seen(true), QStringLiteral("true"));
    QCOMPARE(leftOut, QStringList{"2 entries added; 3 system files skipped"});
    QCOMPARE(seen(true), QStringLiteral("true"));  // stays on for every later add
    // Switched off, the field is left out of the request rather than sent as false.
    QCOMPARE(seen(false), QStringLiteral("absent"));
    // The two adds with the flag on raised one notice each; the first and the last add raised
    // none.
    QCOMPARE(leftOut.size(), 2);
    connection.shutdown();
    QTRY_VERIFY(!connection.serverRunning());
  }

  void taskListFollowsJobs() {
    client::Connection connection(options("tasks"));
    QVERIFY(start(connection).result.ok);
    app::AppState app(connection.client());
    app.setPollScale(0.05);
    tasks::TaskListCell* list = app.taskListProvider();
    app.service().followJob(2, pb::JOB_TYPE_SHA256, true);  // works for a while
    app.service().followJob(1, pb::JOB_TYPE_MD5, true);     // fails
    app.service().followJob(-1, pb::JOB_TYPE_IMPORT, true);  // unknown index
    // Checked without waiting: followJob must enter the task before it returns.
    QCOMPARE(app.runningTasksProvider()->value(), 3);
    tasks::CompletedCell* failedDone = app.taskCompletedProvider(1);
    state::Watch keep(failedDone, this, {});
    QTRY_COMPARE(app.runningTasksProvider()->value(), 0);
    const QList<tasks::TaskEntry>& entries = list->value();
    QCOMPARE(entries.size(), 3);
    // Newest first: the jobs were followed as 2, 1, -1, so the list reads -1, 1, 2.
    QCOMPARE(entries[0].index, -1);
    QCOMPARE(*entries[0].result, (tasks::TaskResult{false, QString(), QString()}));
    QCOMPARE(*entries[1].result, (tasks::TaskResult{false, QStringLiteral("boom"), QString()}));
    QCOMPARE(*entries[2].result, (tasks::TaskResult{true, QString(), QString()}));
    // Completed means ended, not succeeded: job 1 failed and still counts. The unknown index has a
    // result too, but does not count as completed.
    QVERIFY(failedDone->value());
    QVERIFY(!app.taskCompletedProvider(-1)->value());
    connection.shutdown();
    QTRY_VERIFY(!connection.serverRunning());
  }

  void closingTheWindowStopsTheServer() {
    home::MainWindow window(options("close"));
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.frame(), home::MainWindow::Frame::Home, 10000);
    QVERIFY(window.connection()->serverRunning());
    window.close();
    QVERIFY(window.isVisible());  // waits for the server to stop first
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.connection()->serverRunning(), 5000);
  }

  void windowShowsErrorFrameWhenTheServerIsMissing() {
    client::ConnectionOptions o = options("window-missing");
    o.serverPath = dir_.path() + "/no-such-server";
    home::MainWindow window(o);
    QTRY_COMPARE(window.frame(), home::MainWindow::Frame::Error);
    auto* text = window.findChild<QLabel*>(QStringLiteral("errorText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Error establishing connection to backend. Please restart."));
    auto* frame = window.findChild<home::PlaceholderFrame*>();
    QVERIFY(frame);
    // One entry fewer than the seven of the home frame, so "Tasks" sits at 4 here and at 5 there.
    QCOMPARE(frame->pane()->entryCount(), 6);
    QCOMPARE(frame->pane()->entryLabel(4), QStringLiteral("Tasks"));
  }

  void windowShowsHomeAndTheLostServerLine() {
    // The server must live long enough for the home frame to appear and for the checks up to the
    // banner to run.
    qputenv("FAKE_EXIT_AFTER_MS", "1500");
    home::MainWindow window(options("window"));
    QTRY_COMPARE_WITH_TIMEOUT(window.frame(), home::MainWindow::Frame::Home, 10000);
    home::NavigationPane* pane = window.homePage()->pane();
    QCOMPARE(pane->entryCount(), 7);
    QStringList labels;
    for (int i = 0; i < 7; ++i) labels.append(pane->entryLabel(i));
    QCOMPARE(labels, (QStringList{"Workspace", "Analysis", "Data entry", "Checklists", "Global metadata", "Tasks",
                                  "Settings"}));
    // isHidden() is used because the window is never shown: isVisible() would be false whatever
    // the banner's own state.
    QVERIFY(window.lostBanner()->isHidden());
    // Badge follows the running tasks.
    window.appState()->service().followJob(2, pb::JOB_TYPE_SHA256, true);
    QCOMPARE(pane->badgeText(5), QStringLiteral("1"));
    // Clicking "Tasks" shows that page.
    pane->entryButton(5)->click();
    // Pane entries and pages share their numbering, so 5 is "Tasks" in both.
    QCOMPARE(window.homePage()->currentIndex(), 5);
    QTRY_VERIFY_WITH_TIMEOUT(!window.lostBanner()->isHidden(), 5000);
    QVERIFY(window.lostBanner()->text().contains(QStringLiteral("stopped")));
    // Commands are off while the server is gone; the Tasks page stays readable.
    QVERIFY(!window.homePage()->page(0)->isEnabled());
    QVERIFY(window.homePage()->page(5)->isEnabled());
    // The banner offers a restart, which brings a working home frame back.
    qunsetenv("FAKE_EXIT_AFTER_MS");
    // The variable had to be cleared before the click, or the restarted server would exit after
    // 1500 ms as well.
    QVERIFY(!window.restartButton()->isHidden());
    window.restartButton()->click();
    QVERIFY(window.lostBanner()->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(window.frame(), home::MainWindow::Frame::Home, 10000);
    QVERIFY(window.homePage()->page(0)->isEnabled());
    QVERIFY(window.connection()->serverRunning());
  }
};

// Creates the application object and runs the private slots in the order they are declared. The
// moc file is included below because the Q_OBJECT class lives in a source file, not a header.
QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
