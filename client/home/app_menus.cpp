/*
 * Fills the window's menu bar mostly by sharing QActions that the Workspace page's command bars
 * and search field already use, so a command's state and shortcut live in one place. The
 * constructor makes the fixed menus; attach then lends the page's actions to Edit, View, Workspace
 * and Jobs, adds some of its own, and notes them in pageActions_, from which the next attach
 * empties the menus again. That list holds plain pointers, so attach(nullptr) has to run while the
 * old home frame still exists. Undo and Redo stand apart: they stay in Edit and follow the stack
 * last given to setUndoStack.
 */
#include "home/app_menus.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include "client/connection.h"
#include "home/home_frames.h"
#include "home/navigation_pane.h"
#include "home/pane_selection.h"
#include "workspace/search/search_field.h"
#include "workspace/view/workspace_actions.h"
#include "workspace/view/workspace_page.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/record_tree_view.h"

namespace sorrelby::home {

namespace {

// Menu texts mark their mnemonic with an ampersand, which a tree item would show literally:
// "&Quit" becomes "Quit". The text is taken by value because remove edits it in place.
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// Adds `action` to `menu` and remembers it, so attach(nullptr) can take it out again.
void lend(QMenu* menu, QAction* action, QList<QAction*>& lent) {
  menu->addAction(action);
  lent.append(action);
}

}  // namespace

AppMenus::AppMenus(QMainWindow* window) : QObject(window), window_(window) {
  QMenuBar* bar = window->menuBar();
  file_ = bar->addMenu(QStringLiteral("&File"));
  edit_ = bar->addMenu(QStringLiteral("&Edit"));
  view_ = bar->addMenu(QStringLiteral("&View"));
  workspace_ = bar->addMenu(QStringLiteral("&Workspace"));
  jobs_ = bar->addMenu(QStringLiteral("&Jobs"));
  help_ = bar->addMenu(QStringLiteral("&Help"));

  // Workspace-file commands go above this separator.
  fileEnd_ = file_->addSeparator();
  // With nothing above it the separator would be a stray line; insertFileActions shows it.
  fileEnd_->setVisible(false);
  // Quit closes the window instead of ending the application, so MainWindow::closeEvent can deal
  // with unsaved changes and stop the server first.
  quit_ = file_->addAction(QStringLiteral("&Quit"), window, &QWidget::close);
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setMenuRole(QAction::QuitRole);

  // Greyed until there is an edit history to follow (setUndoStack).
  undo_ = edit_->addAction(QStringLiteral("Undo"));
  undo_->setShortcut(QKeySequence::Undo);
  redo_ = edit_->addAction(QStringLiteral("Redo"));
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  // Takes the same path as a stack that has gone, so both actions start greyed with their bare
  // verbs as text.
  setUndoStack(nullptr);

  QAction* keys = help_->addAction(QStringLiteral("&Keyboard shortcuts"), this, &AppMenus::showKeyboardReference);
  keys->setShortcut(QKeySequence::HelpContents);
  help_->addAction(QStringLiteral("&About Sorrelby"), this, &AppMenus::showAbout)->setMenuRole(QAction::AboutRole);

  // The current row's context menu, in the Workspace menu.
  recordMenuHolder_ = new QMenu(QStringLiteral("Current record"), window);
  recordMenuHolder_->setObjectName(QStringLiteral("currentRecordMenu"));
  // Filled each time it opens, not in attach, because the current row can change at any moment in
  // between.
  connect(recordMenuHolder_, &QMenu::aboutToShow, this, [this] { fillCurrentRecord(recordMenuHolder_); });
  attach(nullptr);
}

// Inserting before fileEnd_ keeps the given order and leaves Quit last. The actions are not noted
// in pageActions_, so attach never takes them out; a QAction that is destroyed leaves its menus by
// itself.
void AppMenus::insertFileActions(const QList<QAction*>& actions) {
  file_->insertActions(fileEnd_, actions);
  fileEnd_->setVisible(true);
}

// Drops the links to the previous stack before making new ones; otherwise one Undo would step both
// histories. Disconnecting a link whose stack is already destroyed does nothing, so the old list
// needs no check.
void AppMenus::setUndoStack(QUndoStack* stack) {
  for (const auto& link : undoLinks_) disconnect(link);
  undoLinks_.clear();
  auto named = [](const QString& verb, const QString& step) {
    // The two-argument arg fills both places in one pass, so a step name that itself contains "%1"
    // or "%2" is shown as it is.
    return step.isEmpty() ? verb : QStringLiteral("%1 %2").arg(verb, step);
  };
  auto show = [this, named](QUndoStack* s) {
    undo_->setText(named(QStringLiteral("Undo"), s ? s->undoText() : QString()));
    redo_->setText(named(QStringLiteral("Redo"), s ? s->redoText() : QString()));
    undo_->setEnabled(s && s->canUndo());
    redo_->setEnabled(s && s->canRedo());
  };
  // Shows the stack's present state at once; the signals below only report later changes.
  show(stack);
  if (!stack) return;
  // The stack as context: every link ends with it.
  auto refresh = [stack, show] { show(stack); };
  undoLinks_ = {
      connect(undo_, &QAction::triggered, stack, &QUndoStack::undo),
      connect(redo_, &QAction::triggered, stack, &QUndoStack::redo),
      connect(stack, &QUndoStack::indexChanged, this, refresh),
      connect(stack, &QUndoStack::canUndoChanged, this, refresh),
      connect(stack, &QUndoStack::canRedoChanged, this, refresh),
      connect(stack, &QUndoStack::undoTextChanged, this, refresh),
      connect(stack, &QUndoStack::redoTextChanged, this, refresh),
      connect(stack, &QObject::destroyed, this, [show] { show(nullptr); }),
  };
}

// Empties the page menus and, given a home frame, fills them anew, so it can be called in any
// state. An action may stand in pageActions_ twice, as the remove action does for Edit and
// Workspace. That is harmless: only actions whose parent is this object are deleted, and those are
// noted once each.
void AppMenus::attach(HomePage* home) {
  for (QMenu* menu : {edit_, view_, workspace_, jobs_})
    for (QAction* a : pageActions_) menu->removeAction(a);
  // Separators and actions made here for the last home frame.
  for (QAction* a : pageActions_)
    if (a->parent() == this) delete a;
  pageActions_.clear();
  home_ = home;
  // Edit is left out because Undo and Redo remain in it without a home frame; the other three
  // would be empty.
  for (QMenu* menu : {view_, workspace_, jobs_}) menu->setEnabled(home != nullptr);
  if (!home) return;

  auto separator = [this](QMenu* menu) {
    auto* s = new QAction(this);
    s->setSeparator(true);
    lend(menu, s, pageActions_);
  };
  // For commands that have no QAction on the page to share. Parenting the action to this object is
  // what marks it for deletion in the next attach, and its connection to the slot ends with it.
  auto own = [this](QMenu* menu, const QString& text, const QKeySequence& keys, auto slot) {
    auto* a = new QAction(text, this);
    a->setShortcut(keys);
    connect(a, &QAction::triggered, this, slot);
    lend(menu, a, pageActions_);
    return a;
  };

  // ---- View: the pages, the pane's labels, refresh ----
  PaneSelection* panes = home->paneSelection();
  // Entry 0 gets Ctrl+1 and the name showPage1, entry 6 gets Ctrl+7 and showPage7. The limit of 9
  // stops at Ctrl+9, the last key code that is still a digit.
  for (int i = 0; i < home->pane()->entryCount() && i < 9; ++i) {
    QAction* a = own(view_, home->pane()->entryLabel(i), QKeySequence(Qt::CTRL | (Qt::Key_1 + i)),
                     [panes, i] { panes->paneChanged(i); });
    a->setObjectName(QStringLiteral("showPage%1").arg(i + 1));
  }
  separator(view_);
  NavigationPane* pane = home->pane();
  QAction* labels = own(view_, QStringLiteral("Show navigation labels"), QKeySequence(),
                        [pane](bool on) { pane->setExpanded(on); });
  labels->setCheckable(true);
  labels->setChecked(pane->isExpanded());
  // Follows changes made on the pane itself. setChecked emits toggled but not triggered, so this
  // does not call setExpanded again.
  connect(pane, &NavigationPane::expandedChanged, labels, &QAction::setChecked);

  auto* records = qobject_cast<workspace::RecordsPage*>(home->page(kWorkspace));
  if (!records) return;
  workspace::WorkspaceActions* actions = records->actions();
  workspace::InputCommandBar* in = records->inputBar();
  workspace::OutputCommandBar* out = records->outputBar();
  separator(view_);
  lend(view_, actions->refresh(), pageActions_);

  // ---- Edit: copy, ticks, rename, remove ----
  separator(edit_);
  for (QAction* a : {actions->copyPath(), actions->copyName()}) lend(edit_, a, pageActions_);
  separator(edit_);
  for (QAction* a : {actions->tickAll(), actions->tickNone(), actions->tickCurrent()}) lend(edit_, a, pageActions_);
  separator(edit_);
  for (QAction* a : {actions->rename(), in->removeAction()}) lend(edit_, a, pageActions_);
  separator(edit_);
  workspace::SearchField* search = records->searchField();
  for (QAction* a : {search->focusAction(), search->findNextAction()}) {
    lend(edit_, a, pageActions_);
    // The search field's actions outlive the next attach, so the link has the home frame as
    // context and ends with it.
    connect(a, &QAction::triggered, home, [panes] { panes->paneChanged(kWorkspace); });
  }

  // ---- Workspace: content, links, the current record's commands, the output directory ----
  auto toPage = [panes] { panes->paneChanged(kWorkspace); };
  lend(workspace_, in->addMenu()->menuAction(), pageActions_);
  lend(workspace_, in->removeAction(), pageActions_);
  separator(workspace_);
  // These two work the page's own link buttons. Clicking a disabled button does nothing, so the
  // button's state decides even if the menu entry looks enabled.
  QAction* toOutput = own(workspace_, QStringLiteral("Link ticked into the output tree"), QKeySequence(),
                          [records, toPage] {
                            toPage();
                            records->linkToOutput()->click();
                          });
  QAction* toInput = own(workspace_, QStringLiteral("Move ticked back to the input tree"), QKeySequence(),
                         [records, toPage] {
                           toPage();
                           records->linkToInput()->click();
                         });
  separator(workspace_);
  lend(workspace_, recordMenuHolder_->menuAction(), pageActions_);
  lend(workspace_, actions->viewMetadata(), pageActions_);
  separator(workspace_);
  lend(workspace_, out->outputDirectoryAction(), pageActions_);
  lend(workspace_, search->clearAction(), pageActions_);
  // The two entries are not shared with the page, so their enabled state is copied from the
  // buttons whenever the menu opens. With toOutput as context the link goes when attach deletes
  // both actions.
  connect(workspace_, &QMenu::aboutToShow, toOutput,
          [records, toOutput, toInput] {
            toOutput->setEnabled(records->linkToOutput()->isEnabled());
            toInput->setEnabled(records->linkToInput()->isEnabled());
          });

  // ---- Jobs: every job command of both bars, then the Tasks page ----
  for (QAction* a : in->actionsMenu()->actions()) lend(jobs_, a, pageActions_);
  separator(jobs_);
  for (QAction* a : in->metadataMenu()->actions()) lend(jobs_, a, pageActions_);
  separator(jobs_);
  for (QAction* a : out->metadataMenu()->actions()) lend(jobs_, a, pageActions_);
  separator(jobs_);
  for (QAction* a : out->packageMenu()->actions()) lend(jobs_, a, pageActions_);
  separator(jobs_);
  lend(jobs_, out->commitAction(), pageActions_);
  separator(jobs_);
  own(jobs_, QStringLiteral("Show tasks"), QKeySequence(), [panes] { panes->paneChanged(kTasks); });
}

// Rebuilds the submenu for the row that is current now. The borrowed menu is kept until the next
// opening, not freed on closing, because its entries must still exist when the chosen one is
// triggered. It may also be destroyed elsewhere in the meantime; the QPointer then reads null and
// the delete does nothing.
void AppMenus::fillCurrentRecord(QMenu* menu) {
  menu->clear();
  delete recordMenu_;
  auto* records = home_ ? qobject_cast<workspace::RecordsPage*>(home_->page(kWorkspace)) : nullptr;
  if (!records) return;
  workspace::RecordTreeView* tree = records->currentTree();
  // The tree's own context menu for its current row, lent entry by entry.
  recordMenu_ = tree->buildMenu(tree->currentRecord(), records);
  if (!recordMenu_) {
    menu->addAction(QStringLiteral("No record chosen: move to a row of a tree first"))->setEnabled(false);
    return;
  }
  menu->addActions(recordMenu_->actions());
}

// View is not in the list, so the user can still change pages while the server is gone.
void AppMenus::setCommandsEnabled(bool enabled) {
  for (QMenu* menu : {edit_, workspace_, jobs_}) menu->setEnabled(enabled);
}

// Lists the shortcuts as they stand when the dialog opens, grouped by menu. Only the direct
// entries of each menu are read, not those inside submenus, and a command lent to two menus is
// listed under both.
void AppMenus::showKeyboardReference() {
  auto* dialog = new QDialog(window_);
  dialog->setObjectName(QStringLiteral("keyboardReference"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Keyboard shortcuts"));
  auto* layout = new QVBoxLayout(dialog);
  auto* tree = new QTreeWidget;
  tree->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
  tree->setColumnCount(2);
  tree->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
  tree->setRootIsDecorated(false);
  // Read from the menus themselves, so the list never disagrees with them.
  for (QAction* top : window_->menuBar()->actions()) {
    if (!top->menu()) continue;
    // The heading is made at the first entry with a shortcut, so a menu without shortcuts gets
    // none.
    bool header = false;
    for (QAction* a : top->menu()->actions()) {
      if (a->shortcut().isEmpty()) continue;
      if (!header) {
        auto* group = new QTreeWidgetItem(tree, {plain(top->text())});
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        header = true;
      }
      new QTreeWidgetItem(tree, {plain(a->text()), a->shortcut().toString(QKeySequence::NativeText)});
    }
  }
  // A mouse gesture has no QAction to be read from, so it is added by hand.
  new QTreeWidgetItem(tree, {QStringLiteral("Tick every row between the last clicked and this one"),
                             QStringLiteral("Shift+Click")});
  tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(tree);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // The Close button has the reject role, so it arrives as rejected. Closing then frees the dialog
  // through WA_DeleteOnClose, and each call builds a new one.
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  layout->addWidget(buttons);
  dialog->resize(520, 560);
  dialog->show();
}

void AppMenus::showAbout() {
  auto* dialog = new QDialog(window_);
  dialog->setObjectName(QStringLiteral("aboutDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("About Sorrelby"));
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QLabel(QStringLiteral("<h3>Sorrelby</h3><p>Version %1</p><p>Prepares digital material for a "
                                         "preservation repository: add content, arrange and describe it, check "
                                         "it, and commit it as a package.</p>")
                              .arg(QString::fromLatin1(client::kAcceptedVersion)));
  text->setObjectName(QStringLiteral("aboutText"));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  layout->addWidget(buttons);
  dialog->show();
}

}  // namespace sorrelby::home
