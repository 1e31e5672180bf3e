// The File menu's workspace actions against the real server: the title and its unsaved mark,
// the question asked before unsaved changes would be lost, save and open, and the restore offer
// at start.
#include <QtTest>
#include <QAction>
#include <QSettings>
#include <QWidget>

#include "app/app_state.h"
#include "client/connection.h"
#include "tests/real_server.h"
#include "workspacefile/file_actions.h"

using namespace sorrelby;
using workspacefile::FileActions;
using workspacefile::UnsavedChoice;

namespace {
constexpr int kWait = 30000;
}

class FileActionsTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;
  std::unique_ptr<client::Connection> connection_;
  std::unique_ptr<app::AppState> app_;
  std::unique_ptr<QSettings> settings_;
  QWidget window_;
  // What the fake dialogs were asked, and what they answer.
  QStringList asked_;
  UnsavedChoice choice_ = UnsavedChoice::Cancel;
  QString saveAnswer_, openAnswer_;
  bool restore_ = false;

  // The fakes capture this and read the answer fields when they are called, so a test may change
  // choice_ or openAnswer_ after make() and the next question gets the new answer.
  std::unique_ptr<FileActions> make() {
    workspacefile::FileDialogs d;
    d.saveFile = [this](QWidget*, const QString&) { return saveAnswer_; };
    d.openFile = [this](QWidget*, const QString&) { return openAnswer_; };
    d.askUnsaved = [this](QWidget*, const QString& text, const QString& info) {
      asked_ << text + " " + info;
      return choice_;
    };
    d.askRestore = [this](QWidget*, const QString& text, const QString& info, std::function<void(bool)> answer) {
      asked_ << text + " " + info;
      answer(restore_);
    };
    // Errors go into the same list as the questions, so asked_.last() is the latest message of
    // either kind.
    d.showError = [this](QWidget*, const QString& text, const QString& detail) { asked_ << text + " " + detail; };
    // Each run here ends normally: only a recovery file is offered.
    settings_->setValue(workspacefile::kCleanEndKey, true);
    return std::make_unique<FileActions>(
        workspacefile::FileActionsDeps{&window_, app_->service(), app_->runningTasksProvider(), {}, settings_.get(), d});
  }
  // Returns once the server's reply has arrived; QTRY_VERIFY keeps the event loop running
  // meanwhile, without which the callback could not be delivered.
  void edit(const QString& value) {
    bool done = false;
    app_->service().setOutputDirectory(value, [&](const service::EditResult&) { done = true; });
    QTRY_VERIFY(done);
  }

 private slots:
  void initTestCase() {
    const QString server = qEnvironmentVariableIsEmpty("SORRELBY_SERVER") ? QStringLiteral(SORRELBY_SERVER_ASSET)
                                                                            : qEnvironmentVariable("SORRELBY_SERVER");
    if (!QFileInfo(server).isExecutable()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    // Set before startRealServer, since a process gets its environment when it starts.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    settings_ = std::make_unique<QSettings>(dir_.filePath("settings.ini"), QSettings::IniFormat);
    // With autosave off, an edit stays unsaved until a test saves or discards it.
    settings_->setValue(workspacefile::kAutosaveKey, false);
    QString error;
    connection_ = testing::startRealServer(server, dir_.path() + "/work", kWait, &error);
    QVERIFY2(connection_, qPrintable(error));
    app_ = std::make_unique<app::AppState>(connection_->client());
    app_->setPollScale(0.1);
  }
  void cleanupTestCase() {
    // app_ was built on the connection's client, so it goes before the server is stopped.
    app_.reset();
    QVERIFY(testing::stopRealServer(connection_.get()));
  }

  void unsavedChangesAreAskedAboutAndSaved() {
    auto files = make();
    QCOMPARE(window_.windowTitle(), QStringLiteral("Untitled[*] — Sorrelby"));
    int proceeded = 0;
    // With nothing unsaved, guard runs the continuation before it returns and shows no dialog, so
    // the count is checked without waiting.
    files->guard(QStringLiteral("Closing"), [&] { ++proceeded; });
    QCOMPARE(proceeded, 1);
    QVERIFY(asked_.isEmpty());

    edit(QStringLiteral("/tmp/out-one"));
    QVERIFY(window_.isWindowModified());
    struct Case {
      UnsavedChoice choice;
      int proceeds;
    };
    // Cancel leaves proceeded at 0, Discard raises it to 1. Neither writes a file, so the edit is
    // still there for the Save case below.
    for (Case c : {Case{UnsavedChoice::Cancel, 0}, Case{UnsavedChoice::Discard, 1}}) {
      choice_ = c.choice;
      proceeded = 0;
      files->guard(QStringLiteral("Closing"), [&] { ++proceeded; });
      QCOMPARE(proceeded, c.proceeds);
      QVERIFY(asked_.last().contains(QStringLiteral("Save the changes to the new workspace?")));
      QVERIFY(asked_.last().contains(QStringLiteral("Closing without saving")));
    }
    // Save: the file is written, the mark goes, then the close goes on.
    choice_ = UnsavedChoice::Save;
    // The name is given without a suffix: "first" must end up on disk as first.sorrelby and in the
    // title as first.
    saveAnswer_ = dir_.filePath("first");
    proceeded = 0;
    files->guard(QStringLiteral("Closing"), [&] { ++proceeded; });
    // Saving needs the server's answer, so here the continuation comes later and has to be waited
    // for.
    QTRY_COMPARE_WITH_TIMEOUT(proceeded, 1, kWait);
    QVERIFY(QFileInfo::exists(dir_.filePath("first.sorrelby")));
    QCOMPARE(files->path(), dir_.filePath("first.sorrelby"));
    QVERIFY(!window_.isWindowModified());
    QCOMPARE(window_.windowTitle(), QStringLiteral("first[*] — Sorrelby"));
    QCOMPARE(settings_->value(workspacefile::kRecentKey).toStringList(), QStringList{dir_.filePath("first.sorrelby")});
  }

  void openReplacesTheWorkspaceAndABadFileSaysWhy() {
    auto files = make();
    edit(QStringLiteral("/tmp/out-two"));
    choice_ = UnsavedChoice::Discard;
    openAnswer_ = dir_.filePath("first.sorrelby");
    // Only the growth of the list counts, as asked_ keeps the messages of earlier tests.
    const int before = asked_.size();
    files->openAction()->trigger();
    QCOMPARE(asked_.size(), before + 1);  // the unsaved change was asked about
    QTRY_COMPARE_WITH_TIMEOUT(files->path(), dir_.filePath("first.sorrelby"), kWait);
    QVERIFY(!window_.isWindowModified());

    QFile bad(dir_.filePath("bad.sorrelby"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a workspace");
    bad.close();
    openAnswer_ = bad.fileName();
    files->openAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(asked_.last().contains(QStringLiteral("is not a Sorrelby workspace file")), kWait);
    // A failed open leaves the previous file as the current one.
    QCOMPARE(files->path(), dir_.filePath("first.sorrelby"));
  }

  void aRecoveryFileIsOfferedAtStart() {
    const QString recovery = connection_->dataDirectory() + "/recovery.sorrelby";
    // What a run that was killed left behind, in the data folder it made for it.
    QDir().mkpath(QFileInfo(recovery).path());
    // QFile::copy neither creates folders nor overwrites, so the folder is made first and the
    // check also fails if a recovery file is already there.
    QVERIFY(QFile::copy(dir_.filePath("first.sorrelby"), recovery));
    // Set before make(), because the offer may come as soon as the FileActions exists.
    restore_ = true;
    auto files = make();
    // Until the offer arrives, last() is still a message from an earlier test, so the check is
    // retried.
    QTRY_VERIFY_WITH_TIMEOUT(asked_.last().contains(QStringLiteral("did not end normally")), kWait);
    // Restored work has no file of its own yet: it counts as unsaved.
    QTRY_VERIFY_WITH_TIMEOUT(window_.isWindowModified(), kWait);
    QVERIFY(files->path().isEmpty());
  }
};

QTEST_MAIN(FileActionsTest)
#include "file_actions_test.moc"
