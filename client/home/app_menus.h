#pragma once
// The menu bar: File, Edit, View, Workspace, Jobs and Help. It holds every command of the
// command bars and context menus as the same QActions (so a command that is greyed on a bar
// is greyed here too), with the desktop's shortcuts: Ctrl+Q quit, Ctrl+1…7 the pages, F5
// refresh, F1 the keyboard reference, and the Workspace page's own (workspace_actions.h).
//
// File and Help exist from the start; the other menus are filled when the home frame is
// there (attach) and emptied again when it goes (the server is restarted). Other parts of the
// client add to it: workspace-file commands above Quit (insertFileActions), and the edit
// history that Undo and Redo follow (setUndoStack): "Undo Rename 'Box 3'", greyed when there
// is nothing to undo.
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;
class QMenu;
class QUndoStack;

namespace sorrelby::home {

class HomePage;

class AppMenus : public QObject {
  Q_OBJECT
 public:
  explicit AppMenus(QMainWindow* window);

  QMenu* fileMenu() const { return file_; }
  QMenu* editMenu() const { return edit_; }
  QMenu* viewMenu() const { return view_; }
  QMenu* workspaceMenu() const { return workspace_; }
  QMenu* jobsMenu() const { return jobs_; }
  QMenu* helpMenu() const { return help_; }
  QAction* quitAction() const { return quit_; }
  QAction* undoAction() const { return undo_; }
  QAction* redoAction() const { return redo_; }

  // Puts `actions` into the File menu above Quit, in order, followed by a separator.
  void insertFileActions(const QList<QAction*>& actions);
  // Undo and Redo act on `stack` and carry the names of its steps; null (or once the stack
  // is gone, with the server's run) they are greyed.
  void setUndoStack(QUndoStack* stack);

  // Fills the page menus from the home frame; null empties them.
  void attach(HomePage* home);
  // Greys every page command (the server is gone) or gives them back.
  void setCommandsEnabled(bool enabled);

  // "Keyboard shortcuts" and "About Sorrelby" (not modal; the window keeps them as children).
  void showKeyboardReference();
  void showAbout();

 private:
  void fillCurrentRecord(QMenu* menu);

  QMainWindow* window_;
  QPointer<HomePage> home_;
  QMenu* file_;
  QMenu* edit_;
  QMenu* view_;
  QMenu* workspace_;
  QMenu* jobs_;
  QMenu* help_;
  QAction* fileEnd_;
  QAction* quit_;
  QAction* undo_;
  QAction* redo_;
  QList<QMetaObject::Connection> undoLinks_;  // to the stack Undo and Redo follow
  QList<QAction*> pageActions_;  // what attach added (the page menus' entries)
  QMenu* recordMenuHolder_;      // "Current record"
  QPointer<QMenu> recordMenu_;   // the context menu it lends its entries from
};

}  // namespace sorrelby::home
