#include "workspace/view/workspace_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/glyphs.h"
#include "details/record_details_dialog.h"
#include "tasks/progress_text.h"
#include "workspace/provider/scope.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/context_menu.h"
#include "workspace/widgets/info_bar.h"
#include "workspace/widgets/record_tree_view.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

RecordsPage::RecordsPage(RecordsPageDeps deps, QWidget* parent) : QWidget(parent), deps_(deps) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 12);

  RecordTreeModel::Options inputOptions;
  inputOptions.countPartial = true;  // a folder with some ticked files is selected itself
  inputModel_ = new RecordTreeModel(deps.inputRecords, deps.inputSelection, inputOptions, this);
  outputModel_ = new RecordTreeModel(deps.outputRecords, deps.outputSelection, RecordTreeModel::Options{}, this);

  SelectionCell* in = deps.inputSelection;
  SelectionCell* out = deps.outputSelection;
  QueryCell* query = deps.queries.input();  // both query cells always hold the same text
  auto inputJobsScope = [in, out, query] { return inputScope(in->value(), out->value(), query->value()); };
  auto outputJobsScope = [out, query] { return outputScope(out->value(), query->value()); };

  auto* bars = new QHBoxLayout;
  inputBar_ = new InputCommandBar(deps.service, inputJobsScope, in, deps.dialogs);
  outputBar_ = new OutputCommandBar(deps.service, outputJobsScope, deps.tables, deps.dialogs);
  bars->addWidget(inputBar_, 1);
  bars->addSpacing(36);
  bars->addWidget(outputBar_, 1);
  layout->addLayout(bars);
  layout->addSpacing(4);
  // Notices take a row of their own above the trees, so they never cover a tree's top.
  infoBar_ = new InfoBar;
  layout->addWidget(infoBar_);

  details::RecordDetailsFamily* family = &deps.recordDetails;
  ContextMenuDeps menuDeps{deps.service, outputModel_, out,
                           [family](int id, QWidget* parent) { details::openRecordDetails(*family, id, parent); }};
  auto menuFor = [menuDeps](bool outputTree) -> ContextMenuFactory {
    return [menuDeps, outputTree](const ClickedItem& item, QWidget* parent) {
      return buildContextMenu(menuDeps, outputTree, item, parent);
    };
  };
  service::JobListCell* jobs = deps.service.jobListProvider();
  auto* trees = new QHBoxLayout;
  inputTree_ = new RecordTreeView(inputModel_, deps.queries, jobs, menuFor(false));
  outputTree_ = new RecordTreeView(outputModel_, deps.queries, jobs, menuFor(true));
  auto* middle = new QVBoxLayout;
  toOutput_ = new QPushButton(app::glyphIcon(app::Glyph::ArrowRight, app::defaultIconColour()), QString());
  toOutput_->setToolTip(QStringLiteral("Link ticked input records into the output tree"));
  toOutput_->setObjectName(QStringLiteral("linkToOutput"));
  toInput_ = new QPushButton(app::glyphIcon(app::Glyph::ArrowLeft, app::defaultIconColour()), QString());
  toInput_->setToolTip(QStringLiteral("Move ticked output records back to the input tree"));
  toInput_->setObjectName(QStringLiteral("linkToInput"));
  middle->addStretch(1);
  middle->addWidget(toOutput_);
  middle->addSpacing(8);
  middle->addWidget(toInput_);
  middle->addStretch(1);
  auto* inputColumn = new QVBoxLayout;
  inputColumn->addWidget(inputTree_, 1);
  inputTicked_ = new QLabel;
  inputTicked_->setObjectName(QStringLiteral("inputTicked"));
  inputColumn->addWidget(inputTicked_);
  auto* outputColumn = new QVBoxLayout;
  outputColumn->addWidget(outputTree_, 1);
  outputTicked_ = new QLabel;
  outputTicked_->setObjectName(QStringLiteral("outputTicked"));
  outputColumn->addWidget(outputTicked_);
  for (QLabel* label : {inputTicked_, outputTicked_}) label->setStyleSheet(QStringLiteral("color: #605e5c;"));
  trees->addLayout(inputColumn, 1);
  trees->addLayout(middle);
  trees->addLayout(outputColumn, 1);
  layout->addLayout(trees, 1);

  service::WorkspaceService* service = &deps.service;
  connect(toOutput_, &QPushButton::clicked, this, [service, in] {
    if (!in->value().isEmpty()) service->linkRecords(pb::GRAPH_TYPE_INPUT, in->value());
  });
  connect(toInput_, &QPushButton::clicked, this, [service, out] {
    if (!out->value().isEmpty()) service->linkRecords(pb::GRAPH_TYPE_OUTPUT, out->value());
  });
  inputTicksWatch_ = state::Watch(in, this, [this] { showTicks(); });
  outputTicksWatch_ = state::Watch(out, this, [this] { showTicks(); });
  showTicks();

  connect(outputBar_, &OutputCommandBar::committed, this, &RecordsPage::showCommitResult);
  connect(service, &service::WorkspaceService::editFailed, this,
          [this](const QString& action, const QString& error, const QString& detail) {
            infoBar_->showMessage(action, QStringLiteral("failed: %1").arg(error), InfoBar::Severity::Error, 30000,
                                  detail);
          });
  connect(service, &service::WorkspaceService::addLeftOut, this, [this](const QString& summary) {
    infoBar_->showMessage(QStringLiteral("Added"), summary, InfoBar::Severity::Success, 60000);
  });
}

void RecordsPage::showTicks() {
  // The link buttons act on the ticked records; with none ticked they have nothing to do.
  const auto text = [](int n) {
    return n == 0 ? QStringLiteral("Nothing ticked") : QStringLiteral("%1 ticked").arg(tasks::grouped(n));
  };
  const int inTicked = inputModel_->tickedCount();
  const int outTicked = outputModel_->tickedCount();
  inputTicked_->setText(text(inTicked));
  outputTicked_->setText(text(outTicked));
  toOutput_->setEnabled(!deps_.inputSelection->value().isEmpty());
  toInput_->setEnabled(!deps_.outputSelection->value().isEmpty());
}

void RecordsPage::showCommitResult(const service::JobOutcome& outcome, qint64 files) {
  if (!outcome.done) {
    const QString text = outcome.message.isEmpty() ? QStringLiteral("the commit failed") : outcome.message;
    infoBar_->showMessage(QStringLiteral("Commit"), text, InfoBar::Severity::Error, 180000, outcome.detail);
    return;
  }
  QString text = outcome.message.isEmpty() ? QStringLiteral("content successfully committed") : outcome.message;
  const QString destination = deps_.service.outputDirectory();
  if (files >= 0) text += QStringLiteral(": %1 %2").arg(tasks::grouped(files), files == 1 ? "file" : "files");
  if (!destination.isEmpty()) text += QStringLiteral(" to ") + destination;
  // A success stays until closed: the user wants to see where the files went.
  InfoBar::Link link;
  if (!destination.isEmpty()) link = {QStringLiteral("Open folder"), QUrl::fromLocalFile(destination)};
  infoBar_->showMessage(QStringLiteral("Commit"), text, InfoBar::Severity::Success, 0, {}, link);
}

}  // namespace sorrelby::workspace
