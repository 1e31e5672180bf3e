#include "app/app_state.h"

#include <QFileDialog>

#include "home/pane_selection.h"
#include "settings/definition_lists.h"
#include "tasks/task_list.h"
#include "workspace/provider/workspace_provider.h"

namespace sorrelby::app {

namespace pb = ::sorrelby::v1;

AppState::AppState(client::RpcClient* rpc, QObject* parent)
    : QObject(parent),
      rpc_(rpc),
      paneSelection_(std::make_unique<home::PaneSelection>()),
      inputQuery_(std::make_unique<QueryCell>()),
      outputQuery_(std::make_unique<QueryCell>()),
      inputSelection_(std::make_unique<SelectionCell>()),
      outputSelection_(std::make_unique<SelectionCell>()) {
  inputRecords_ = std::make_unique<workspace::InputRecords>(*this);
  outputRecords_ = std::make_unique<workspace::OutputRecords>(*this);
  taskList_ = std::make_unique<tasks::TaskList>(*this);
  tasks::TaskList* list = taskList_.get();
  runningTasks_ = std::make_unique<state::ComputedCell<int>>(
      std::initializer_list<state::Cell*>{list}, [list] { return list->runningCount(); });
  taskCompleted_ = std::make_unique<state::Family<int, state::ComputedCell<bool>>>(
      [list](const int& index) {
        return new state::ComputedCell<bool>({list}, [list, index] { return list->completed(index); });
      },
      true);
  definitions_ = std::make_unique<settings::DefinitionLists>(rpc_);
  recordDetails_ = std::make_unique<state::Family<int, RecordDetailsCell>>(
      [rpc](const int& id) {
        return new RecordDetailsCell([rpc, id](std::shared_ptr<RecordDetailsCell::Build> build) {
          if (!rpc) return build->fail(QStringLiteral("not connected"));
          pb::GetRecordRequest request;
          request.set_id(id);
          rpc->call<pb::GetRecordRequest, pb::GetRecordResponse>(
              &pb::SorrelbyService::Stub::async::GetRecord, request, build->context(),
              [build](client::Reply<pb::GetRecordResponse> reply) {
                if (reply.ok()) build->resolve(std::move(reply.response));
                else build->fail(QString::fromStdString(reply.status.error_message()));
              });
        });
      },
      true);

  paneSelection_->onRefresh(home::kWorkspace, [this] { outputRecords_->invalidate(); });

  dialogs_.pickFolder = [](QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
  };
  dialogs_.pickFiles = [](QWidget* parent, const QString& title) {
    return QFileDialog::getOpenFileUrls(parent, title);
  };
}

AppState::~AppState() = default;

state::ComputedCell<bool>* AppState::taskCompletedProvider(int jobIndex) { return taskCompleted_->get(jobIndex); }

void AppState::setQuery(std::optional<QString> query) {
  inputQuery_->set(query);
  outputQuery_->set(std::move(query));
}

}  // namespace sorrelby::app
