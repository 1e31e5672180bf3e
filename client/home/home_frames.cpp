/*
 * Builds the frames that fill the window and keeps the navigation pane, the page stack and the
 * notice bars in step. One index ties them together: a pane entry, its page, its notice bar and
 * its place in the stack share the same number. A click on the pane does not turn the page itself;
 * it changes the PaneSelection, whose watch then calls showSelection, so menu commands and a
 * restored page take the same path. buildHomePage creates the pages in that order and settles who
 * owns the helpers they use.
 */
#include "home/home_frames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "analysis/analysis_page.h"
#include "app/app_state.h"
#include "app/glyphs.h"
#include "checklist/checklist_chooser.h"
#include "checklist/checklist_page.h"
#include "dataentry/data_entry_page.h"
#include "globalmeta/global_page.h"
#include "home/navigation_pane.h"
#include "home/pane_selection.h"
#include "settings/settings_page.h"
#include "tasks/tasks_page.h"
#include "workspace/search/search_words.h"
#include "workspace/view/workspace_page.h"
#include "workspace/widgets/info_bar.h"

namespace sorrelby::home {

namespace {

// The position in this list is the page index. With the global entry, Tasks is 5 and Settings 6,
// matching the page list in buildHomePage; without it they move to 4 and 5, which does no harm in
// the placeholder since its pane is not interactive.
QList<NavEntry> entries(bool withGlobal) {
  const QColor c = app::defaultIconColour();
  QList<NavEntry> list{
      {QStringLiteral("Workspace"), app::glyphIcon(app::Glyph::Workspace, c), false},
      {QStringLiteral("Analysis"), app::glyphIcon(app::Glyph::Analysis, c), false},
      {QStringLiteral("Data entry"), app::glyphIcon(app::Glyph::DataEntry, c), false},
      {QStringLiteral("Checklists"), app::glyphIcon(app::Glyph::Checklist, c), false},
  };
  if (withGlobal) list.append({QStringLiteral("Global metadata"), app::glyphIcon(app::Glyph::Globe, c), false});
  list.append({QStringLiteral("Tasks"), app::glyphIcon(app::Glyph::Tasks, c), true});
  list.append({QStringLiteral("Settings"), app::glyphIcon(app::Glyph::Settings, c), true});
  return list;
}

}  // namespace

PlaceholderFrame::PlaceholderFrame(bool error, const QString& detail, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pane_ = new NavigationPane(entries(false), /*interactive=*/false);
  layout->addWidget(pane_);
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(24, 24, 24, 24);
  if (error) {
    auto* text = new QLabel(QStringLiteral("Error establishing connection to backend. Please restart."));
    text->setObjectName(QStringLiteral("errorText"));
    text->setStyleSheet(QStringLiteral("color: #a4262c; font-weight: bold;"));
    bodyLayout->addWidget(text);
    // The detail line is optional; without it only the general message is shown.
    if (!detail.isEmpty()) {
      auto* why = new QLabel(detail);
      why->setObjectName(QStringLiteral("errorDetail"));
      why->setStyleSheet(QStringLiteral("color: #505050;"));
      why->setTextInteractionFlags(Qt::TextSelectableByMouse);
      bodyLayout->addWidget(why);
    }
  } else {
    // Start-up usually takes a moment; say so rather than show a blank window.
    auto* bar = new QProgressBar;
    // An empty range makes QProgressBar show a busy indicator, as there is no progress to measure.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bodyLayout->addWidget(bar);
  }
  bodyLayout->addStretch(1);
  layout->addWidget(body, 1);
}

// Takes the pages in and builds one stack entry for each. For the Workspace page that entry is the
// page itself, for the others a holder with a notice bar on top, so stack_->widget(i) and page(i)
// are usually different widgets. The loop adds to bars_ and stack_ once on both branches; skipping
// either would shift the later indexes.
HomePage::HomePage(PaneSelection* panes, state::ComputedCell<int>* runningTasks, const QList<QWidget*>& pages,
                   QWidget* parent)
    : QWidget(parent), panes_(panes), runningTasks_(runningTasks) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pane_ = new NavigationPane(entries(true), /*interactive=*/true);
  layout->addWidget(pane_);
  stack_ = new QStackedWidget;
  pages_ = pages;
  for (QWidget* page : pages) {
    // The Workspace page places its own notice bar; every other page gets one above it.
    if (auto* records = qobject_cast<workspace::RecordsPage*>(page)) {
      bars_.append(records->infoBar());
      stack_->addWidget(page);
      continue;
    }
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new workspace::InfoBar;
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(12, 8, 12, 0);
    barRow->addWidget(bar);
    column->addLayout(barRow);
    column->addWidget(page, 1);
    bars_.append(bar);
    stack_->addWidget(holder);
  }
  layout->addWidget(stack_, 1);

  connect(pane_, &NavigationPane::entryClicked, this, [this](int index) { panes_->paneChanged(index); });
  paneWatch_ = state::Watch(panes_, this, [this] { showSelection(); });
  tasksWatch_ = state::Watch(runningTasks_, this, [this] { pane_->setBadge(kTasks, runningTasks_->value()); });
  // Sets the first page and badge directly, so the frame is right from the start and does not
  // depend on a first change.
  showSelection();
  pane_->setBadge(kTasks, runningTasks_->value());
}

// value gives null for an index outside the list, as does noticeBar below, so callers can test the
// result instead of checking the range.
QWidget* HomePage::page(int index) const { return pages_.value(index); }
int HomePage::currentIndex() const { return stack_->currentIndex(); }
workspace::InfoBar* HomePage::noticeBar(int index) const { return bars_.value(index); }

void HomePage::setCommandsEnabled(bool enabled, const QString& why) {
  // Disabling the stack entry covers everything inside it. Tasks is skipped so that it stays
  // readable, and the navigation pane lies outside the stack. When an entry is enabled again, Qt
  // leaves those children disabled that were disabled on their own account.
  for (int i = 0; i < stack_->count(); ++i)
    if (i != kTasks) stack_->widget(i)->setEnabled(enabled);
  if (auto* settingsPage = qobject_cast<settings::SettingsPage*>(page(kSettings)))
    settingsPage->setUnavailable(enabled ? QString() : why);
}

void HomePage::showFailure(const QString& action, const QString& error, const QString& detail) {
  if (workspace::InfoBar* bar = noticeBar(currentIndex()))
    bar->showMessage(action, QStringLiteral("failed: %1").arg(error), workspace::InfoBar::Severity::Error, 30000,
                     detail);
}

// The only place that turns the page. Stack and pane are set from the same value, so they cannot
// show different pages.
void HomePage::showSelection() {
  const int index = panes_->value().state;
  stack_->setCurrentIndex(index);
  pane_->setSelected(index);
}

HomePage* buildHomePage(app::AppState& app, const QString& dataDirectory) {
  // Made without a parent because the home frame does not exist yet; it is handed over to it
  // below.
  auto* kept = new QSettings(QStringLiteral("Sorrelby"), QStringLiteral("sorrelby"));
  auto* settingsPage = new settings::SettingsPage(
      settings::SettingsPageDeps{app.service(), app.definitions(), dataDirectory, {}, kept, app.virusScanSettingsProvider()});
  auto* words = new workspace::SearchWords(app.recordDetails(), app.features());
  auto* records = new workspace::RecordsPage(workspace::RecordsPageDeps{
      app.service(), app.inputRecordsProvider(), app.outputRecordsProvider(), app.inputSelectionProvider(),
      app.outputSelectionProvider(), app.queries(),
      app.definitions().availableDefinitionsProvider(::sorrelby::v1::DEFINITION_TYPE_TABLE), app.recordDetails(),
      app.dialogs(), app.infectedOutputProvider(), [words] { return words->words(); }});
  // The page's callback holds a plain pointer to words, so words is made a child of that page and
  // is not freed before the page is.
  words->setParent(records);
  // The order must match entries(true) and the page constants such as kTasks and kSettings. A page
  // put in elsewhere would open under the wrong entry and move the badge and the Settings lookup.
  const QList<QWidget*> pages{
      records,
      new analysis::AnalysisPage(analysis::AnalysisPageDeps{app.features(), app.queries(), app.paneSelectionProvider(), {}}),
      new dataentry::DataEntryPage(dataentry::DataEntryPageDeps{app.service(), app.rpc(), app.dataEntryProvider(),
                                                                app.countEntriesProvider(), app.recordDetails(),
                                                                app.definitions()}),
      new checklist::ChecklistPage(
          checklist::ChecklistPageDeps{app.service(), checklist::dialogChooser(app.rpc(), app.definitions())}),
      new globalmeta::GlobalPage(app.globalMetadataProvider(), app.service()),
      new tasks::TasksPage(app.taskListProvider(), app.service()),
      settingsPage,
  };
  auto* home = new HomePage(app.paneSelectionProvider(), app.runningTasksProvider(), pages);
  kept->setParent(home);
  // With the home frame as receiver the link ends when the frame is deleted, which happens before
  // the service goes: MainWindow takes the pages down ahead of the AppState.
  QObject::connect(&app.service(), &service::WorkspaceService::editFailed, home, &HomePage::showFailure);
  return home;
}

}  // namespace sorrelby::home
