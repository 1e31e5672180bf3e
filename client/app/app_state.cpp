/*
 * Supplies the dialogs that ask for folders, files and a confirmation, and builds the
 * application's shared objects. The dialogs are function hooks that capture nothing; the folder
 * and file pickers each remember a last folder under the dialog's title. The workspace service and
 * the data cells are handed the same RPC client and the same revisions_, while the task objects
 * are chained from the service's job list.
 */
#include "app/app_state.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "app/dialog_folders.h"

namespace sorrelby::app {

namespace {

// The folder dialog, which also takes a folder typed that does not exist yet: it offers to
// create it (an output directory is often a new one).
class FolderDialog : public QFileDialog {
 public:
  FolderDialog(QWidget* parent, const QString& title, const QString& start) : QFileDialog(parent, title, start) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setOption(QFileDialog::DontUseNativeDialog);  // so accept() below is ours
  }
  // Returning without the base call keeps the dialog open, so the user can choose again after
  // declining or after a failed creation.
  void accept() override {
    const QStringList chosen = selectedFiles();
    const QString folder = chosen.isEmpty() ? QString() : chosen.first();
    if (!folder.isEmpty() && !QFileInfo::exists(folder)) {
      const auto answer = QMessageBox::question(this, windowTitle(),
                                                QStringLiteral("The folder %1 does not exist. Create it?").arg(folder));
      if (answer != QMessageBox::Yes) return;
      // Also creates missing parent folders. It has to come before the base accept, which in
      // Directory mode takes only a folder that exists.
      if (!QDir().mkpath(folder)) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Could not create the folder %1.").arg(folder));
        return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

DialogHooks DialogHooks::native() {
  DialogHooks hooks;
  hooks.pickFolder = [](QWidget* parent, const QString& title) {
    FolderDialog dialog(parent, title, lastFolder(title));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    const QString folder = dialog.selectedFiles().first();
    keepFolder(title, folder);
    return folder;
  };
  hooks.pickFiles = [](QWidget* parent, const QString& title) {
    const QList<QUrl> urls = QFileDialog::getOpenFileUrls(parent, title, QUrl::fromLocalFile(lastFolder(title)));
    // The first file stands for the whole choice: picking /a/b.txt keeps /a. A remote URL has no
    // local folder to keep.
    if (!urls.isEmpty() && urls.first().isLocalFile())
      keepFolder(title, QFileInfo(urls.first().toLocalFile()).absolutePath());
    return urls;
  };
  hooks.confirm = [](QWidget* parent, const QString& title, const QString& text, const QString& action) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, parent);
    QPushButton* go = box.addButton(action, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    go->setAccessibleName(action);
    box.button(QMessageBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    // The result of exec does not identify a button added with its own text, so the clicked button
    // is compared instead; Escape counts as Cancel and gives false.
    box.exec();
    return box.clickedButton() == go;
  };
  return hooks;
}

// Members are built in the order the class declares them, not the order written here. service_ has
// to be declared before history_ and taskList_, and taskList_ before runningTasks_ and
// taskCompleted_, because their initialisers already use it.
AppState::AppState(client::RpcClient* rpc, QObject* parent)
    : QObject(parent),
      rpc_(rpc),
      service_(std::make_unique<service::WorkspaceService>(rpc, revisions_)),
      history_(std::make_unique<undo::EditHistory>(*service_)),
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
      infectedOutput_(std::make_unique<workspace::InfectedOutput>(rpc, revisions_)),
      virusScanSettings_(std::make_unique<settings::VirusScanSettingsCell>(rpc, revisions_)),
      dialogs_(DialogHooks::native()) {}

// Members are destroyed in reverse order of declaration, so history_, which was given a reference
// to the service, goes before service_.
AppState::~AppState() = default;

}  // namespace sorrelby::app
