/*
 * Runs the File menu of a workspace window: new, open, recent files, save, and the restore offer
 * at start. Commands that would replace the workspace pass through guard, which settles unsaved
 * changes first and may go on only after an asynchronous save. Saves and opens go through runJob,
 * and their outcome updates path_ and dirty_, from which the window title is derived. Revision
 * changes set dirty_ unless such a job is running. Settings carry the recent list, the last file
 * and the clean-end flag from one run to the next.
 */
#include "workspacefile/file_actions.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QWidget>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "workspacefile/job_progress_dialog.h"

namespace sorrelby::workspacefile {

namespace pb = ::sorrelby::v1;

namespace {

const QString kExtension = QStringLiteral(".sorrelby");
const QString kFilter = QStringLiteral("Sorrelby workspaces (*.sorrelby)");
constexpr int kRecentCount = 8;

// A server still holds the file's lock: it is in use, not left over from a crash.
bool inUse(const QString& file) {
  // The lock is looked for in a file beside the workspace, named with "-lock" appended. If that
  // cannot be opened, the workspace counts as not in use.
  const QByteArray lock = (file + QStringLiteral("-lock")).toLocal8Bit();
  int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared, non-blocking request fails at once while another process holds an exclusive lock. If
  // it succeeds, the lock taken here goes away with the close below.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

}  // namespace

FileDialogs FileDialogs::native() {
  FileDialogs d;
  d.openFile = [](QWidget* parent, const QString& title) {
    return QFileDialog::getOpenFileName(parent, title, {}, kFilter);
  };
  d.saveFile = [](QWidget* parent, const QString& title) {
    return QFileDialog::getSaveFileName(parent, title, {}, kFilter);
  };
  // Runs modally and returns the choice. Anything other than the Save or Discard button counts as
  // Cancel, so closing the box never gives up changes.
  d.askUnsaved = [](QWidget* parent, const QString& text, const QString& info) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved changes"), text, QMessageBox::NoButton, parent);
    box.setInformativeText(info);
    QPushButton* save = box.addButton(QMessageBox::Save);
    QPushButton* discard = box.addButton(QMessageBox::Discard);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    save->setAccessibleName(QStringLiteral("Save"));
    discard->setAccessibleName(QStringLiteral("Discard"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save) return UnsavedChoice::Save;
    if (box.clickedButton() == discard) return UnsavedChoice::Discard;
    return UnsavedChoice::Cancel;
  };
  d.askRestore = [](QWidget* parent, const QString& text, const QString& info, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Restore work"), text, QMessageBox::NoButton,
                                parent);
    // The box outlives this call because open() returns at once, so it has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(info);
    QPushButton* restore = box->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setAccessibleName(QStringLiteral("Restore"));
    box->addButton(QMessageBox::Discard)->setAccessibleName(QStringLiteral("Discard"));
    box->setDefaultButton(restore);
    // Answers once the box has finished, with true only for the Restore button.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, restore, answer] { answer(box->clickedButton() == restore); });
    box->open();
  };
  d.showError = [](QWidget* parent, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Workspace file"), text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    box.exec();
  };
  return d;
}

FileActions::FileActions(FileActionsDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  new_ = new QAction(QStringLiteral("&New"), this);
  new_->setShortcut(QKeySequence::New);
  open_ = new QAction(QStringLiteral("&Open…"), this);
  open_->setShortcut(QKeySequence::Open);
  save_ = new QAction(QStringLiteral("&Save"), this);
  save_->setShortcut(QKeySequence::Save);
  saveAs_ = new QAction(QStringLiteral("Save &As…"), this);
  // Desktops without a theme of their own (no GNOME or KDE) bind nothing to Save As.
  saveAs_->setShortcuts(QKeySequence::keyBindings(QKeySequence::SaveAs).isEmpty()
                            ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}
                            : QKeySequence::keyBindings(QKeySequence::SaveAs));
  // Has no parent, since a QMenu can only be owned by a widget and this object is none; the
  // destructor deletes it.
  recent_ = new QMenu(QStringLiteral("Open &Recent"));
  // Object names are the labels without the mnemonic and the ellipsis: "Save &As…" becomes "Save
  // As".
  for (QAction* a : {new_, open_, save_, saveAs_}) a->setObjectName(a->text().remove('&').remove(QChar(0x2026)));
  connect(new_, &QAction::triggered, this, [this] {
    guard(QStringLiteral("Starting a new workspace"), [this] {
      // What is given up here is not offered again at the next start.
      endedNormally();
      if (deps_.startOver) deps_.startOver();
    });
  });
  connect(open_, &QAction::triggered, this, [this] { chooseAndOpen(); });
  connect(save_, &QAction::triggered, this, [this] { save({}); });
  connect(saveAs_, &QAction::triggered, this, [this] { saveAs({}); });
  // Refilled each time it opens, so that the entries and their enabled state match the settings
  // and the disk at that moment.
  connect(recent_, &QMenu::aboutToShow, this, [this] { fillRecent(); });

  service::Revisions& revs = deps_.service.revisions();
  // A change of any of these four revisions counts as a change to the workspace.
  for (service::Rev r : {service::Rev::InputGraph, service::Rev::OutputGraph, service::Rev::UnlinkedGraph,
                         service::Rev::Metadata}) {
    connect(revs.cell(r), &state::Cell::changed, this, [this] { changed(); });
  }
  if (deps_.settings) {
    // Until this run ends normally, the next start offers what it kept.
    const bool endedNormally = deps_.settings->value(QLatin1String(kCleanEndKey), true).toBool();
    const QString last = deps_.settings->value(QLatin1String(kLastFileKey)).toString();
    deps_.settings->setValue(QLatin1String(kCleanEndKey), false);
    deps_.settings->remove(QLatin1String(kLastFileKey));
    deps_.service.workspaceFile(std::nullopt, [this, endedNormally, last](bool ok, const pb::WorkspaceFileResponse& r) {
      if (!ok) return;
      const QString recovery = QString::fromStdString(r.recovery_path());
      // Set before offerRestore, which compares the file with it to choose its wording and what a
      // refusal does.
      recoveryPath_ = recovery;
      // The recovery file is offered whenever it exists and is not in use, whatever the flag says.
      // The last named file comes second, and only after a run that did not end normally.
      if (QFileInfo::exists(recovery) && !inUse(recovery)) {
        offerRestore(recovery);
      } else if (!endedNormally && !last.isEmpty() && QFileInfo::exists(last) && !inUse(last)) {
        offerRestore(last);
      }
    });
  }
  updateTitle();
}

FileActions::~FileActions() { delete recent_; }

QList<QAction*> FileActions::menuActions() {
  // The separator is this run's too, so that it goes with the actions.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  return {new_, open_, recent_->menuAction(), separator, save_, saveAs_};
}

// On unless the setting says otherwise, but off when there are no settings at all.
bool FileActions::autosave() const {
  return deps_.settings && deps_.settings->value(QLatin1String(kAutosaveKey), true).toBool();
}

// Autosave covers only a workspace that has a file. With autosave on, a changed "plans.sorrelby"
// is not unsaved, while a changed untitled workspace is.
bool FileActions::unsaved() const { return dirty_ && !(autosave() && !path_.isEmpty()); }

void FileActions::changed() {
  // Revision changes that arrive during a save or open come with the job and must not mark the
  // workspace dirty.
  if (busy_) return;
  dirty_ = true;
  // Also when already dirty: the autosave switch may have moved since.
  updateTitle();
}

void FileActions::updateTitle() {
  if (!deps_.window) return;
  const QString name = path_.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(path_).completeBaseName();
  // Qt shows its modified mark in place of "[*]"; setWindowModified needs that placeholder in the
  // title.
  deps_.window->setWindowTitle(name + QStringLiteral("[*] — Sorrelby"));
  deps_.window->setWindowModified(unsaved());
}

void FileActions::endedNormally() {
  if (!deps_.settings) return;
  deps_.settings->setValue(QLatin1String(kCleanEndKey), true);
}

void FileActions::runJob(pb::JobType type, const QString& path, const QString& text,
                         std::function<void(const service::JobOutcome&)> done) {
  // A guarded pointer, because the dialog's parent window may delete it before the job reports
  // back.
  QPointer<JobProgressDialog> wait = new JobProgressDialog(deps_.service, text, deps_.window);
  busy_ = true;
  deps_.service.startJob(
      {type, std::nullopt, path, true},
      [this, wait, done](const service::JobOutcome& outcome) {
        // Cleared before done runs, because done may start the next job, as when guard saves and
        // then opens another workspace. Clearing it afterwards would wipe the flag that job has
        // just set.
        busy_ = false;
        if (wait) wait->deleteLater();
        done(outcome);
      },
      [wait](int index) {
        if (wait) wait->follow(index);
      });
}

// The path, the dirty flag and the recent list change only on success; after a failure the
// workspace keeps its old file and stays unsaved. The callback, if given, gets the result either
// way, after any error dialog.
void FileActions::saveTo(const QString& path, std::function<void(bool ok)> done) {
  runJob(pb::JOB_TYPE_SAVE, path, QStringLiteral("Saving the workspace to %1…").arg(QFileInfo(path).fileName()),
         [this, path, done](const service::JobOutcome& outcome) {
           if (outcome.done) {
             path_ = path;
             dirty_ = false;
             remember(path);
             updateTitle();
           } else if (deps_.dialogs.showError) {
             deps_.dialogs.showError(deps_.window, QStringLiteral("The workspace was not saved."), outcome.message);
           }
           if (done) done(outcome.done);
         });
}

void FileActions::openFrom(const QString& path) {
  runJob(pb::JOB_TYPE_OPEN, path, QStringLiteral("Opening %1…").arg(QFileInfo(path).fileName()),
         [this, path](const service::JobOutcome& outcome) {
           if (!outcome.done) {
             if (deps_.dialogs.showError) {
               deps_.dialogs.showError(deps_.window, QStringLiteral("The workspace was not opened."),
                                       outcome.message);
             }
             // A failed open leaves the path, the dirty flag and the title as they were.
             return;
           }
           // Restored work that was never saved still has no file of its own.
           const bool recovery = !recoveryPath_.isEmpty() && path == recoveryPath_;
           // With an empty path and dirty_ set, restored work shows as "Untitled", Save asks for a
           // name, and guard protects it. It is also kept out of the recent files.
           path_ = recovery ? QString() : path;
           dirty_ = recovery;
           if (!recovery) remember(path);
           updateTitle();
         });
}

void FileActions::save(std::function<void(bool ok)> done) {
  if (path_.isEmpty()) return saveAs(std::move(done));
  saveTo(path_, std::move(done));
}

void FileActions::saveAs(std::function<void(bool ok)> done) {
  QString path = deps_.dialogs.saveFile ? deps_.dialogs.saveFile(deps_.window, QStringLiteral("Save Workspace As"))
                                        : QString();
  if (path.isEmpty()) {
    // A cancelled dialog reports false, so a guarded action waiting for this save does not go
    // ahead.
    if (done) done(false);
    return;
  }
  // A name typed as "plans.v2" is saved as "plans.v2.sorrelby".
  if (!path.endsWith(kExtension)) path += kExtension;
  saveTo(path, std::move(done));
}

void FileActions::chooseAndOpen() {
  // The file dialog comes after the guard, so a file is picked only once the current changes are
  // settled.
  guard(QStringLiteral("Opening another workspace"), [this] {
    const QString path =
        deps_.dialogs.openFile ? deps_.dialogs.openFile(deps_.window, QStringLiteral("Open Workspace")) : QString();
    if (!path.isEmpty()) openFrom(path);
  });
}

void FileActions::guard(const QString& action, std::function<void()> proceed) {
  // Without an askUnsaved dialog there is nobody to ask, and the action goes ahead even with
  // unsaved changes.
  if (!unsaved() || !deps_.dialogs.askUnsaved) {
    proceed();
    return;
  }
  const QString name = path_.isEmpty() ? QStringLiteral("the new workspace") : QFileInfo(path_).fileName();
  QString info = QStringLiteral("%1 without saving loses the changes made since it was last saved.").arg(action);
  const int running = deps_.runningTasks ? deps_.runningTasks->value() : 0;
  if (running > 0) {
    info += running == 1 ? QStringLiteral(" A job is still running; it is stopped.")
                         : QStringLiteral(" %1 jobs are still running; they are stopped.").arg(running);
  }
  switch (deps_.dialogs.askUnsaved(deps_.window, QStringLiteral("Save the changes to %1?").arg(name), info)) {
    case UnsavedChoice::Save:
      // The save finishes later, so guard returns before proceed has run. If the save fails or its
      // file dialog is cancelled, proceed is dropped and the workspace stays as it is.
      save([proceed](bool ok) {
        if (ok) proceed();
      });
      return;
    case UnsavedChoice::Discard:
      proceed();
      return;
    case UnsavedChoice::Cancel:
      return;
  }
}

void FileActions::remember(const QString& path) {
  if (!deps_.settings) return;
  QStringList recent = deps_.settings->value(QLatin1String(kRecentKey)).toStringList();
  // Removing the path first moves a known file to the front instead of listing it twice. With
  // eight entries, reopening the fourth keeps eight, while a new file makes nine and the oldest
  // drops off.
  recent.removeAll(path);
  recent.prepend(path);
  while (recent.size() > kRecentCount) recent.removeLast();
  deps_.settings->setValue(QLatin1String(kRecentKey), recent);
  // The constructor of the next run reads this to find the file to offer again.
  deps_.settings->setValue(QLatin1String(kLastFileKey), path);
}

void FileActions::fillRecent() {
  recent_->clear();
  const QStringList recent =
      deps_.settings ? deps_.settings->value(QLatin1String(kRecentKey)).toStringList() : QStringList();
  for (const QString& path : recent) {
    QAction* a = recent_->addAction(QFileInfo(path).fileName());
    a->setToolTip(path);
    // A file that is gone stays listed but cannot be chosen.
    a->setEnabled(QFileInfo::exists(path));
    connect(a, &QAction::triggered, this, [this, path] {
      guard(QStringLiteral("Opening another workspace"), [this, path] { openFrom(path); });
    });
  }
  if (recent.isEmpty()) recent_->addAction(QStringLiteral("No recent workspaces"))->setEnabled(false);
}

void FileActions::offerRestore(const QString& file) {
  if (!deps_.dialogs.askRestore) return;
  const bool recovery = file == recoveryPath_;
  const QString text = QStringLiteral("Sorrelby did not end normally last time.");
  const QString info = recovery ? QStringLiteral("The work of that run was kept up to a few seconds before it stopped. "
                                                 "Restore it?")
                                : QStringLiteral("%1 holds the work of that run up to a few seconds before it stopped. "
                                                 "Open it again?")
                                      .arg(QFileInfo(file).fileName());
  // The answer may come after this object is gone, so the callback holds a guarded pointer and
  // does nothing in that case.
  QPointer<FileActions> self(this);
  deps_.dialogs.askRestore(deps_.window, text, info, [self, file, recovery](bool restore) {
    if (!self) return;
    if (restore) {
      self->openFrom(file);
    } else if (recovery) {
      // Given up: the next autosave starts a new one.
      for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // Only the recovery file is deleted on refusal, together with the files beside it that
        // carry these suffixes. A named workspace is the user's own file and stays untouched.
        QFile::remove(file + suffix);
      }
    }
  });
}

}  // namespace sorrelby::workspacefile
