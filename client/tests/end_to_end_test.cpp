// The whole road through the real server, driven through the same commands as the buttons:
// add a folder, checksum it, link it into the output tree, rearrange, set the output directory,
// commit, and find the files on disk.
#include <QtTest>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include "app/app_state.h"
#include "settings/definition_lists.h"
#include "client/connection.h"
#include "details/record_details_dialog.h"
#include "home/pane_selection.h"
#include "tasks/task_list.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/view/workspace_page.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/info_bar.h"
#include "workspace/widgets/record_tree_view.h"
#include "workspace/widgets/tick_rules.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

constexpr int kWait = 30000;

QAction* findAction(QWidget* root, const QString& text) {
  for (QAction* a : root->findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// All (label, value) pairs of a details tree.
QList<QPair<QString, QString>> rows(QTreeWidget* tree) {
  QList<QPair<QString, QString>> out;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) out.append({(*it)->text(0), (*it)->text(1)});
  return out;
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;
  QString fixture_, outDir_;
  std::unique_ptr<client::Connection> connection_;
  std::unique_ptr<app::AppState> app_;
  std::unique_ptr<workspace::RecordsPage> page_;

  QTreeWidgetItem* inputItem(const QString& label) const { return page_->inputTree()->findItem(label); }
  QTreeWidgetItem* outputItem(const QString& label) const { return page_->outputTree()->findItem(label); }

 private slots:
  void initTestCase() {
    // The build's copy among the client's assets, unless the environment names another.
    const QString server = qEnvironmentVariableIsEmpty("SORRELBY_SERVER") ? QStringLiteral(SORRELBY_SERVER_ASSET)
                                                                            : qEnvironmentVariable("SORRELBY_SERVER");
    if (!QFileInfo(server).isExecutable()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    // A data directory of our own, so the user's configuration is never touched.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    fixture_ = dir_.path() + "/fixture";
    outDir_ = dir_.path() + "/out";
    QVERIFY(writeFile(fixture_ + "/a.txt", "hello"));
    QVERIFY(writeFile(fixture_ + "/sub/b.txt", "world"));
    QVERIFY(writeFile(fixture_ + "/sub/c.txt", "again"));
    QVERIFY(QDir().mkpath(outDir_));

    client::ConnectionOptions options;
    options.serverPath = server;
    options.workingFolder = dir_.path() + "/work";
    QVERIFY(QDir().mkpath(options.workingFolder));
    connection_ = std::make_unique<client::Connection>(options);
    std::optional<client::StartResult> started;
    connection_->startUp([&](client::StartResult r) { started = r; });
    QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), kWait);
    QVERIFY2(started->ok, qPrintable(started->error));
    QVERIFY(!connection_->dataDirectory().isEmpty());

    app_ = std::make_unique<app::AppState>(connection_->client());
    app_->setPollScale(0.5);
    app_->dialogs().pickFiles = [](QWidget*, const QString&) { return QList<QUrl>{}; };
    page_ = std::make_unique<workspace::RecordsPage>(*app_);
    page_->resize(1200, 700);
    page_->show();
  }

  void cleanupTestCase() {
    page_.reset();
    app_.reset();
    if (connection_) {
      bool down = false;
      connection_->shutdown([&] { down = true; });
      QTRY_VERIFY_WITH_TIMEOUT(down, 5000);
    }
  }

  void addsAFolderFromTheMenu() {
    QString asked;
    app_->dialogs().pickFolder = [&](QWidget*, const QString& title) {
      asked = title;
      return fixture_;
    };
    QAction* add = findAction(page_->inputBar(), QStringLiteral("Add local directory"));
    QVERIFY(add);
    add->trigger();
    QCOMPARE(asked, QStringLiteral("Add directory"));
    QVERIFY(page_->inputTree()->isBusy());  // the user sees that content is on its way
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("fixture")) && !page_->inputTree()->isBusy(), kWait);
    QVERIFY(inputItem(QStringLiteral("a.txt")));
    QVERIFY(inputItem(QStringLiteral("b.txt")));
    QVERIFY(app_->paneSelectionProvider()->value().analysisStale);
    // The output tree still shows its placeholder.
    QCOMPARE(page_->outputTree()->tree()->topLevelItem(0)->text(0), QStringLiteral("Output"));
  }

  void cancelledDialogDoesNothing() {
    app_->dialogs().pickFolder = [](QWidget*, const QString&) { return QString(); };
    findAction(page_->inputBar(), QStringLiteral("Add local directory"))->trigger();
    QVERIFY(!page_->inputTree()->isBusy());
  }

  void checksumJobIsFollowedInTheTaskList() {
    QAction* sha = findAction(page_->inputBar(), QStringLiteral("SHA256"));
    QVERIFY(sha);
    sha->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(app_->taskListProvider()->value().size(), 1, kWait);
    const tasks::TaskEntry& entry = app_->taskListProvider()->value().first();
    QCOMPARE(entry.type, pb::JOB_TYPE_SHA256);
    QTRY_VERIFY_WITH_TIMEOUT(app_->taskListProvider()->value().first().result.has_value(), kWait);
    const tasks::TaskResult result = *app_->taskListProvider()->value().first().result;
    QVERIFY2(result.done, qPrintable(result.message));
    QCOMPARE(app_->runningTasksProvider()->value(), 0);

    // The checksum shows in the file's metadata.
    const int id = workspace::itemId(inputItem(QStringLiteral("a.txt")));
    details::RecordDetailsDialog dialog(*app_, id);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isLoaded(), kWait);
    const QString sha256 = QStringLiteral("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    bool found = false;
    for (const auto& [label, value] : rows(dialog.metadataTree())) found = found || value == sha256;
    QVERIFY2(found, "sha256 of a.txt not in its metadata");
  }

  void linksTickedRecordsIntoTheOutputTree() {
    QTreeWidgetItem* folder = inputItem(QStringLiteral("fixture"));
    QVERIFY(folder);
    folder->setCheckState(0, Qt::Checked);
    QVERIFY(app_->inputSelectionProvider()->value().contains(workspace::itemId(folder)));
    page_->linkToOutput()->click();
    QTRY_VERIFY_WITH_TIMEOUT(outputItem(QStringLiteral("fixture")) && outputItem(QStringLiteral("b.txt")), kWait);
    QCOMPARE(app_->inputSelectionProvider()->value(), QList<int>{});
    QTRY_VERIFY_WITH_TIMEOUT(!inputItem(QStringLiteral("a.txt")), kWait);  // moved out of the input tree
  }

  void outputEditAddsAFolderAboveARecord() {
    QTreeWidgetItem* a = outputItem(QStringLiteral("a.txt"));
    QVERIFY(a);
    const int aId = workspace::itemId(a);
    page_->outputTree()->openContextMenu(a, QPoint(50, 50));
    QMenu* menu = page_->outputTree()->findChild<QMenu*>();
    QVERIFY(menu);
    QStringList labels;
    for (QAction* action : menu->actions()) labels.append(action->text());
    QVERIFY(labels.contains(QStringLiteral("Move up")));  // a.txt hangs below "fixture"
    QVERIFY(!labels.contains(QStringLiteral("Flatten")));  // a file has no children
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Add folder")) action->trigger();
    menu->close();
    // a.txt now hangs below a new folder, which hangs where a.txt was.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QTreeWidgetItem* moved = outputItem(QStringLiteral("a.txt"));
          return moved && workspace::itemId(moved) == aId && moved->parent() &&
                 moved->parent()->text(0) != QStringLiteral("fixture");
        }(),
        kWait);
    QCOMPARE(app_->outputSelectionProvider()->value(), QList<int>{});
  }

  void commitWithoutOutputDirectoryShowsTheError() {
    findAction(page_->outputBar(), QStringLiteral("Commit"))->trigger();
    workspace::InfoBar* bar = page_->infoBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWait);
    QCOMPARE(bar->title(), QStringLiteral("Commit"));
    QVERIFY(bar->severity() == workspace::InfoBar::Severity::Error);
    QCOMPARE(bar->text(), QStringLiteral("output location has not been set"));
    QVERIFY(bar->remainingMs() > 170000);  // an error stays for three minutes unless closed
    QVERIFY(outputItem(QStringLiteral("b.txt")));  // nothing was committed
    bar->hide();
  }

  void setsTheOutputDirectoryAndCommits() {
    app_->dialogs().pickFolder = [&](QWidget*, const QString& title) {
      return title == QStringLiteral("Set output directory") ? outDir_ : QString();
    };
    QSignalSpy refreshed(app_->outputRecordsProvider(), &state::Cell::changed);
    findAction(page_->outputBar(), QStringLiteral("Set output directory"))->trigger();
    // Once the server has the directory, the output tree fetches itself again.
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 2 && !app_->outputRecordsProvider()->peek().isLoading(), kWait);

    QTreeWidgetItem* newFolder = outputItem(QStringLiteral("a.txt"))->parent();
    const QString folderName = newFolder->text(0);
    findAction(page_->outputBar(), QStringLiteral("Commit"))->trigger();
    QVERIFY(page_->outputTree()->isBusy());  // "Committing" shows over the output tree
    workspace::InfoBar* bar = page_->infoBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWait);
    QCOMPARE(bar->title(), QStringLiteral("Commit"));
    QVERIFY2(bar->severity() == workspace::InfoBar::Severity::Success, qPrintable(bar->text()));
    QCOMPARE(bar->text(), QStringLiteral("content successfully committed"));
    QVERIFY(bar->remainingMs() <= 3000);

    QCOMPARE(readFile(outDir_ + "/fixture/sub/b.txt"), QByteArray("world"));
    QCOMPARE(readFile(outDir_ + "/fixture/sub/c.txt"), QByteArray("again"));
    QCOMPARE(readFile(outDir_ + "/fixture/" + folderName + "/a.txt"), QByteArray("hello"));
    // The commit empties the output tree.
    QTRY_VERIFY_WITH_TIMEOUT(!outputItem(QStringLiteral("b.txt")), kWait);
  }

  void removeTakesRecordsOutOfTheInputTree() {
    app_->dialogs().pickFolder = [&](QWidget*, const QString&) { return fixture_ + "/sub"; };
    findAction(page_->inputBar(), QStringLiteral("Add local directory"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("c.txt")) && !page_->inputTree()->isBusy(), kWait);
    inputItem(QStringLiteral("c.txt"))->setCheckState(0, Qt::Checked);
    findAction(page_->inputBar(), QStringLiteral("Remove"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!inputItem(QStringLiteral("c.txt")), kWait);
    QVERIFY(inputItem(QStringLiteral("b.txt")));
    QCOMPARE(app_->inputSelectionProvider()->value(), QList<int>{});
  }

  void queryFiltersBothTreesUntilCleared() {
    QVERIFY(inputItem(QStringLiteral("b.txt")));
    auto* clear = page_->inputTree()->findChild<QPushButton*>(QStringLiteral("clearQuery"));
    QVERIFY(clear);
    QVERIFY(!clear->isVisible());
    app_->setQuery(QStringLiteral("Extension=md"));
    QTRY_VERIFY_WITH_TIMEOUT(!inputItem(QStringLiteral("b.txt")) && clear->isVisible(), kWait);
    clear->click();
    QVERIFY(!app_->inputQueryRecordsProvider()->value());
    QVERIFY(!app_->outputQueryRecordsProvider()->value());
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("b.txt")) && !clear->isVisible(), kWait);
  }

  void tableLayoutsListTheServersTableDefinitions() {
    settings::DefinitionLists* lists = app_->definitions();
    QTRY_VERIFY_WITH_TIMEOUT(lists->loadedAvailable(pb::DEFINITION_TYPE_TABLE), kWait);
    const QStringList labels = *lists->loadedAvailable(pb::DEFINITION_TYPE_TABLE);
    QMenu* menu = page_->outputBar()->tableLayoutsMenu();
    emit menu->aboutToShow();
    QStringList shown;
    for (QAction* a : menu->actions()) shown.append(a->text());
    QCOMPARE(shown, labels);
  }

  void addsChosenFilesOneAfterAnother() {
    QVERIFY(writeFile(dir_.path() + "/loose/one.csv", "1"));
    QVERIFY(writeFile(dir_.path() + "/loose/two.csv", "2"));
    QString asked;
    app_->dialogs().pickFiles = [&](QWidget*, const QString& title) {
      asked = title;
      return QList<QUrl>{QUrl::fromLocalFile(dir_.path() + "/loose/one.csv"), QUrl("https://example.org/x.csv"),
                         QUrl::fromLocalFile(dir_.path() + "/loose/two.csv")};
    };
    findAction(page_->inputBar(), QStringLiteral("Add local file(s)"))->trigger();
    QCOMPARE(asked, QStringLiteral("Add file(s)"));
    QVERIFY(page_->inputTree()->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!page_->inputTree()->isBusy(), kWait);
    QVERIFY(inputItem(QStringLiteral("one.csv")));
    QVERIFY(inputItem(QStringLiteral("two.csv")));
    QVERIFY(!inputItem(QStringLiteral("x.csv")));
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
