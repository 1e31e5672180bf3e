#pragma once
// The Workspace pane (`RecordsPage`): both command bars, the input and output trees, and the
// link buttons between them. It owns the two tree models; everything else it uses is listed
// in `RecordsPageDeps` and handed in by whoever builds the pages.
#include <QWidget>
#include <functional>

#include "app/dialog_hooks.h"
#include "details/record_details_cell.h"
#include "service/workspace_service.h"
#include "state/async_cell.h"
#include "state/watch.h"
#include "workspace/provider/tree_cells.h"
#include "workspace/provider/workspace_provider.h"

class QLabel;
class QPushButton;
class QSplitter;

namespace sorrelby::settings {
class AvailableDefinitions;
}

namespace sorrelby::workspace {

class InfoBar;
class InputCommandBar;
class OutputCommandBar;
class RecordTreeModel;
class RecordTreeView;
class SearchField;
class WorkspaceActions;

struct RecordsPageDeps {
  service::WorkspaceService& service;      // every edit and job
  RecordsCell* inputRecords;               // inputRecordsProvider
  RecordsCell* outputRecords;              // outputRecordsProvider
  SelectionCell* inputSelection;           // inputSelectionProvider (written by the input model)
  SelectionCell* outputSelection;          // outputSelectionProvider (written by the output model)
  TreeQueries& queries;                    // input/outputQueryRecordsProvider
  settings::AvailableDefinitions* tables;  // table layouts for the output bar's menu
  details::RecordDetailsFamily& recordDetails;
  app::DialogHooks& dialogs;
  state::AsyncCell<int>* infectedOutput = nullptr;  // infectedOutputProvider: a commit asks first
  // What the "Search" field completes (none: the keywords only).
  std::function<QStringList()> searchWords = {};
};

class RecordsPage : public QWidget {
  Q_OBJECT
 public:
  explicit RecordsPage(RecordsPageDeps deps, QWidget* parent = nullptr);

  InputCommandBar* inputBar() const { return inputBar_; }
  OutputCommandBar* outputBar() const { return outputBar_; }
  RecordTreeView* inputTree() const { return inputTree_; }
  RecordTreeView* outputTree() const { return outputTree_; }
  RecordTreeModel* inputModel() const { return inputModel_; }
  RecordTreeModel* outputModel() const { return outputModel_; }
  QPushButton* linkToOutput() const { return toOutput_; }
  QPushButton* linkToInput() const { return toInput_; }
  InfoBar* infoBar() const { return infoBar_; }
  QLabel* inputTickedLabel() const { return inputTicked_; }
  QLabel* outputTickedLabel() const { return outputTicked_; }
  // The two trees side by side, resizable against each other (the middle holds the links).
  QSplitter* treeSplitter() const { return splitter_; }
  // The output directory as the output root's metadata holds it, above the output tree.
  QLabel* outputDirectoryLabel() const { return outputDirectory_; }
  WorkspaceActions* actions() const { return actions_; }
  SearchField* searchField() const { return search_; }
  // The tree the keyboard commands act on: the one that had the focus last.
  RecordTreeView* currentTree() const { return current_; }

  // The commit outcome on the page: a success stays (file count, destination, "Open folder")
  // until closed; an error for three minutes.
  void showCommitResult(const service::JobOutcome& outcome, qint64 files);

 private:
  void showTicks();
  void showOutputDirectory();

  RecordsPageDeps deps_;
  RecordTreeModel* inputModel_;
  RecordTreeModel* outputModel_;
  InputCommandBar* inputBar_;
  OutputCommandBar* outputBar_;
  RecordTreeView* inputTree_;
  RecordTreeView* outputTree_;
  QPushButton* toOutput_;
  QPushButton* toInput_;
  InfoBar* infoBar_;
  QLabel* inputTicked_;
  QLabel* outputTicked_;
  QSplitter* splitter_;
  QLabel* outputDirectory_;
  WorkspaceActions* actions_;
  SearchField* search_;
  RecordTreeView* current_ = nullptr;
  state::Watch inputTicksWatch_;
  state::Watch outputTicksWatch_;
  state::Watch outputRootWatch_;
};

}  // namespace sorrelby::workspace
