#pragma once
// The command bars above the two workspace trees. Every command calls the workspace service;
// the scope of a job comes from the page (the ticks and the query at the moment it runs).
#include <QToolBar>
#include <functional>

#include "app/dialog_hooks.h"
#include "service/workspace_service.h"
#include "state/watch.h"
#include "workspace/provider/tree_cells.h"

class QMenu;

namespace sorrelby::settings {
class AvailableDefinitions;
}

namespace sorrelby::workspace {

using ScopeSource = std::function<::sorrelby::v1::Scope()>;

class InputCommandBar : public QToolBar {
  Q_OBJECT
 public:
  // `scope` gives the input-side jobs their scope; `inputSelection` holds the ticked input
  // records ("Remove" acts on them).
  InputCommandBar(service::WorkspaceService& service, ScopeSource scope, SelectionCell* inputSelection,
                  app::DialogHooks& dialogs, QWidget* parent = nullptr);

  // "Add local directory" and "Add local file(s)", with their dialogs.
  void putFilePath();
  void putFilePaths();

 private:
  void showState();

  service::WorkspaceService& service_;
  ScopeSource scope_;
  SelectionCell* selection_;
  app::DialogHooks& dialogs_;
  QAction* remove_;
  state::Watch selectionWatch_;
  state::Watch jobsWatch_;
};

class OutputCommandBar : public QToolBar {
  Q_OBJECT
 public:
  // `scope` gives the packaging jobs their scope; `tables` lists the table layouts.
  OutputCommandBar(service::WorkspaceService& service, ScopeSource scope, settings::AvailableDefinitions* tables,
                   app::DialogHooks& dialogs, QWidget* parent = nullptr);

  void putOutputDir();
  void commit();
  // "Validate bag…": asks for the bag's folder and validates it.
  void validateBag();
  QMenu* tableLayoutsMenu() const { return tableLayouts_; }

 signals:
  // The commit ended: show its outcome on the page. `files` is how many it wrote, or -1 when
  // the server did not say.
  void committed(const sorrelby::service::JobOutcome& outcome, qint64 files);

 private:
  void getTableLayouts();
  void putAction(::sorrelby::v1::JobType job, std::optional<::sorrelby::v1::Scope> scope,
                 std::optional<QString> payload = std::nullopt);

  service::WorkspaceService& service_;
  ScopeSource scope_;
  settings::AvailableDefinitions* tables_;
  app::DialogHooks& dialogs_;
  QMenu* tableLayouts_;
  state::Watch tablesWatch_;
  state::Watch jobsWatch_;
};

// A command whose job is running is disabled until that job ends: every action of `bar` (and
// of its menus) that carries a job type (property "jobType") follows the service's job list.
void followRunningJobs(QWidget* bar, service::JobListCell* jobs, state::Watch& watch);

}  // namespace sorrelby::workspace
