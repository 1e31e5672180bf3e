#include "workspace/widgets/command_bars.h"

#include <QMenu>
#include <QToolButton>

#include "settings/definition_lists.h"
#include "tasks/job_description.h"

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

InputCommandBar::InputCommandBar(service::WorkspaceService& service, ScopeSource scope, SelectionCell* inputSelection,
                                 app::DialogHooks& dialogs, QWidget* parent)
    : QToolBar(parent), service_(service), scope_(std::move(scope)), selection_(inputSelection), dialogs_(dialogs) {
  setObjectName(QStringLiteral("inputCommandBar"));
  setUpBar(this);

  auto* add = new QMenu(QStringLiteral("Add content"), this);
  add->addAction(QStringLiteral("Add local directory"), this, [this] { putFilePath(); });
  add->addAction(QStringLiteral("Add local file(s)"), this, [this] { putFilePaths(); });
  addMenuButton(this, add);

  QAction* remove = addAction(QStringLiteral("Remove"));
  remove->setToolTip(QStringLiteral("Remove selected records from workspace"));
  connect(remove, &QAction::triggered, this, [this] { service_.removeRecords(selection_->value()); });

  // Input-side jobs are followed on the Tasks page.
  auto job = [this](pb::JobType type, std::optional<QString> payload = std::nullopt) {
    return [this, type, payload] { service_.startJob({type, scope_(), payload, true}); };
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
  // Extraction is waited for over the input tree instead.
  actions->addAction(QStringLiteral("Extract archives"), this,
                     [this] { service_.startJob({pb::JOB_TYPE_UNARCHIVE, scope_(), std::nullopt, false}); });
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
  const QString folder = dialogs_.pickFolder(window(), QStringLiteral("Add directory"));
  if (folder.isEmpty()) return;
  service_.addContent({folder});
}

void InputCommandBar::putFilePaths() {
  const QList<QUrl> urls = dialogs_.pickFiles(window(), QStringLiteral("Add file(s)"));
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return;
  service_.addContent(paths);
}

OutputCommandBar::OutputCommandBar(service::WorkspaceService& service, ScopeSource scope,
                                   settings::AvailableDefinitions* tables, app::DialogHooks& dialogs, QWidget* parent)
    : QToolBar(parent), service_(service), scope_(std::move(scope)), tables_(tables), dialogs_(dialogs) {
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
  systems->addAction(QStringLiteral("Preservica (OPEX)"), this, [this] { putAction(pb::JOB_TYPE_OPEX, scope_()); });
  addMenuButton(this, metadata);

  auto* package = new QMenu(QStringLiteral("Package"), this);
  package->addAction(QStringLiteral("Bagit"), this, [this] { putAction(pb::JOB_TYPE_BAGIT, scope_()); });
  addMenuButton(this, package);

  QAction* commitAction = addAction(QStringLiteral("Commit"));
  connect(commitAction, &QAction::triggered, this, [this] { commit(); });

  // Keep the table definitions loaded so the "Table layouts" submenu has them when opened.
  if (tables_) tablesWatch_ = state::Watch(tables_, this, {});
}

void OutputCommandBar::putAction(pb::JobType job, std::optional<pb::Scope> scope, std::optional<QString> payload) {
  service_.startJob({job, std::move(scope), std::move(payload), false});
}

void OutputCommandBar::getTableLayouts() {
  tableLayouts_->clear();
  if (!tables_ || !tables_->peek().hasData()) return;
  for (const QString& label : tables_->peek().data)
    tableLayouts_->addAction(label, this, [this, label] { putAction(pb::JOB_TYPE_TABLE_OUTPUT, std::nullopt, label); });
}

void OutputCommandBar::putOutputDir() {
  const QString folder = dialogs_.pickFolder(window(), QStringLiteral("Set output directory"));
  if (folder.isEmpty()) return;
  service_.setOutputDirectory(folder);
}

void OutputCommandBar::commit() {
  service_.startJob({pb::JOB_TYPE_COMMIT, std::nullopt, std::nullopt, false},
                    [this](const service::JobOutcome& outcome) { emit committed(outcome); });
}

}  // namespace sorrelby::workspace
