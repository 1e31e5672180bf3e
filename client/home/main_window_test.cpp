// The whole window against the real server, driven by key presses and clicks as a user would:
// the menu bar's shortcuts, the tree keys (tick, copy, rename, remove), undo and redo,
// shift-click ranges, failures shown on the page where they happened, the output directory
// above the output tree, added folders opened, and the layout kept between two runs.
#include <QtTest>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include "app/app_state.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "home/app_menus.h"
#include "home/home_frames.h"
#include "home/main_window.h"
#include "home/navigation_pane.h"
#include "workspace/search/search_field.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/view/workspace_actions.h"
#include "workspace/view/workspace_page.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/info_bar.h"
#include "workspace/widgets/record_tree_view.h"
#include "tests/dialogs.h"
#include "tests/real_server.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

// Milliseconds, so 30 seconds at the most; a wait ends as soon as its condition holds, and the
// full time is spent only on a failure.
constexpr int kWait = 30000;

using testing::writeFile;

// Every action reachable from a menu, submenus included.
void collect(QMenu* menu, QSet<QAction*>& out) {
  // An entry that opens a submenu is put in the set itself, and then the entries below it are
  // collected too. An action reached through two menus counts once.
  for (QAction* a : menu->actions()) {
    out.insert(a);
    if (a->menu()) collect(a->menu(), out);
  }
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and they share one window and one
// workspace. Later slots build on earlier ones: treeKeys turns a.txt into a.txt.old and removes
// d.txt, and the slots after it look for those names. Moving a slot can break the ones behind it.
class MainWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString server_, fixture_;
  // Declared before the window, so destroyed after it: the window is handed this object as a plain
  // pointer.
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<home::MainWindow> window_;

  // Both runs of the window get the same options, so the second starts with the same server path
  // and working folder as the first.
  client::Connection::Options options() const {
    client::Connection::Options o;
    o.serverPath = server_;
    o.workingFolder = dir_.path() + "/work";
    return o;
  }
  home::HomePage* home() const { return window_->homePage(); }
  // The cast gives null when the page has another type, and the helpers below use the result
  // unchecked. They also need the home frame, as homePage() is null until that is built.
  workspace::RecordsPage* records() const {
    return qobject_cast<workspace::RecordsPage*>(home()->page(home::kWorkspace));
  }
  QTableView* dataEntryView() const {
    return qobject_cast<dataentry::DataEntryPage*>(home()->page(home::kDataEntry))->table()->view();
  }
  workspace::RecordTreeView* inputTree() const { return records()->inputTree(); }
  workspace::RecordTreeModel* inputModel() const { return records()->inputModel(); }
  bool openWindow() {
    window_ = std::make_unique<home::MainWindow>(options(), settings_.get());
    window_->show();
    // Shortcuts fire only in the active window, so key presses sent before this point could be
    // lost.
    if (!QTest::qWaitForWindowActive(window_.get())) return false;
    // True only once the home frame is up; the start-up frame alone is not enough, nor is the
    // error frame.
    return QTest::qWaitFor([&] { return window_->frame() == home::MainWindow::Frame::Home; }, kWait);
  }
  bool closeWindow() {
    // Work added here was never saved: closing asks, and it is given up.
    QPointer<QTimer> discard =
        testing::answerNextDialog([](QWidget* modal) { testing::clickButton(modal, QStringLiteral("Discard")); });
    // The answer is armed before this call because a modal question would hold close() until
    // someone replies.
    window_->close();
    const bool closed = QTest::qWaitFor([&] { return !window_->isVisible(); }, 10000);
    // The QPointer turns null if the timer has already been deleted, and deleting null does
    // nothing. A timer still waiting must go, or it would answer a later dialog.
    delete discard;
    // The window is destroyed even when it did not close in time, so window_ is null after every
    // call, whatever is returned.
    window_.reset();
    return closed;
  }
  // Puts the keyboard on the input tree's row of `name`.
  void focusRow(const QString& name) {
    // Found records have ids above 0, and the slots below take a negative result as "not listed".
    // A failed check leaves this helper only: the calling slot runs on with the failure recorded.
    const int id = inputModel()->findRecord(name);
    QVERIFY(id > 0);
    inputTree()->view()->setFocus();
    inputTree()->showRecord(id);
    QCOMPARE(inputTree()->currentRecord(), id);
  }
  void press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(target, Qt::Key(key), mods);
  }

 private slots:
  void initTestCase() {
    server_ = testing::realServerPath();
    // A skip here skips the test slots as well. cleanupTestCase still runs, which is why it looks
    // at window_ first.
    if (server_.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    // Our own data directory and settings: the user's are never touched.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    // Set before the window is made, so that whatever it starts inherits both variables.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    fixture_ = dir_.path() + "/fixture";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
      QVERIFY(writeFile(fixture_ + "/" + name, name));
    // Kept outside the fixture folder, so that adding the fixture does not bring e.txt in;
    // addedFoldersOpenAsTheFirstListingDid adds it later.
    QVERIFY(writeFile(dir_.path() + "/later/inner/e.txt", "e"));
    settings_ = std::make_unique<QSettings>(dir_.path() + "/layout.ini", QSettings::IniFormat);
    QVERIFY(openWindow());
    window_->appState()->setPollScale(0.5);
    // Stands in for the folder dialog and must be in place before the action is triggered below.
    window_->appState()->dialogs().pickFolder = [this](QWidget*, const QString&) { return fixture_; };
    QTest::keyClick(window_.get(), Qt::Key_1, Qt::ControlModifier);
    QAction* add = nullptr;
    // The action is found by its visible text, so a changed label leaves `add` null and fails the
    // check that follows.
    for (QAction* a : records()->inputBar()->addMenu()->actions())
      if (a->text() == QStringLiteral("Add local directory")) add = a;
    QVERIFY(add);
    add->trigger();
    // The trigger returns before the records are listed, and the slots need the fixture's rows in
    // the model.
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("d.txt") > 0, kWait);
  }

  void cleanupTestCase() {
    if (window_) QVERIFY(closeWindow());
  }

  void pageShortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("page");
    // Relies on the digit keys having consecutive codes: i = 3 gives the row "Ctrl+4" with Key_1 +
    // 3 = Key_4 and page 3.
    for (int i = 0; i < 7; ++i) QTest::addRow("Ctrl+%d", i + 1) << int(Qt::Key_1 + i) << i;
  }
  void pageShortcuts() {
    QFETCH(int, key);
    QFETCH(int, page);
    press(window_.get(), key, Qt::ControlModifier);
    QCOMPARE(home()->currentIndex(), page);
  }

  void menusHoldEveryBarCommand() {
    QSet<QAction*> inMenus;
    for (QAction* top : window_->menuBar()->actions())
      if (top->menu()) collect(top->menu(), inMenus);
    QStringList missing;
    for (QToolBar* bar : QList<QToolBar*>{records()->inputBar(), records()->outputBar()}) {
      QSet<QAction*> onBar;
      for (QAction* a : bar->actions()) {
        // For a button with a menu the entries are what must be in the menu bar; the button's own
        // action is not asked for.
        if (a->menu()) collect(a->menu(), onBar);
        else onBar.insert(a);
      }
      // Missing texts are gathered from both bars before the check, so one failure names them all.
      for (QAction* a : onBar)
        if (!a->isSeparator() && !inMenus.contains(a)) missing.append(a->text());
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    QCOMPARE(window_->menus()->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  }

  void f5ReadsEverythingAgain() {
    service::Revisions& revisions = window_->appState()->revisions();
    // Copies taken before the key press, to compare with afterwards.
    const auto input = revisions.value(service::Rev::InputGraph);
    const auto metadata = revisions.value(service::Rev::Metadata);
    press(window_.get(), Qt::Key_F5);
    // Checked without waiting: the key press must have raised both revisions by the time it
    // returns.
    QVERIFY(revisions.value(service::Rev::InputGraph) > input);
    QVERIFY(revisions.value(service::Rev::Metadata) > metadata);
  }

  void f1OpensTheKeyboardReference() {
    press(window_.get(), Qt::Key_F1);
    // Looked up straight after the key press, which works only if opening the dialog does not
    // block until it is closed.
    auto* dialog = window_->findChild<QDialog*>(QStringLiteral("keyboardReference"));
    QVERIFY(dialog);
    QStringList rows;
    // Visits nested items as well and joins the first two columns, so a command and its key read
    // as "Quit=Ctrl+Q".
    for (QTreeWidgetItemIterator it(dialog->findChild<QTreeWidget*>()); *it; ++it)
      rows.append((*it)->text(0) + "=" + (*it)->text(1));
    QVERIFY2(rows.contains("Quit=Ctrl+Q"), qPrintable(rows.join("; ")));
    QVERIFY(rows.contains("Tick all=Ctrl+A"));
    QVERIFY(rows.contains("Refresh=F5"));
    dialog->close();
    // The offscreen platform leaves no window active once the dialog is gone; a desktop gives
    // the focus back to the window, as done here.
    QTRY_VERIFY(!window_->findChild<QDialog*>(QStringLiteral("keyboardReference")));
    // The next slot starts with a shortcut, which needs an active window.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void treeKeys() {
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    QTreeView* view = inputTree()->view();
    // Sets the current row that Space, copy and rename act on below; ticking and unticking
    // everything must leave it where it is.
    focusRow("a.txt");
    press(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(inputModel()->tickedCount(), inputModel()->snapshot()->size());
    press(view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(inputModel()->tickedCount(), 0);
    press(view, Qt::Key_Space);
    QCOMPARE(inputModel()->checkState(inputModel()->findRecord("a.txt")), Qt::Checked);
    press(view, Qt::Key_Space);
    QCOMPARE(inputModel()->tickedCount(), 0);

    // Emptied first, so that old text cannot satisfy the wait for the path.
    QApplication::clipboard()->clear();
    press(view, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), fixture_ + "/a.txt");
    press(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a.txt"));

    // F2 renames the record the row shows.
    records()->actions()->setAskName([](QWidget*, const QString& now) { return std::optional(now + ".old"); });
    // The name prompt is replaced by one that appends ".old", so a.txt becomes a.txt.old and keeps
    // that name for the slots that follow.
    press(view, Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("a.txt.old") > 0, kWait);

    // Delete removes the ticked records.
    focusRow("d.txt");
    // Only d.txt is ticked at this point, so c.txt still being listed shows that Delete kept to
    // the ticked record.
    press(view, Qt::Key_Space);
    press(view, Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("d.txt") < 0, kWait);
    QVERIFY(inputModel()->findRecord("c.txt") > 0);
  }

  void shiftClickTicksARange() {
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    QTreeView* view = inputTree()->view();
    // Starts from no ticks, so that what is found below comes from the two clicks alone.
    inputModel()->tickAll(Qt::Unchecked);
    const QModelIndex first = inputModel()->indexOfRecord(inputModel()->findRecord("a.txt.old"));
    const QModelIndex last = inputModel()->indexOfRecord(inputModel()->findRecord("c.txt"));
    QVERIFY(first.isValid() && last.isValid());
    // The plain click ticks the first row and sets the start of the range that the shift-click
    // completes.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->visualRect(last).center());
    QStringList ticked;
    // Walks to the last row in view order, not just to c.txt, so a tick that ran past the end of
    // the range would show up as an extra name.
    for (QModelIndex i = first; i.isValid(); i = view->indexBelow(i))
      if (i.data(Qt::CheckStateRole).toInt() == Qt::Checked) ticked.append(i.data().toString());
    QCOMPARE(ticked, (QStringList{"a.txt.old", "b.txt", "c.txt"}));
    // Shift-clicking the end again unticks the same range.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->visualRect(first).center());
    QCOMPARE(inputModel()->tickedCount(), 0);
  }

  // Ctrl+Z and Ctrl+Shift+Z through the Edit menu, whose entries name the step.
  void undoAndRedoFromTheKeyboard() {
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    QTreeView* view = inputTree()->view();
    inputModel()->tickAll(Qt::Unchecked);
    focusRow("c.txt");
    press(view, Qt::Key_Space);
    press(view, Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("c.txt") < 0, kWait);
    QAction* undo = window_->menus()->undoAction();
    QAction* redo = window_->menus()->redoAction();
    // The entry's text is waited for separately, as it may change later than the tree does.
    QTRY_COMPARE(undo->text(), QStringLiteral("Undo Remove"));
    // A new step leaves nothing to redo.
    QVERIFY(undo->isEnabled() && !redo->isEnabled());
    press(view, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("c.txt") > 0, kWait);
    QCOMPARE(redo->text(), QStringLiteral("Redo Remove"));
    QVERIFY(redo->isEnabled());
    press(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("c.txt") < 0, kWait);
    // Undone once more so that c.txt is back for the later slots; f3FindsTheNextNameInTheTree
    // steps onto it.
    press(view, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("c.txt") > 0, kWait);
  }

  void searchAppliesAQueryOrSaysWhereItIsWrong() {
    // Starts on page 3, so that Ctrl+F has to change the page as well as move the focus.
    press(window_.get(), Qt::Key_4, Qt::ControlModifier);
    press(window_.get(), Qt::Key_F, Qt::ControlModifier);  // from another page: to the field
    workspace::SearchField* search = records()->searchField();
    QLineEdit* edit = search->edit();
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(home()->currentIndex(), int(home::kWorkspace));
    QCOMPARE(edit->accessibleName(), QStringLiteral("Search"));
    // The schema's fields are among the completions.
    QAbstractItemModel* words = search->completer()->model();
    // The match starts at the first row and stops at one exact hit. The words are expected with
    // their "=" at the end.
    QVERIFY(!words->match(words->index(0, 0), Qt::DisplayRole, "Extension=", 1, Qt::MatchExactly).isEmpty());
    QVERIFY(!words->match(words->index(0, 0), Qt::DisplayRole, "sorrelby:input_name=", 1, Qt::MatchExactly).isEmpty());

    // The first size is accepted and the second is not, so the message must name "big" alone, and
    // that word must be the selected text, ready to be typed over.
    QTest::keyClicks(edit, "Sizes=<1KB,big");
    press(edit, Qt::Key_Return);
    QVERIFY2(search->problemLabel()->text().contains("\"big\" is not a size group"),
             qPrintable(search->problemLabel()->text()));
    QCOMPARE(edit->selectedText(), QStringLiteral("big"));
    // One bad value rejects the whole query: the good half is not applied either.
    QVERIFY(!window_->appState()->queries().input()->value().has_value());

    // The rejected text stays in the field, and the next query would be typed into it.
    edit->clear();
    // Only the renamed record carries a name of its own (the extension still comes from its path).
    const QString query = QStringLiteral("sorrelby:input_name=a.txt.old");
    QTest::keyClicks(edit, query);
    press(edit, Qt::Key_Return);
    QVERIFY(search->problemLabel()->text().isEmpty());
    QCOMPARE(window_->appState()->queries().input()->value(), std::optional<QString>(query));
    // b.txt has no name of its own, so it leaves the listing once the query is applied.
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("b.txt") < 0, kWait);
    QVERIFY(inputModel()->findRecord("a.txt.old") > 0);
    // Clearing takes away both the applied query and the typed text.
    search->clearAction()->trigger();
    QVERIFY(!window_->appState()->queries().input()->value().has_value());
    QVERIFY(edit->text().isEmpty());
    // Waits for the full listing, because the next slot moves through b.txt and c.txt.
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("b.txt") > 0, kWait);
  }

  void f3FindsTheNextNameInTheTree() {
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    focusRow("a.txt.old");
    QLineEdit* edit = records()->searchField()->edit();
    // No Return is pressed, so the text serves F3 without being applied as a query. Its capitals
    // show that case is ignored.
    edit->setText(".TXT");
    press(inputTree()->view(), Qt::Key_F3);
    // The starting row a.txt.old holds ".txt" too, so landing on b.txt shows that the search
    // begins after the current row.
    QCOMPARE(inputTree()->currentRecord(), inputModel()->findRecord("b.txt"));
    press(inputTree()->view(), Qt::Key_F3);
    QCOMPARE(inputTree()->currentRecord(), inputModel()->findRecord("c.txt"));
    edit->setText("no such name");
    press(inputTree()->view(), Qt::Key_F3);
    // Without a match the current row stays put, and the reason appears under the search field.
    QCOMPARE(inputTree()->currentRecord(), inputModel()->findRecord("c.txt"));
    QVERIFY(records()->searchField()->problemLabel()->text().startsWith("No name holds"));
    edit->clear();
  }

  void addingFilesSaysWhatCameOfIt() {
    QVERIFY(writeFile(dir_.path() + "/more/x.txt", "x"));
    QVERIFY(writeFile(dir_.path() + "/more/y.txt", "y"));
    window_->appState()->dialogs().pickFiles = [this](QWidget*, const QString&) {
      return QList<QUrl>{QUrl::fromLocalFile(dir_.path() + "/more/x.txt"), QUrl::fromLocalFile(dir_.path() + "/more/y.txt")};
    };
    // Hidden first, so that the bar becoming visible below can only come from this adding.
    records()->infoBar()->hide();
    QAction* addFiles = nullptr;
    for (QAction* a : records()->inputBar()->addMenu()->actions())
      if (a->text() == QStringLiteral("Add local file(s)")) addFiles = a;
    QVERIFY(addFiles);
    addFiles->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(records()->infoBar()->isVisible(), kWait);
    QCOMPARE(records()->infoBar()->title(), QStringLiteral("Added"));
    // One summary per file, in the order they were added.
    QCOMPARE(records()->infoBar()->text().count(QStringLiteral("added")), 2);
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("y.txt") > 0, kWait);  // the listing follows
  }

  void aFailureShowsOnThePageWhereItHappened() {
    // Ctrl+7 opens the Settings page, where the failure is then expected.
    press(window_.get(), Qt::Key_7, Qt::ControlModifier);
    // The name matches no vocabulary, so the request is bound to fail.
    window_->appState()->service().activateDefinition(pb::DEFINITION_TYPE_VOCAB, QStringLiteral("no such vocabulary"));
    QTRY_VERIFY_WITH_TIMEOUT(home()->noticeBar(home::kSettings)->isVisible(), kWait);
    QVERIFY(home()->noticeBar(home::kSettings)->text().startsWith("failed:"));
    // The text is compared, not the visibility, because the Workspace bar may still show the
    // summary from the slot before.
    QVERIFY(!records()->infoBar()->text().startsWith("failed:"));
  }

  void outputDirectoryShowsAboveTheOutputTree() {
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(records()->outputDirectoryLabel()->text(), QStringLiteral("Output directory: not set"));
    const QString out = dir_.path() + "/out";
    // Captures the path by value: the function outlives this slot, where `out` is a local.
    window_->appState()->dialogs().pickFolder = [out](QWidget*, const QString&) { return out; };
    records()->outputBar()->outputDirectoryAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(records()->outputDirectoryLabel()->text(), "Output directory: " + out, kWait);
    // The output tree was read again: the server's listing replaced the placeholder.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->appState()->outputRecordsProvider()->peek().data.placeholder, kWait);
  }

  void addedFoldersOpenAsTheFirstListingDid() {
    // Goes straight to the service, without the menu or the folder dialog.
    window_->appState()->service().addContent({dir_.path() + "/later"});
    QTRY_VERIFY_WITH_TIMEOUT(inputModel()->findRecord("e.txt") > 0, kWait);
    // A record can be in the model while its folder is shut in the view, so the open state is
    // checked on its own.
    QTRY_VERIFY(inputTree()->view()->isExpanded(inputModel()->indexOfRecord(inputModel()->findRecord("inner"))));
  }

  void layoutIsKeptBetweenRuns() {
    // The splitter is dragged where the user sees it: on the Workspace page.
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    // A new pane starts collapsed, so finding it expanded in the second run shows that the state
    // was restored.
    home()->pane()->setExpanded(true);
    window_->resize(1000, 700);
    QTest::qWait(100);  // laid out at the new size
    QSplitter* splitter = records()->treeSplitter();
    const int total = splitter->sizes()[0] + splitter->sizes()[2];
    // Only the two outer parts change and their sum is kept: with a total of 402 they get 100 and
    // 302, leaving the splitter nothing to share out.
    splitter->setSizes({total / 4, splitter->sizes()[1], total - total / 4});
    // Read back, since the splitter may adjust the sizes to its widgets' limits; the second run is
    // compared with what it really took.
    const QList<int> sizes = splitter->sizes();
    // Also makes Data entry the last page shown, which the second run must open on.
    press(window_.get(), Qt::Key_3, Qt::ControlModifier);
    QTableView* columns = dataEntryView();
    QVERIFY(columns->model()->columnCount() >= 2);
    // The title is compared along with the width, to be sure that both runs measure the same
    // column.
    const QString title = columns->model()->headerData(1, Qt::Horizontal).toString();
    columns->setColumnWidth(1, 555);
    // Destroys the window, so `splitter` and `columns` must not be used after this; the checks
    // below fetch their widgets again.
    QVERIFY(closeWindow());

    QVERIFY(openWindow());
    QCOMPARE(window_->size(), QSize(1000, 700));
    QCOMPARE(home()->currentIndex(), int(home::kDataEntry));
    QVERIFY(home()->pane()->isExpanded());
    QCOMPARE(dataEntryView()->model()->headerData(1, Qt::Horizontal).toString(), title);
    QCOMPARE(dataEntryView()->columnWidth(1), 555);
    // The splitter is compared once its page is in front, and with a wait, since the layout may
    // settle later.
    press(window_.get(), Qt::Key_1, Qt::ControlModifier);
    QTRY_COMPARE(records()->treeSplitter()->sizes(), sizes);
  }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
