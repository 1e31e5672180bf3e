#pragma once
// The history of hand edits: one QUndoStack for every page, owned next to the workspace
// service (app::AppState). It records itself with the service, so every edit a page makes
// through the service (remove, link, output-tree edits, typed values) becomes a step named
// as the user knows it ("Undo Rename 'Box 3'"); the cells of one paste are one step. Jobs
// (checksums, identification, commits) are never steps.
//
// An edit is already made when it becomes a step, so a step's first redo does nothing. Undo
// and redo ask the server to restore what the edit changed (RestoreGraph), one request at a
// time in the order asked; once none is left the service bumps the revisions the edits
// bumped (and Metadata: the reports count restored records), so the pages fetch once and
// show the result the usual way. A restore the server refuses (the records changed since, or the
// edit is no longer kept) is reported by the service like any failed edit, and the history is
// emptied: its remaining steps may no longer fit.
//
// The Edit menu follows `stack()` (home/app_menus.h): its entries carry the steps' names.
#include <QObject>
#include <QUndoStack>
#include <deque>

#include "service/workspace_service.h"

namespace sorrelby::undo {

class EditHistory : public QObject, public service::EditRecorder {
  Q_OBJECT
 public:
  explicit EditHistory(service::WorkspaceService& service, QObject* parent = nullptr);
  ~EditHistory() override;

  QUndoStack* stack() { return &stack_; }
  void kept(const service::KeptEdit& edit) override;

  // Edits kept so far (a paste of n cells counts n).
  int keptCount() const { return kept_; }
  // Restores asked but not yet answered.
  int waiting() const { return static_cast<int>(queue_.size()); }
  // Queues a restore of one kept edit; used by the steps.
  void restore(const service::KeptEdit& edit, bool undo);

 signals:
  // Every restore asked so far has been answered.
  void settled();

 private:
  struct Restore {
    service::KeptEdit edit;
    bool undo = false;
  };
  void sendNext();

  service::WorkspaceService& service_;
  QUndoStack stack_;
  std::deque<Restore> queue_;
  bool sending_ = false;
  int kept_ = 0;
  service::Revs owed_;  // what the restores sent so far changed
};

}  // namespace sorrelby::undo
