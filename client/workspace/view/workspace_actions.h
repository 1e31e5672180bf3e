#pragma once
// The keyboard commands of the Workspace page, as QActions the menu bar also shows. Each acts
// on the tree the user worked in last (the one that had the keyboard focus last; the input
// tree at first) and, where it needs a record, on that tree's current row.
//
// Shortcuts that a tree itself would take (Space, Ctrl+A, Ctrl+C, Delete, F2) are bound to the
// two tree views only, so they never steal a key from a text field or another page; the
// search shortcuts (Ctrl+F, F3) work anywhere in the window.
#include <QObject>
#include <functional>
#include <optional>

#include "details/record_details_cell.h"
#include "service/workspace_service.h"

class QAction;

namespace sorrelby::workspace {

class RecordTreeView;

class WorkspaceActions : public QObject {
  Q_OBJECT
 public:
  // `current` gives the tree the commands act on; `trees` are the views the tree shortcuts
  // are bound to.
  WorkspaceActions(service::WorkspaceService& service, details::RecordDetailsFamily& recordDetails,
                   std::function<RecordTreeView*()> current, const QList<RecordTreeView*>& trees,
                   QObject* parent = nullptr);

  QAction* copyPath() const { return copyPath_; }
  QAction* copyName() const { return copyName_; }
  QAction* tickAll() const { return tickAll_; }
  QAction* tickNone() const { return tickNone_; }
  QAction* tickCurrent() const { return tickCurrent_; }
  QAction* rename() const { return rename_; }
  QAction* viewMetadata() const { return viewMetadata_; }
  QAction* refresh() const { return refresh_; }

  // The record's path on disk (its place in the tree for records made in the workspace), or
  // its name, onto the clipboard.
  void copyPathOf(int recordId);
  void copyNameOf(int recordId);

  // Renaming asks for the new name; tests replace the question.
  using AskName = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;
  void setAskName(AskName ask) { askName_ = std::move(ask); }

 private:
  int currentRecord() const;
  void renameCurrent();

  service::WorkspaceService& service_;
  details::RecordDetailsFamily& recordDetails_;
  std::function<RecordTreeView*()> current_;
  AskName askName_;
  QAction* copyPath_;
  QAction* copyName_;
  QAction* tickAll_;
  QAction* tickNone_;
  QAction* tickCurrent_;
  QAction* rename_;
  QAction* viewMetadata_;
  QAction* refresh_;
};

// Binds `action` to `widgets` only: its shortcut works while one of them has the focus.
void bindToWidgets(QAction* action, const QList<QWidget*>& widgets);

}  // namespace sorrelby::workspace
