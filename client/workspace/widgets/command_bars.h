#pragma once
// The command bars above the two workspace trees. Every command calls the workspace service;
// the scope of a job comes from the page (the ticks and the query at the moment it runs).
#include <QToolBar>
#include <functional>

#include "app/dialog_hooks.h"
#include "service/workspace_service.h"
#include "state/async_cell.h"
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

  // The bar's commands, for the menu bar.
  QMenu* addMenu() const { return add_; }
  QAction* removeAction() const { return remove_; }
  QMenu* actionsMenu() const { return actions_; }
  QMenu* metadataMenu() const { return metadata_; }

 signals:
  // Adding content or extracting archives ended: `summary` says what came of it, as the
  // server put it ("3 entries added"; several adds one after another, joined).
  void finished(const QString& title, const QString& summary, bool ok);

 private:
  void showState();
  // After an add of `count` paths: the summaries of its jobs, in the order they ran.
  void reportAdd(int count, bool ok);
  void reportAddSoon(int count, bool ok);

  service::WorkspaceService& service_;
  ScopeSource scope_;
  SelectionCell* selection_;
  app::DialogHooks& dialogs_;
  QMenu* add_;
  QAction* remove_;
  QMenu* actions_;
  QMenu* metadata_;
  state::Watch selectionWatch_;
  state::Watch jobsWatch_;
};

class OutputCommandBar : public QToolBar {
  Q_OBJECT
 public:
  // `scope` gives the packaging jobs their scope; `tables` lists the table layouts;
  // `infectedOutput` (may be null) counts the infected files a commit would write.
  OutputCommandBar(service::WorkspaceService& service, ScopeSource scope, settings::AvailableDefinitions* tables,
                   app::DialogHooks& dialogs, state::AsyncCell<int>* infectedOutput = nullptr, QWidget* parent = nullptr);

  void putOutputDir();
  // Commits, after asking (dialogs.confirm) when the output tree holds infected files.
  void commit();
  // "Validate bag…": asks for the bag's folder and validates it.
  void validateBag();
  QMenu* tableLayoutsMenu() const { return tableLayouts_; }
  // The bar's commands, for the menu bar.
  QAction* outputDirectoryAction() const { return outputDir_; }
  QMenu* metadataMenu() const { return metadata_; }
  QMenu* packageMenu() const { return package_; }
  QAction* commitAction() const { return commit_; }

 signals:
  // The commit ended: show its outcome on the page. `files` is how many it wrote, or -1 when
  // the server did not say.
  void committed(const sorrelby::service::JobOutcome& outcome, qint64 files);

 private:
  void getTableLayouts();
  void confirmThenCommit(int infected);
  void startCommit();
  void putAction(::sorrelby::v1::JobType job, std::optional<::sorrelby::v1::Scope> scope,
                 std::optional<QString> payload = std::nullopt);

  service::WorkspaceService& service_;
  ScopeSource scope_;
  settings::AvailableDefinitions* tables_;
  app::DialogHooks& dialogs_;
  QAction* outputDir_;
  QMenu* metadata_;
  QMenu* tableLayouts_;
  QMenu* package_;
  QAction* commit_;
  state::Watch tablesWatch_;
  state::Watch jobsWatch_;
  state::AsyncCell<int>* infected_;
  state::Watch infectedWatch_;  // while a commit waits for the count
};

// Whether a second job of this kind may start while one runs. Jobs over records (checksums,
// identifiers, formats, fixity, import, mapping, bag validation) may: the user checksums one
// selection and then the next. Jobs that write the output tree or the output directory
// (commit, packaging, tables) and extraction may not: two at once would write the same place.
bool runsOneAtATime(::sorrelby::v1::JobType type);

// A command whose job runs one at a time is disabled until that job ends: every action of
// `bar` (and of its menus) that carries such a job type (property "jobType") follows the
// service's job list.
void followRunningJobs(QWidget* bar, service::JobListCell* jobs, state::Watch& watch);

}  // namespace sorrelby::workspace
