#pragma once
// Owns every state cell of the client for one run, with the names screens know them by.
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "client/rpc_client.h"
#include "state/async_cell.h"
#include "state/computed_cell.h"
#include "state/family.h"
#include "state/state_cell.h"

class QWidget;

namespace sorrelby::home {
class PaneSelection;
}
namespace sorrelby::workspace {
class InputRecords;
class OutputRecords;
}
namespace sorrelby::tasks {
class TaskList;
}
namespace sorrelby::settings {
class DefinitionLists;
}

namespace sorrelby::app {

using QueryCell = state::StateCell<std::optional<QString>>;
using SelectionCell = state::StateCell<QList<int>>;
using RecordDetailsCell = state::AsyncCell<::sorrelby::v1::GetRecordResponse>;

// The native dialogs the commands open; tests replace them.
struct DialogHooks {
  std::function<QString(QWidget* parent, const QString& title)> pickFolder;
  std::function<QList<QUrl>(QWidget* parent, const QString& title)> pickFiles;
};

class AppState : public QObject {
  Q_OBJECT
 public:
  explicit AppState(client::RpcClient* rpc, QObject* parent = nullptr);
  ~AppState() override;

  client::RpcClient* rpc() const { return rpc_; }

  home::PaneSelection* paneSelectionProvider() const { return paneSelection_.get(); }
  workspace::InputRecords* inputRecordsProvider() const { return inputRecords_.get(); }
  workspace::OutputRecords* outputRecordsProvider() const { return outputRecords_.get(); }
  QueryCell* inputQueryRecordsProvider() const { return inputQuery_.get(); }
  QueryCell* outputQueryRecordsProvider() const { return outputQuery_.get(); }
  SelectionCell* inputSelectionProvider() const { return inputSelection_.get(); }
  SelectionCell* outputSelectionProvider() const { return outputSelection_.get(); }
  tasks::TaskList* taskListProvider() const { return taskList_.get(); }
  state::ComputedCell<int>* runningTasksProvider() const { return runningTasks_.get(); }
  state::ComputedCell<bool>* taskCompletedProvider(int jobIndex);
  settings::DefinitionLists* definitions() const { return definitions_.get(); }
  RecordDetailsCell* recordDetailsProvider(int id) { return recordDetails_->get(id); }

  DialogHooks& dialogs() { return dialogs_; }
  // Scales the job-polling waits; tests shorten them.
  double pollScale() const { return pollScale_; }
  void setPollScale(double scale) { pollScale_ = scale; }

  // Sets both query cells together (analysis "Query selection", "Clear query").
  void setQuery(std::optional<QString> query);

 private:
  client::RpcClient* rpc_;
  std::unique_ptr<home::PaneSelection> paneSelection_;
  std::unique_ptr<QueryCell> inputQuery_;
  std::unique_ptr<QueryCell> outputQuery_;
  std::unique_ptr<SelectionCell> inputSelection_;
  std::unique_ptr<SelectionCell> outputSelection_;
  std::unique_ptr<workspace::InputRecords> inputRecords_;
  std::unique_ptr<workspace::OutputRecords> outputRecords_;
  std::unique_ptr<tasks::TaskList> taskList_;
  std::unique_ptr<state::ComputedCell<int>> runningTasks_;
  std::unique_ptr<state::Family<int, state::ComputedCell<bool>>> taskCompleted_;
  std::unique_ptr<settings::DefinitionLists> definitions_;
  std::unique_ptr<state::Family<int, RecordDetailsCell>> recordDetails_;
  DialogHooks dialogs_;
  double pollScale_ = 1.0;
};

}  // namespace sorrelby::app
