#include "app/app_state.h"

#include <QFileDialog>

namespace sorrelby::app {

DialogHooks DialogHooks::native() {
  DialogHooks hooks;
  hooks.pickFolder = [](QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
  };
  hooks.pickFiles = [](QWidget* parent, const QString& title) { return QFileDialog::getOpenFileUrls(parent, title); };
  return hooks;
}

AppState::AppState(client::RpcClient* rpc, QObject* parent)
    : QObject(parent),
      rpc_(rpc),
      service_(std::make_unique<service::WorkspaceService>(rpc, revisions_)),
      inputRecords_(std::make_unique<workspace::InputRecords>(rpc, queries_.input(), revisions_)),
      outputRecords_(std::make_unique<workspace::OutputRecords>(rpc, queries_.output(), revisions_)),
      taskList_(tasks::makeTaskList(service_->jobListProvider())),
      runningTasks_(tasks::makeRunningTasks(taskList_.get())),
      taskCompleted_(tasks::makeTaskCompleted(taskList_.get())),
      definitions_(std::make_unique<settings::DefinitionLists>(rpc, revisions_)),
      recordDetails_(details::makeRecordDetailsFamily(rpc, revisions_)),
      countEntries_(std::make_unique<dataentry::CountEntries>(rpc, &queryScope_, revisions_)),
      dataEntryPages_(std::make_unique<dataentry::DataEntryPages>(rpc, &queryScope_, &fieldpaths_, revisions_)),
      globalMetadata_(std::make_unique<globalmeta::GlobalMetadata>(rpc, revisions_)),
      features_(std::make_unique<analysis::FeatureCells>(rpc, revisions_)),
      dialogs_(DialogHooks::native()) {}

AppState::~AppState() = default;

}  // namespace sorrelby::app
