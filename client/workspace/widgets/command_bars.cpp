#include "workspace/widgets/command_bars.h"

#include <QMenu>
#include <QToolButton>

#include "app/app_state.h"
#include "settings/definition_lists.h"
#include "tasks/job_description.h"
#include "workspace/provider/scope.h"
#include "workspace/provider/workspace_provider.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

namespace {

// A bar button that opens `menu` below itself.
void addMenuButton(QToolBar* bar, QMenu* menu) {
  QAction* action = menu->menuAction();
  bar->addAction(action);
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
    button->setPopupMode(QToolButton::InstantPopup);
}

void setUpBar(QToolBar* bar) {
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
}

}  // namespace

InputCommandBar::InputCommandBar(app::AppState& app, QWidget* parent) : QToolBar(parent), app_(app) {
  setObjectName(QStringLiteral("inputCommandBar"));
  setUpBar(this);

  auto* add = new QMenu(QStringLiteral("Add content"), this);
  add->addAction(QStringLiteral("Add local directory"), this, [this] { putFilePath(); });
  add->addAction(QStringLiteral("Add local file(s)"), this, [this] { putFilePaths(); });
  addMenuButton(this, add);

  QAction* remove = addAction(QStringLiteral("Remove"));
  remove->setToolTip(QStringLiteral("Remove selected records from workspace"));
  connect(remove, &QAction::triggered, this, [this] { app_.inputRecordsProvider()->unlinkRecords(); });

  auto scope = [this] {
    return inputScope(app_.inputSelectionProvider()->value(), app_.outputSelectionProvider()->value(),
                      app_.inputQueryRecordsProvider()->value());
  };
  auto job = [this, scope](pb::JobType type, std::optional<QString> payload = std::nullopt) {
    return [this, scope, type, payload] { app_.inputRecordsProvider()->putAction(type, scope(), payload); };
  };

  auto* actions = new QMenu(QStringLiteral("Actions"), this);
  actions->addAction(QStringLiteral("Identify formats with ") + QLatin1String(tasks::kIdentificationEngine), this,
                     job(pb::JOB_TYPE_SIEGFRIED));
  actions->addSeparator();
  QMenu* uuids = actions->addMenu(QStringLiteral("Assign UUIDs"));
  uuids->addAction(QStringLiteral("UUIDv4"), this, job(pb::JOB_TYPE_UUID4));
  uuids->addAction(QStringLiteral("UUIDv6"), this, job(pb::JOB_TYPE_UUID6));
  uuids->addAction(QStringLiteral("UUIDv7"), this, job(pb::JOB_TYPE_UUID7));
  actions->addSeparator();
  QMenu* sums = actions->addMenu(QStringLiteral("Calculate checksums"));
  sums->addAction(QStringLiteral("SHA512"), this, job(pb::JOB_TYPE_SHA512));
  sums->addAction(QStringLiteral("SHA256"), this, job(pb::JOB_TYPE_SHA256));
  sums->addAction(QStringLiteral("SHA1"), this, job(pb::JOB_TYPE_SHA1));
  sums->addAction(QStringLiteral("MD5"), this, job(pb::JOB_TYPE_MD5));
  sums->addAction(QStringLiteral("CRC"), this, job(pb::JOB_TYPE_CRC));
  sums->addAction(QStringLiteral("blake2b-512"), this, job(pb::JOB_TYPE_BLAKE512));
  sums->addAction(QStringLiteral("blake2b-256"), this, job(pb::JOB_TYPE_BLAKE256));
  sums->addAction(QStringLiteral("XXH64"), this, job(pb::JOB_TYPE_XX64));
  actions->addSeparator();
  actions->addAction(QStringLiteral("Extract archives"), this,
                     [this, scope] { app_.inputRecordsProvider()->awaitAction(scope()); });
  addMenuButton(this, actions);

  auto* metadata = new QMenu(QStringLiteral("Metadata"), this);
  QMenu* import = metadata->addMenu(QStringLiteral("Import metadata"));
  import->addAction(QStringLiteral("JSON sidecar (LOC)"), this, job(pb::JOB_TYPE_IMPORT, QStringLiteral("loc")));
  metadata->addSeparator();
  QMenu* mapping = metadata->addMenu(QStringLiteral("Apply mapping"));
  mapping->addAction(QStringLiteral("LOC -> Opex"), this, job(pb::JOB_TYPE_MAPPING, QStringLiteral("loc-opex")));
  addMenuButton(this, metadata);
}

void InputCommandBar::putFilePath() {
  const QString folder = app_.dialogs().pickFolder(window(), QStringLiteral("Add directory"));
  if (folder.isEmpty()) return;
  app_.inputRecordsProvider()->putFilePaths({folder});
}

void InputCommandBar::putFilePaths() {
  const QList<QUrl> urls = app_.dialogs().pickFiles(window(), QStringLiteral("Add file(s)"));
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return;
  app_.inputRecordsProvider()->putFilePaths(paths);
}

OutputCommandBar::OutputCommandBar(app::AppState& app, QWidget* parent) : QToolBar(parent), app_(app) {
  setObjectName(QStringLiteral("outputCommandBar"));
  setUpBar(this);

  QAction* dir = addAction(QStringLiteral("Set output directory"));
  dir->setToolTip(QStringLiteral("Set output directory"));
  connect(dir, &QAction::triggered, this, [this] { putOutputDir(); });

  auto* metadata = new QMenu(QStringLiteral("Metadata"), this);
  tableLayouts_ = metadata->addMenu(QStringLiteral("Table layouts"));
  connect(tableLayouts_, &QMenu::aboutToShow, this, [this] { getTableLayouts(); });
  metadata->addSeparator();
  QMenu* systems = metadata->addMenu(QStringLiteral("Systems"));
  systems->addAction(QStringLiteral("Preservica (OPEX)"), this, [this] {
    app_.outputRecordsProvider()->putAction(
        pb::JOB_TYPE_OPEX,
        outputScope(app_.outputSelectionProvider()->value(), app_.inputQueryRecordsProvider()->value()));
  });
  addMenuButton(this, metadata);

  auto* package = new QMenu(QStringLiteral("Package"), this);
  package->addAction(QStringLiteral("Bagit"), this, [this] {
    app_.outputRecordsProvider()->putAction(
        pb::JOB_TYPE_BAGIT,
        outputScope(app_.outputSelectionProvider()->value(), app_.inputQueryRecordsProvider()->value()));
  });
  addMenuButton(this, package);

  QAction* commitAction = addAction(QStringLiteral("Commit"));
  connect(commitAction, &QAction::triggered, this, [this] { commit(); });

  // Keep the table definitions loaded so the "Table layouts" submenu has them when opened.
  if (app_.definitions())
    tablesWatch_ = state::Watch(app_.definitions()->availableDefinitionsProvider(pb::DEFINITION_TYPE_TABLE), this, {});
}

void OutputCommandBar::getTableLayouts() {
  tableLayouts_->clear();
  const QStringList* labels = app_.definitions() ? app_.definitions()->loadedAvailable(pb::DEFINITION_TYPE_TABLE) : nullptr;
  if (!labels) return;
  for (const QString& label : *labels) {
    tableLayouts_->addAction(label, this, [this, label] {
      app_.outputRecordsProvider()->putAction(pb::JOB_TYPE_TABLE_OUTPUT, std::nullopt, label);
    });
  }
}

void OutputCommandBar::putOutputDir() {
  const QString folder = app_.dialogs().pickFolder(window(), QStringLiteral("Set output directory"));
  if (folder.isEmpty()) return;
  app_.outputRecordsProvider()->putOutputDir(folder);
}

void OutputCommandBar::commit() {
  app_.outputRecordsProvider()->commit([this](client::JobResult result) { emit committed(result); });
}

}  // namespace sorrelby::workspace
