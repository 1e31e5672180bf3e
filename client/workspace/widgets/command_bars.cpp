/*
 * Builds the toolbars above the two trees and turns their commands into jobs and edits on the
 * workspace service. Most menu items carry their job type as a property, and a watch on the job
 * list uses it to disable the ones that must not run twice at once. Scopes are asked for when a
 * command is chosen, so a job works on the ticks of that moment. Results the page should show
 * leave as the `finished` and `committed` signals. A commit can first wait for the count of
 * infected files and ask the user before it starts.
 */
#include "workspace/widgets/command_bars.h"

#include <QMenu>
#include <QSet>
#include <QToolButton>

#include "settings/definition_lists.h"
#include "tasks/job_description.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

namespace {

// A bar button that opens `menu` below itself.
void addMenuButton(QToolBar* bar, QMenu* menu) {
  // The bar creates the button when the menu's action is added, so the button can be looked up
  // only after `addAction`. `InstantPopup` then opens the menu on a press anywhere on the button,
  // without a delay.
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

// Stores the type as an int, the form `followRunningJobs` compares, and returns the action so that
// the call can wrap `addAction`. Actions without this property are left alone there.
QAction* tagged(QAction* action, pb::JobType type) {
  action->setProperty("jobType", int(type));
  return action;
}

// A widget lists only its direct actions, so submenus are followed recursively. For SHA256 the
// list gets the "Actions" entry, then "Calculate checksums", then the item itself; of these, only
// the item is tagged.
void collectActions(QWidget* widget, QList<QAction*>& out) {
  for (QAction* a : widget->actions()) {
    out.append(a);
    if (a->menu()) collectActions(a->menu(), out);
  }
}

}  // namespace

// Says which jobs block a second start of their own type. Other types may overlap: a tagged item
// such as a checksum stays enabled while the same job runs. A new job type falls under `default`
// and is not blocked until it is listed here.
bool runsOneAtATime(pb::JobType type) {
  switch (type) {
    case pb::JOB_TYPE_COMMIT:
    case pb::JOB_TYPE_BAGIT:
    case pb::JOB_TYPE_OPEX:
    case pb::JOB_TYPE_TABLE_OUTPUT:
    case pb::JOB_TYPE_UNARCHIVE: return true;
    default: return false;
  }
}

// Keeps the tagged actions of `bar` in step with the job list. The watch is stored in the caller's
// member, which decides how long the bar is followed.
void followRunningJobs(QWidget* bar, service::JobListCell* jobs, state::Watch& watch) {
  auto update = [bar, jobs] {
    // Holds the blocked types only: a running commit puts its type in the set, while a running
    // SHA256 job adds nothing.
    QSet<int> running;
    for (const service::JobEntry& e : jobs->value())
      if (e.running() && runsOneAtATime(e.type)) running.insert(int(e.type));
    QList<QAction*> actions;
    collectActions(bar, actions);
    for (QAction* a : actions) {
      const QVariant type = a->property("jobType");
      // This sets the state both ways, so it would overwrite a disabled state set elsewhere on a
      // tagged action. Remove depends on the ticks instead and is therefore not tagged.
      if (type.isValid()) a->setEnabled(!running.contains(type.toInt()));
    }
  };
  watch = state::Watch(jobs, bar, update);
  // The first pass covers jobs that were already running when the bar was made.
  update();
}

InputCommandBar::InputCommandBar(service::WorkspaceService& service, ScopeSource scope, SelectionCell* inputSelection,
                                 app::DialogHooks& dialogs, QWidget* parent)
    : QToolBar(parent), service_(service), scope_(std::move(scope)), selection_(inputSelection), dialogs_(dialogs) {
  setObjectName(QStringLiteral("inputCommandBar"));
  setUpBar(this);

  add_ = new QMenu(QStringLiteral("Add content"), this);
  add_->addAction(QStringLiteral("Add local directory"), this, [this] { putFilePath(); });
  add_->addAction(QStringLiteral("Add local file(s)"), this, [this] { putFilePaths(); });
  addMenuButton(this, add_);

  remove_ = addAction(QStringLiteral("Remove"));
  remove_->setToolTip(QStringLiteral("Remove selected records from workspace"));
  remove_->setShortcut(QKeySequence::Delete);
  // Removes the ticked records, not the tree's current row.
  connect(remove_, &QAction::triggered, this, [this] {
    if (!selection_->value().isEmpty()) service_.removeRecords(selection_->value());
  });

  // Input-side jobs are followed on the Tasks page.
  auto job = [this](pb::JobType type, std::optional<QString> payload = std::nullopt) {
    // Type and payload are copied into the handler, which outlives this constructor, while
    // `scope_()` is called on each click. The final `true` marks a job that is followed on the
    // Tasks page; extraction below passes `false`.
    return [this, type, payload] { service_.startJob({type, scope_(), payload, true}); };
  };

  actions_ = new QMenu(QStringLiteral("Actions"), this);
  QMenu* actions = actions_;
  // The job type stands twice in each of these entries: once for the job to start and once for the
  // tag. The two must match, or a running job would disable the wrong item.
  tagged(actions->addAction(QStringLiteral("Identify formats with ") + QLatin1String(tasks::kIdentificationEngine), this, job(pb::JOB_TYPE_SIEGFRIED)), pb::JOB_TYPE_SIEGFRIED);
  actions->addSeparator();
  QMenu* uuids = actions->addMenu(QStringLiteral("Assign UUIDs"));
  tagged(uuids->addAction(QStringLiteral("UUIDv4"), this, job(pb::JOB_TYPE_UUID4)), pb::JOB_TYPE_UUID4);
  tagged(uuids->addAction(QStringLiteral("UUIDv6"), this, job(pb::JOB_TYPE_UUID6)), pb::JOB_TYPE_UUID6);
  tagged(uuids->addAction(QStringLiteral("UUIDv7"), this, job(pb::JOB_TYPE_UUID7)), pb::JOB_TYPE_UUID7);
  actions->addSeparator();
  QMenu* sums = actions->addMenu(QStringLiteral("Calculate checksums"));
  tagged(sums->addAction(QStringLiteral("SHA512"), this, job(pb::JOB_TYPE_SHA512)), pb::JOB_TYPE_SHA512);
  tagged(sums->addAction(QStringLiteral("SHA256"), this, job(pb::JOB_TYPE_SHA256)), pb::JOB_TYPE_SHA256);
  tagged(sums->addAction(QStringLiteral("SHA1"), this, job(pb::JOB_TYPE_SHA1)), pb::JOB_TYPE_SHA1);
  tagged(sums->addAction(QStringLiteral("MD5"), this, job(pb::JOB_TYPE_MD5)), pb::JOB_TYPE_MD5);
  tagged(sums->addAction(QStringLiteral("CRC"), this, job(pb::JOB_TYPE_CRC)), pb::JOB_TYPE_CRC);
  tagged(sums->addAction(QStringLiteral("blake2b-512"), this, job(pb::JOB_TYPE_BLAKE512)), pb::JOB_TYPE_BLAKE512);
  tagged(sums->addAction(QStringLiteral("blake2b-256"), this, job(pb::JOB_TYPE_BLAKE256)), pb::JOB_TYPE_BLAKE256);
  tagged(sums->addAction(QStringLiteral("XXH64"), this, job(pb::JOB_TYPE_XX64)), pb::JOB_TYPE_XX64);
  actions->addSeparator();
  tagged(actions->addAction(QStringLiteral("Scan for viruses"), this, job(pb::JOB_TYPE_VIRUS_SCAN)), pb::JOB_TYPE_VIRUS_SCAN)
      ->setToolTip(QStringLiteral("Scan the selected files, archive entries included, with the ClamAV signatures"));
  actions->addSeparator();
  // Reads the files again and compares them with the checksums they carry.
  tagged(actions->addAction(QStringLiteral("Re-check fixity"), this, job(pb::JOB_TYPE_FIXITY)), pb::JOB_TYPE_FIXITY)
      ->setToolTip(QStringLiteral("Read the selected files again and compare them with their stored checksums"));
  actions->addSeparator();
  // Extraction is waited for over the input tree instead.
  tagged(actions->addAction(QStringLiteral("Extract archives"), this,
                            [this] {
                              // Unlike the other jobs of this bar, this one has a callback,
                              // because its result is reported on the page through `finished`.
                              service_.startJob({pb::JOB_TYPE_UNARCHIVE, scope_(), std::nullopt, false},
                                                [this](const service::JobOutcome& outcome) {
                                                  // A summary is preferred whether the job succeeded
                                                  // or not. Without one, a finished job reads "done"
                                                  // and a failed one shows its message.
                                                  const QString text =
                                                      !outcome.summary.isEmpty() ? outcome.summary
                                                      : outcome.done ? QStringLiteral("done")
                                                                     : outcome.message;
                                                  emit finished(QStringLiteral("Extract archives"), text, outcome.done);
                                                });
                            }),
         pb::JOB_TYPE_UNARCHIVE);
  addMenuButton(this, actions);

  metadata_ = new QMenu(QStringLiteral("Metadata"), this);
  QMenu* metadata = metadata_;
  QMenu* import = metadata->addMenu(QStringLiteral("Import metadata"));
  // The job type says only that metadata is imported; the payload names the kind. The mapping
  // entry below works the same way.
  tagged(import->addAction(QStringLiteral("JSON sidecar (LOC)"), this, job(pb::JOB_TYPE_IMPORT, QStringLiteral("loc"))), pb::JOB_TYPE_IMPORT);
  metadata->addSeparator();
  QMenu* mapping = metadata->addMenu(QStringLiteral("Apply mapping"));
  tagged(mapping->addAction(QStringLiteral("LOC -> Opex"), this, job(pb::JOB_TYPE_MAPPING, QStringLiteral("loc-opex"))), pb::JOB_TYPE_MAPPING);
  addMenuButton(this, metadata);

  selectionWatch_ = state::Watch(selection_, this, [this] { showState(); });
  // Comes after the menus are filled, because the first pass reaches only the actions that exist
  // by then.
  followRunningJobs(this, service_.jobListProvider(), jobsWatch_);
  showState();
}

void InputCommandBar::showState() {
  // Remove acts on the ticked records only; with none ticked it has nothing to do.
  remove_->setEnabled(!selection_->value().isEmpty());
}

// An empty answer from the picker ends the command without an edit. One folder is one path, so the
// report looks for a single entry.
void InputCommandBar::putFilePath() {
  const QString folder = dialogs_.pickFolder(window(), QStringLiteral("Add directory"));
  if (folder.isEmpty()) return;
  service_.addContent({folder}, [this](const service::EditResult& result) { reportAddSoon(1, result.ok); });
}

// The queued call runs once control is back in the event loop, and Qt drops it if the bar is
// destroyed before that.
void InputCommandBar::reportAddSoon(int count, bool ok) {
  // The last path's entry gets its outcome just after the add reports done.
  QMetaObject::invokeMethod(this, [this, count, ok] { reportAdd(count, ok); }, Qt::QueuedConnection);
}

// Gathers the summaries of the add that has just ended and sends them out as one notice.
void InputCommandBar::reportAdd(int count, bool ok) {
  if (!ok) return;  // the failure has its own notice
  // The newest entries are this add's, one per path, newest first.
  QStringList summaries;
  int seen = 0;
  // Entries of other job types are skipped, and the walk stops once `count` adds have been seen.
  // With a count of 2 and the list add B, checksum, add A, older add, it takes B and A and stops
  // at the older one. An entry without a summary still uses up its place, so no older add slips
  // in. Prepending turns the order round to A, B.
  for (const service::JobEntry& e : service_.jobListProvider()->value()) {
    if (e.type != pb::JOB_TYPE_ADD_CONTENT) continue;
    if (seen++ == count) break;
    if (e.outcome && !e.outcome->summary.isEmpty()) summaries.prepend(e.outcome->summary);
  }
  // With no summary to show, no notice is sent.
  if (summaries.isEmpty()) return;
  // Limits the length of the notice: five summaries give the first three, followed by "and 2
  // more".
  constexpr int kShown = 3;
  QString text = QStringList(summaries.mid(0, kShown)).join(QStringLiteral(" · "));
  if (summaries.size() > kShown) text += QStringLiteral(" · and %1 more").arg(summaries.size() - kShown);
  emit finished(QStringLiteral("Added"), text, true);
}

// Keeps only the URLs that name local files, as the service is given paths. The count is taken
// after this filter: three picks with one remote URL give 2, the number of entries `reportAdd`
// must look for.
void InputCommandBar::putFilePaths() {
  const QList<QUrl> urls = dialogs_.pickFiles(window(), QStringLiteral("Add file(s)"));
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return;
  const int count = int(paths.size());
  service_.addContent(paths, [this, count](const service::EditResult& result) { reportAddSoon(count, result.ok); });
}

OutputCommandBar::OutputCommandBar(service::WorkspaceService& service, ScopeSource scope,
                                   settings::AvailableDefinitions* tables, app::DialogHooks& dialogs,
                                   state::AsyncCell<int>* infectedOutput, QWidget* parent)
    : QToolBar(parent),
      service_(service),
      scope_(std::move(scope)),
      tables_(tables),
      dialogs_(dialogs),
      infected_(infectedOutput) {
  setObjectName(QStringLiteral("outputCommandBar"));
  setUpBar(this);

  outputDir_ = addAction(QStringLiteral("Set output directory"));
  outputDir_->setToolTip(QStringLiteral("Set output directory"));
  connect(outputDir_, &QAction::triggered, this, [this] { putOutputDir(); });

  metadata_ = new QMenu(QStringLiteral("Metadata"), this);
  QMenu* metadata = metadata_;
  tableLayouts_ = metadata->addMenu(QStringLiteral("Table layouts"));
  // The submenu is filled each time it opens, so it shows the table definitions loaded at that
  // moment.
  connect(tableLayouts_, &QMenu::aboutToShow, this, [this] { getTableLayouts(); });
  metadata->addSeparator();
  QMenu* systems = metadata->addMenu(QStringLiteral("Systems"));
  // `scope_()` is called inside the handler, so the job gets the output ticks and the query of the
  // click.
  tagged(systems->addAction(QStringLiteral("Preservica (OPEX)"), this, [this] { putAction(pb::JOB_TYPE_OPEX, scope_()); }),
         pb::JOB_TYPE_OPEX);
  addMenuButton(this, metadata);

  package_ = new QMenu(QStringLiteral("Package"), this);
  QMenu* package = package_;
  tagged(package->addAction(QStringLiteral("Bagit"), this, [this] { putAction(pb::JOB_TYPE_BAGIT, scope_()); }),
         pb::JOB_TYPE_BAGIT);
  package->addSeparator();
  tagged(package->addAction(QStringLiteral("Validate bag…"), this, [this] { validateBag(); }),
         pb::JOB_TYPE_BAG_VALIDATE)
      ->setToolTip(QStringLiteral("Check a BagIt bag on disk: manifests, completeness and Payload-Oxum"));
  addMenuButton(this, package);

  // The tag lets `followRunningJobs` disable the button for as long as a commit is running.
  commit_ = tagged(addAction(QStringLiteral("Commit")), pb::JOB_TYPE_COMMIT);
  connect(commit_, &QAction::triggered, this, [this] { commit(); });

  // Keep the table definitions loaded so the "Table layouts" submenu has them when opened.
  if (tables_) tablesWatch_ = state::Watch(tables_, this, {});
  followRunningJobs(this, service_.jobListProvider(), jobsWatch_);
}

// The folder travels as the payload and the scope stays empty, because the bag is read from disk
// and not from the records in the trees.
void OutputCommandBar::validateBag() {
  const QString folder = dialogs_.pickFolder(window(), QStringLiteral("Validate bag"));
  if (folder.isEmpty()) return;
  // Listed on the Tasks page, where its progress and its verdict show.
  service_.startJob({pb::JOB_TYPE_BAG_VALIDATE, std::nullopt, folder, true});
}

// Starts the table, OPEX and BagIt jobs. It passes no callback, so this bar sends no signal with
// their results, as it does for a commit.
void OutputCommandBar::putAction(pb::JobType job, std::optional<pb::Scope> scope, std::optional<QString> payload) {
  service_.startJob({job, std::move(scope), std::move(payload), false});
}

void OutputCommandBar::getTableLayouts() {
  // Runs on every opening, so the old entries must go first or each label would appear again. If
  // there are no definitions or they have no data, the submenu stays empty.
  tableLayouts_->clear();
  if (!tables_ || !tables_->peek().hasData()) return;
  // The label is both the text shown and the payload that tells the job which layout to write, so
  // each handler keeps its own copy. No scope is passed.
  for (const QString& label : tables_->peek().data)
    tableLayouts_->addAction(label, this, [this, label] { putAction(pb::JOB_TYPE_TABLE_OUTPUT, std::nullopt, label); });
}

void OutputCommandBar::putOutputDir() {
  const QString folder = dialogs_.pickFolder(window(), QStringLiteral("Set output directory"));
  // An empty answer leaves the current output directory as it is.
  if (folder.isEmpty()) return;
  service_.setOutputDirectory(folder);
}

// Three ways lead to `startCommit`: directly when there is no count to ask for, through the
// question when the count is ready, or through a watch that waits for it. While waiting, no commit
// job exists yet.
void OutputCommandBar::commit() {
  if (!infected_) return startCommit();
  // Counted when Commit is pressed, not kept current all along: every metadata edit would
  // count the output tree again.
  const state::AsyncValue<int>& count = infected_->value();
  if (count.isLoading()) {
    infectedWatch_ = state::Watch(infected_, this, [this] {
      if (infected_->peek().isLoading()) return;
      // The watch is dropped before the question is asked. The question waits for an answer, and a
      // change of the count in the meantime would otherwise ask a second time.
      infectedWatch_.reset();
      confirmThenCommit(infected_->peek().hasData() ? infected_->peek().data : 0);
    });
    return;
  }
  // A count that failed cannot stop the commit: the commit's own call reports the connection.
  confirmThenCommit(count.hasData() ? count.data : 0);
}

// The question appears only for a count above zero and only if a `confirm` hook is set; otherwise
// the commit goes ahead. When the user declines, nothing starts and `committed` is not emitted.
void OutputCommandBar::confirmThenCommit(int infected) {
  if (infected > 0 && dialogs_.confirm) {
    const QString text = infected == 1 ? QStringLiteral("1 infected file will be written. Commit anyway?")
                                       : QStringLiteral("%1 infected files will be written. Commit anyway?").arg(infected);
    if (!dialogs_.confirm(window(), QStringLiteral("Infected files"), text, QStringLiteral("Commit anyway"))) return;
  }
  startCommit();
}

void OutputCommandBar::startCommit() {
  // The button is disabled while the job runs (followRunningJobs), so a second click cannot
  // start a second commit whose "nothing to commit" would replace the first one's result.
  auto key = std::make_shared<quint64>(0);
  // The callback has to know its own job, but the key exists only after `startJob` has made the
  // entry. Both sides therefore share one value: the callback holds it, and the last line of this
  // method fills it in.
  service_.startJob({pb::JOB_TYPE_COMMIT, std::nullopt, std::nullopt, false},
                    [this, key](const service::JobOutcome& outcome) {
                      // Stays at -1 if the commit's entry is gone from the list or carries no item
                      // count; the page then shows no number of files.
                      qint64 files = -1;
                      for (const service::JobEntry& e : service_.jobListProvider()->value())
                        if (e.key == *key && e.progress.itemsDone) files = *e.progress.itemsDone;
                      // Emitted for failed commits too, so the receiver has to look at
                      // `outcome.done`.
                      emit committed(outcome, files);
                    });
  // The entry the service just added for this commit is the newest.
  if (!service_.jobListProvider()->value().isEmpty()) *key = service_.jobListProvider()->value().first().key;
}

}  // namespace sorrelby::workspace
