#pragma once
// The workspace's file in the window: the File menu's actions New, Open…, Open Recent, Save and
// Save As… (with the desktop's usual shortcuts), the window title with the workspace's name and
// a mark while changes are unsaved, the question asked before unsaved changes would be lost
// (closing the window, New, Open: Save / Discard / Cancel, naming jobs that still run), and the
// offer, at start, to restore the work that a run which did not end normally kept.
//
// Changes count as unsaved from the first bump of a data revision after the last save or open.
// With autosave on, a workspace that has a file keeps it up to date by itself: nothing is then
// unsaved. Saving and opening are jobs of the workspace service; a wait over a second shows a
// progress dialog with what is being done and how far it got.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "service/workspace_service.h"
#include "tasks/task_list.h"
#include "workspacefile/settings_keys.h"

class QAction;
class QMenu;
class QSettings;
class QWidget;

namespace sorrelby::workspacefile {

enum class UnsavedChoice { Save, Discard, Cancel };

// The dialogs the actions open; tests replace them. The restore offer answers later (it must
// not hold up the start of the window).
struct FileDialogs {
  std::function<QString(QWidget* parent, const QString& title)> openFile;
  std::function<QString(QWidget* parent, const QString& title)> saveFile;
  std::function<UnsavedChoice(QWidget* parent, const QString& text, const QString& info)> askUnsaved;
  std::function<void(QWidget* parent, const QString& text, const QString& info, std::function<void(bool)> answer)>
      askRestore;
  std::function<void(QWidget* parent, const QString& text, const QString& detail)> showError;
  static FileDialogs native();
};

struct FileActionsDeps {
  QWidget* window;                     // its title shows the name; dialogs open over it
  service::WorkspaceService& service;  // save and open jobs, autosave
  tasks::CountCell* runningTasks;      // jobs still running, named when asking
  std::function<void()> startOver;     // New: an empty workspace
  QSettings* settings;                 // recent files, autosave, how the last run ended
  FileDialogs dialogs = FileDialogs::native();
};

class FileActions : public QObject {
  Q_OBJECT
 public:
  explicit FileActions(FileActionsDeps deps, QObject* parent = nullptr);
  ~FileActions() override;

  // The File menu's entries, in order (with a separator of their own).
  QList<QAction*> menuActions();
  QAction* newAction() const { return new_; }
  QAction* openAction() const { return open_; }
  QAction* saveAction() const { return save_; }
  QAction* saveAsAction() const { return saveAs_; }
  QMenu* recentMenu() const { return recent_; }

  QString path() const { return path_; }
  bool unsaved() const;
  // Runs `proceed` once unsaved changes are saved or given up; asks first when there are any.
  // `action` says what would lose them ("Closing", "Opening another workspace").
  void guard(const QString& action, std::function<void()> proceed);
  // The run ends normally (the window closes, New): no restore offer at the next start.
  void endedNormally();

  void saveTo(const QString& path, std::function<void(bool ok)> done = {});
  void openFrom(const QString& path);

 private:
  void changed();
  void updateTitle();
  void save(std::function<void(bool ok)> done);
  void saveAs(std::function<void(bool ok)> done);
  void chooseAndOpen();
  void fillRecent();
  void remember(const QString& path);
  void offerRestore(const QString& file);
  // Runs `request` as a job with a progress dialog over the window; `done` gets its outcome.
  void runJob(::sorrelby::v1::JobType type, const QString& path, const QString& text,
              std::function<void(const service::JobOutcome&)> done);
  bool autosave() const;

  FileActionsDeps deps_;
  QAction* new_;
  QAction* open_;
  QAction* save_;
  QAction* saveAs_;
  QMenu* recent_;
  QString path_;
  // Where the server keeps the work of a workspace without a file.
  QString recoveryPath_;
  bool dirty_ = false;
  // While a save or open runs, the changes it brings are not the user's.
  bool busy_ = false;
};

}  // namespace sorrelby::workspacefile
