/*
 * Owns the objects that the pages share and lends them out as plain pointers or references, which
 * stay usable just as long as this object lives. Some members are held by value and others through
 * unique_ptr, a difference the accessors hide from callers. The RPC client is passed in and kept
 * as a raw pointer instead. The accessors that take a job index or a record id hand that key to a
 * family object, which returns the cell for it.
 */
#pragma once
// The composition root's state for one run: the revisions, the workspace service and every
// state cell, under the names the rest of the client knows them by. Only the code that builds
// the pages (home/home_pages.cpp) and tests reach into it; a page or widget receives the
// service and cells it uses through its constructor.
#include <QObject>
#include <memory>

#include "analysis/feature_cells.h"
#include "app/dialog_hooks.h"
#include "client/rpc_client.h"
#include "dataentry/count_entries.h"
#include "dataentry/data_entry_pages.h"
#include "dataentry/query_scope.h"
#include "details/record_details_cell.h"
#include "globalmeta/global_metadata_cell.h"
#include "schema/fieldpaths.h"
#include "home/pane_selection.h"
#include "service/revisions.h"
#include "service/workspace_service.h"
#include "settings/definition_lists.h"
#include "settings/virus_scan_settings_cell.h"
#include "tasks/task_list.h"
#include "undo/edit_history.h"
#include "workspace/provider/infected_output.h"
#include "workspace/provider/tree_cells.h"
#include "workspace/provider/workspace_provider.h"

namespace sorrelby::app {

// As a QObject it can't be copied or moved, so the addresses of the members held by value stay
// fixed for its whole life.
class AppState : public QObject {
  Q_OBJECT
 public:
  explicit AppState(client::RpcClient* rpc, QObject* parent = nullptr);
  // Once the destructor's body has run, the members go in reverse order of declaration, and
  // QObject deletes its child objects after that. A child's destructor must therefore not reach
  // back into these members.
  ~AppState() override;

  client::RpcClient* rpc() const { return rpc_; }
  service::Revisions& revisions() { return revisions_; }
  // Dereferences the pointer without a check, so service_ must be set before the first call. The
  // same holds for the other accessors that turn a unique_ptr into a reference.
  service::WorkspaceService& service() { return *service_; }
  // The undo history of every page's hand edits; the Edit menu's Undo and Redo follow
  // history().stack().
  undo::EditHistory& history() { return *history_; }

  home::PaneSelection* paneSelectionProvider() { return &paneSelection_; }
  workspace::TreeQueries& queries() { return queries_; }
  // The input and output query cells belong to queries_, so this returns the same thing as
  // queries().input().
  workspace::QueryCell* inputQueryRecordsProvider() { return queries_.input(); }
  workspace::QueryCell* outputQueryRecordsProvider() { return queries_.output(); }
  workspace::SelectionCell* inputSelectionProvider() { return &inputSelection_; }
  workspace::SelectionCell* outputSelectionProvider() { return &outputSelection_; }
  workspace::InputRecords* inputRecordsProvider() { return inputRecords_.get(); }
  workspace::OutputRecords* outputRecordsProvider() { return outputRecords_.get(); }
  tasks::TaskListCell* taskListProvider() { return taskList_.get(); }
  tasks::CountCell* runningTasksProvider() { return runningTasks_.get(); }
  tasks::CompletedCell* taskCompletedProvider(int jobIndex) { return taskCompleted_->get(jobIndex); }
  settings::DefinitionLists& definitions() { return *definitions_; }
  details::RecordDetailsFamily& recordDetails() { return *recordDetails_; }
  details::RecordDetailsCell* recordDetailsProvider(int id) { return recordDetails_->get(id); }
  dataentry::QueryScope* queryScopeProvider() { return &queryScope_; }
  schema::Fieldpaths* fieldpathsProvider() { return &fieldpaths_; }
  dataentry::CountEntries* countEntriesProvider() { return countEntries_.get(); }
  const dataentry::DataEntryPages& dataEntryProvider() const { return *dataEntryPages_; }
  globalmeta::GlobalMetadata* globalMetadataProvider() { return globalMetadata_.get(); }
  analysis::FeatureCells& features() { return *features_; }
  workspace::InfectedOutput* infectedOutputProvider() { return infectedOutput_.get(); }
  settings::VirusScanSettingsCell* virusScanSettingsProvider() { return virusScanSettings_.get(); }

  // A mutable reference, so one hook can be swapped in place; later calls through dialogs() then
  // get the replacement.
  DialogHooks& dialogs() { return dialogs_; }
  // Scales the job-polling waits; tests shorten them.
  void setPollScale(double scale) { service_->setPollScale(scale); }

 private:
  client::RpcClient* rpc_;
  // Declared ahead of service_ and the cells, so it is built before them and destroyed after them.
  // Keep that order in mind when adding or moving a member.
  service::Revisions revisions_;
  std::unique_ptr<service::WorkspaceService> service_;
  std::unique_ptr<undo::EditHistory> history_;
  home::PaneSelection paneSelection_;
  workspace::TreeQueries queries_;
  workspace::SelectionCell inputSelection_;
  workspace::SelectionCell outputSelection_;
  std::unique_ptr<workspace::InputRecords> inputRecords_;
  std::unique_ptr<workspace::OutputRecords> outputRecords_;
  std::unique_ptr<tasks::TaskListCell> taskList_;
  std::unique_ptr<tasks::CountCell> runningTasks_;
  std::unique_ptr<tasks::CompletedFamily> taskCompleted_;
  std::unique_ptr<settings::DefinitionLists> definitions_;
  std::unique_ptr<details::RecordDetailsFamily> recordDetails_;
  dataentry::QueryScope queryScope_;
  schema::Fieldpaths fieldpaths_;
  std::unique_ptr<dataentry::CountEntries> countEntries_;
  std::unique_ptr<dataentry::DataEntryPages> dataEntryPages_;
  std::unique_ptr<globalmeta::GlobalMetadata> globalMetadata_;
  std::unique_ptr<analysis::FeatureCells> features_;
  std::unique_ptr<workspace::InfectedOutput> infectedOutput_;
  std::unique_ptr<settings::VirusScanSettingsCell> virusScanSettings_;
  DialogHooks dialogs_;
};

}  // namespace sorrelby::app
