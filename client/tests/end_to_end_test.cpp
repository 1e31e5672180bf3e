// The whole road through the real server, driven through the same commands as the buttons:
// add a folder, checksum it, link it into the output tree, rearrange, set the output directory,
// commit, and find the files on disk.
#include <QtTest>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>
#include <QFrame>
#include <QMimeData>
#include <QUndoStack>

#include "app/app_state.h"
#include "client/connection.h"
#include "details/record_details_dialog.h"
#include "settings/definition_lists.h"
#include "tasks/task_list.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/view/workspace_page.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/info_bar.h"
#include "workspace/widgets/drop_plan.h"
#include "workspace/widgets/tree_drag_drop.h"
#include "workspace/widgets/record_tree_view.h"
#include "tests/real_server.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

using testing::writeFile;

constexpr int kWait = 30000;

QAction* findAction(QWidget* root, const QString& text) {
  for (QAction* a : root->findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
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

  // The record shown with this label (as the model holds it), or -1.
  int inputItem(const QString& label) const { return page_->inputModel()->findRecord(label); }
  int outputItem(const QString& label) const { return page_->outputModel()->findRecord(label); }
  // The label of the record's parent in the output tree.
  QString outputParentName(int id) const {
    workspace::SnapshotPtr s = page_->outputModel()->snapshot();
    const int node = s->node(id);
    return node > 0 ? s->name(s->parent(node)) : QString();
  }
  void tick(workspace::RecordTreeModel* model, int id) {
    QVERIFY(model->setData(model->indexOfRecord(id), Qt::Checked, Qt::CheckStateRole));
  }

 private slots:
  void initTestCase() {
    const QString server = testing::realServerPath();
    if (server.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    // A data directory of our own, so the user's configuration is never touched.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    fixture_ = dir_.path() + "/fixture";
    outDir_ = dir_.path() + "/out";
    QVERIFY(writeFile(fixture_ + "/a.txt", "hello"));
    QVERIFY(writeFile(fixture_ + "/sub/b.txt", "world"));
    QVERIFY(writeFile(fixture_ + "/sub/c.txt", "again"));
    QVERIFY(QDir().mkpath(outDir_));

    QString error;
    connection_ = testing::startRealServer(server, dir_.path() + "/work", kWait, &error);
    QVERIFY2(connection_, qPrintable(error));
    QVERIFY(!connection_->dataDirectory().isEmpty());

    app_ = std::make_unique<app::AppState>(connection_->client());
    app_->setPollScale(0.5);
    app_->dialogs().pickFiles = [](QWidget*, const QString&) { return QList<QUrl>{}; };
    page_ = std::make_unique<workspace::RecordsPage>(workspace::RecordsPageDeps{
        app_->service(), app_->inputRecordsProvider(), app_->outputRecordsProvider(), app_->inputSelectionProvider(),
        app_->outputSelectionProvider(), app_->queries(),
        app_->definitions().availableDefinitionsProvider(pb::DEFINITION_TYPE_TABLE), app_->recordDetails(),
        app_->dialogs()});
    page_->resize(1200, 700);
    page_->show();
  }

  void cleanupTestCase() {
    page_.reset();
    app_.reset();
    QVERIFY(testing::stopRealServer(connection_.get()));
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
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("fixture")) > 0 && !page_->inputTree()->isBusy(), kWait);
    QVERIFY(inputItem(QStringLiteral("a.txt")) > 0);
    QVERIFY(inputItem(QStringLiteral("b.txt")) > 0);
    // A small tree opens fully: the files are rows of the view.
    QVERIFY(page_->inputModel()->rowCount(page_->inputModel()->index(0, 0)) > 0);
    // Content and metadata changed; the output tree still shows its placeholder.
    QVERIFY(app_->revisions().value(service::Rev::Metadata) > 0);
    QCOMPARE(page_->outputModel()->index(0, 0).data().toString(), QStringLiteral("Output"));
    QVERIFY(app_->outputRecordsProvider()->peek().data.placeholder);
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
    const int id = inputItem(QStringLiteral("a.txt"));
    details::RecordDetailsDialog dialog(app_->recordDetailsProvider(id));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isLoaded(), kWait);
    const QString sha256 = QStringLiteral("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    bool found = false;
    for (const auto& [label, value] : rows(dialog.metadataTree())) found = found || value == sha256;
    QVERIFY2(found, "sha256 of a.txt not in its metadata");
  }

  void linksTickedRecordsIntoTheOutputTree() {
    const int folder = inputItem(QStringLiteral("fixture"));
    QVERIFY(folder > 0);
    tick(page_->inputModel(), folder);
    QVERIFY(app_->inputSelectionProvider()->value().contains(folder));
    page_->linkToOutput()->click();
    QTRY_VERIFY_WITH_TIMEOUT(outputItem(QStringLiteral("fixture")) > 0 && outputItem(QStringLiteral("b.txt")) > 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("a.txt")) < 0, kWait);  // moved out of the input tree
    // The ticked records left the input tree, and their ticks with them.
    QTRY_COMPARE_WITH_TIMEOUT(app_->inputSelectionProvider()->value(), QList<int>{}, kWait);
  }

  void outputEditAddsAFolderAboveARecord() {
    const int aId = outputItem(QStringLiteral("a.txt"));
    QVERIFY(aId > 0);
    // The edit must keep this branch open.
    workspace::RecordTreeModel* model = page_->outputModel();
    QTreeView* view = page_->outputTree()->view();
    const QPersistentModelIndex sub(model->indexOfRecord(outputItem(QStringLiteral("sub"))));
    view->expand(sub);
    QVERIFY(view->isExpanded(sub));
    page_->outputTree()->openContextMenu(aId, QPoint(50, 50));
    QMenu* menu = page_->outputTree()->findChild<QMenu*>();
    QVERIFY(menu);
    QStringList labels;
    for (QAction* action : menu->actions()) labels.append(action->text());
    QVERIFY(labels.contains(QStringLiteral("Move into folder above")));  // a.txt hangs below "fixture"
    QVERIFY(!labels.contains(QStringLiteral("Flatten")));  // a file has no children
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Add folder")) action->trigger();
    menu->close();
    // a.txt now hangs below a new folder, which hangs where a.txt was.
    QTRY_VERIFY_WITH_TIMEOUT(outputItem(QStringLiteral("a.txt")) == aId &&
                                 outputParentName(aId) != QStringLiteral("fixture"),
                             kWait);
    // The open branch stayed open, found by record id.
    QCOMPARE(app_->outputSelectionProvider()->value(), QList<int>{});
    QVERIFY(sub.isValid());
    QCOMPARE(sub.data().toString(), QStringLiteral("sub"));
    QVERIFY(view->isExpanded(sub));
  }

  void commitWithoutOutputDirectoryShowsTheError() {
    workspace::InfoBar* bar = page_->infoBar();
    bar->hide();  // the summary of the files added earlier
    findAction(page_->outputBar(), QStringLiteral("Commit"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWait);
    QCOMPARE(bar->title(), QStringLiteral("Commit"));
    QVERIFY(bar->severity() == workspace::InfoBar::Severity::Error);
    QCOMPARE(bar->text(), QStringLiteral("output location has not been set"));
    QVERIFY(bar->remainingMs() > 170000);  // an error stays for three minutes unless closed
    QVERIFY(outputItem(QStringLiteral("b.txt")) > 0);  // nothing was committed
    bar->hide();
  }

  void setsTheOutputDirectoryAndCommits() {
    app_->dialogs().pickFolder = [&](QWidget*, const QString& title) {
      return title == QStringLiteral("Set output directory") ? outDir_ : QString();
    };
    const quint64 metadata = app_->revisions().value(service::Rev::Metadata);
    const quint64 outputGraph = app_->revisions().value(service::Rev::OutputGraph);
    findAction(page_->outputBar(), QStringLiteral("Set output directory"))->trigger();
    // The directory is metadata of the output root, and the root's name shows it: the output
    // tree is read again.
    QTRY_VERIFY_WITH_TIMEOUT(app_->revisions().value(service::Rev::Metadata) > metadata, kWait);
    QVERIFY(app_->revisions().value(service::Rev::OutputGraph) > outputGraph);

    const QString folderName = outputParentName(outputItem(QStringLiteral("a.txt")));
    QAction* commit = findAction(page_->outputBar(), QStringLiteral("Commit"));
    commit->trigger();
    QVERIFY(page_->outputTree()->isBusy());  // "Committing" shows over the output tree
    // A second click while it runs starts nothing: the command is off until the job ends.
    QVERIFY(!commit->isEnabled());
    commit->trigger();
    workspace::InfoBar* bar = page_->infoBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWait);
    QCOMPARE(bar->title(), QStringLiteral("Commit"));
    QVERIFY2(bar->severity() == workspace::InfoBar::Severity::Success, qPrintable(bar->text()));
    QVERIFY2(bar->text().startsWith(QStringLiteral("content successfully committed")) &&
                 bar->text().endsWith(QStringLiteral(" to ") + outDir_),
             qPrintable(bar->text()));
    QVERIFY(bar->linkText().contains(QStringLiteral("Open folder")));
    QCOMPARE(bar->remainingMs(), 0);  // the result stays until closed
    QVERIFY(commit->isEnabled());
    QTest::qWait(300);  // a second job would have ended by now and replaced the notice
    QVERIFY(bar->isVisible() && bar->severity() == workspace::InfoBar::Severity::Success);
    // The notice has its own row below the trees: its coming never moves a tree under the pointer.
    QVERIFY(page_->outputTree()->mapTo(page_.get(), QPoint(0, page_->outputTree()->height())).y() <=
            bar->geometry().top());

    QCOMPARE(readFile(outDir_ + "/fixture/sub/b.txt"), QByteArray("world"));
    QCOMPARE(readFile(outDir_ + "/fixture/sub/c.txt"), QByteArray("again"));
    QCOMPARE(readFile(outDir_ + "/fixture/" + folderName + "/a.txt"), QByteArray("hello"));
    // The commit empties the output tree.
    QTRY_VERIFY_WITH_TIMEOUT(outputItem(QStringLiteral("b.txt")) < 0, kWait);
  }

  void removeTakesRecordsOutOfTheInputTree() {
    app_->dialogs().pickFolder = [&](QWidget*, const QString&) { return fixture_ + "/sub"; };
    findAction(page_->inputBar(), QStringLiteral("Add local directory"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("c.txt")) > 0 && !page_->inputTree()->isBusy(), kWait);
    QAction* remove = findAction(page_->inputBar(), QStringLiteral("Remove"));
    page_->inputModel()->clearTicks();
    // Nothing ticked: Remove and the link button have nothing to act on, and say so.
    QTRY_VERIFY(!remove->isEnabled());
    QVERIFY(!page_->linkToOutput()->isEnabled());
    QCOMPARE(page_->inputTickedLabel()->text(), QStringLiteral("Nothing ticked"));
    tick(page_->inputModel(), inputItem(QStringLiteral("c.txt")));
    QTRY_VERIFY(remove->isEnabled());
    QVERIFY(page_->linkToOutput()->isEnabled());
    QCOMPARE(page_->inputTickedLabel()->text(), QStringLiteral("1 ticked"));
    remove->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("c.txt")) < 0, kWait);
    QVERIFY(inputItem(QStringLiteral("b.txt")) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(app_->inputSelectionProvider()->value(), QList<int>{}, kWait);
  }

  void queryFiltersBothTreesUntilCleared() {
    QVERIFY(inputItem(QStringLiteral("b.txt")) > 0);
    auto* clear = page_->inputTree()->findChild<QPushButton*>(QStringLiteral("clearQuery"));
    QVERIFY(clear);
    QVERIFY(!clear->isVisible());
    app_->queries().setQuery(QStringLiteral("Extension=md"));
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("b.txt")) < 0 && clear->isVisible(), kWait);
    clear->click();
    QVERIFY(!app_->inputQueryRecordsProvider()->value());
    QVERIFY(!app_->outputQueryRecordsProvider()->value());
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("b.txt")) > 0 && !clear->isVisible(), kWait);
  }

  void tableLayoutsListTheServersTableDefinitions() {
    settings::DefinitionLists* lists = &app_->definitions();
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
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("one.csv")) > 0, kWait);
    QVERIFY(inputItem(QStringLiteral("two.csv")) > 0);
    QVERIFY(inputItem(QStringLiteral("x.csv")) < 0);
  }

  // Drags as the desktop delivers them: files from the file manager onto the input tree, input
  // records onto the output tree, output records inside it; impossible drops are refused.
  void dragAndDropAddsLinksAndMoves() {
    QVERIFY(writeFile(dir_.path() + "/dropped/d1.txt", "1"));
    QVERIFY(writeFile(dir_.path() + "/dropped/inner/d2.txt", "2"));
    // Delivers a drag over `tree` at `pos` as the desktop does (enter, then a move): whether the
    // tree would take it there. The drag stays over the tree until `leave` or `drop`.
    auto over = [](workspace::RecordTreeView* tree, QMimeData* mime, QPoint pos) {
      QWidget* viewport = tree->view()->viewport();
      QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &enter);
      if (!enter.isAccepted()) return false;
      QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
      return move.isAccepted();
    };
    auto leave = [](workspace::RecordTreeView* tree) {
      QDragLeaveEvent gone;
      QApplication::sendEvent(tree->view()->viewport(), &gone);
    };
    auto drag = [&](workspace::RecordTreeView* tree, QMimeData* mime, QPoint pos, bool drop) {
      const bool taken = over(tree, mime, pos);
      if (!taken || !drop) {
        leave(tree);
        return taken;
      }
      QDropEvent release(QPointF(pos), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(tree->view()->viewport(), &release);
      return release.isAccepted();
    };
    auto rowCentre = [](workspace::RecordTreeView* tree, int id) {
      const QModelIndex index = tree->model()->indexOfRecord(id);
      tree->view()->scrollTo(index);
      return tree->view()->visualRect(index).center();
    };
    workspace::RecordTreeView* in = page_->inputTree();
    workspace::RecordTreeView* out = page_->outputTree();
    const QPoint empty(20, out->view()->viewport()->height() - 5);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir_.path() + "/dropped"), QUrl("https://example.org/y.txt")});
    QVERIFY(!drag(out, &files, empty, false));  // files go to the input tree only
    QVERIFY(over(in, &files, QPoint(20, 20)));
    auto* outline = in->findChild<QFrame*>(QStringLiteral("dropOutline"));
    QVERIFY(outline->isVisible());  // the target shows
    leave(in);
    QVERIFY(!outline->isVisible());
    QVERIFY(drag(in, &files, QPoint(20, 20), true));
    QTRY_VERIFY_WITH_TIMEOUT(inputItem(QStringLiteral("d2.txt")) > 0 && !in->isBusy(), kWait);
    const int folder = inputItem(QStringLiteral("dropped"));

    // Records onto the input tree are no drop; onto the output tree they are linked there.
    auto* inDrags = in->view()->findChild<workspace::TreeDragDrop*>();
    QVERIFY(inDrags);
    QCOMPARE(inDrags->draggedIds(folder).size(), 4);  // the folder and all below it
    std::unique_ptr<QMimeData> fromInput(workspace::recordsMime(false, inDrags->draggedIds(folder)));
    QVERIFY(!drag(in, fromInput.get(), QPoint(20, 20), false));
    QVERIFY(drag(out, fromInput.get(), empty, true));
    QTRY_VERIFY_WITH_TIMEOUT(outputItem(QStringLiteral("d1.txt")) > 0, kWait);
    QCOMPARE(app_->history().stack()->undoText(), QStringLiteral("Link to output"));

    // Inside the output tree: a folder cannot go below itself; a file moves into a folder.
    const int inner = outputItem(QStringLiteral("inner"));
    std::unique_ptr<QMimeData> folderItself(workspace::recordsMime(true, {folder}));
    QVERIFY(!drag(out, folderItself.get(), rowCentre(out, inner), false));
    std::unique_ptr<QMimeData> file(workspace::recordsMime(true, {outputItem(QStringLiteral("d1.txt"))}));
    QCOMPARE(outputParentName(outputItem(QStringLiteral("d1.txt"))), QStringLiteral("dropped"));
    QVERIFY(drag(out, file.get(), rowCentre(out, inner), true));
    QTRY_COMPARE_WITH_TIMEOUT(outputParentName(outputItem(QStringLiteral("d1.txt"))), QStringLiteral("inner"), kWait);
    // A drop is a step of the history like the buttons' edits.
    QCOMPARE(app_->history().stack()->undoText(), QStringLiteral("Move"));
    app_->history().stack()->undo();
    QTRY_COMPARE_WITH_TIMEOUT(outputParentName(outputItem(QStringLiteral("d1.txt"))), QStringLiteral("dropped"), kWait);
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
