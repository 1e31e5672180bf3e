#include "workspace/view/workspace_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/glyphs.h"
#include "details/record_details_dialog.h"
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
  trees->addWidget(inputTree_, 1);
  trees->addLayout(middle);
  trees->addWidget(outputTree_, 1);
  layout->addLayout(trees, 1);

  service::WorkspaceService* service = &deps.service;
  connect(toOutput_, &QPushButton::clicked, this,
          [service, in] { service->linkRecords(pb::GRAPH_TYPE_INPUT, in->value()); });
  connect(toInput_, &QPushButton::clicked, this,
          [service, out] { service->linkRecords(pb::GRAPH_TYPE_OUTPUT, out->value()); });

  infoBar_ = new InfoBar(this);
  connect(outputBar_, &OutputCommandBar::committed, this, &RecordsPage::showCommitResult);
  connect(service, &service::WorkspaceService::editFailed, this, [this](const QString& action, const QString& error) {
    infoBar_->showMessage(action, QStringLiteral("failed: %1").arg(error), InfoBar::Severity::Error, 30000);
    placeInfoBar();
  });
}

void RecordsPage::showCommitResult(const service::JobOutcome& outcome) {
  const QString text = outcome.message.isEmpty() ? QStringLiteral("content successfully committed") : outcome.message;
  infoBar_->showMessage(QStringLiteral("Commit"), text,
                        outcome.done ? InfoBar::Severity::Success : InfoBar::Severity::Error,
                        outcome.done ? 3000 : 180000);
  placeInfoBar();
}

void RecordsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeInfoBar();
}

void RecordsPage::placeInfoBar() {
  const int width = qMin(640, this->width() - 24);
  infoBar_->resize(width, infoBar_->sizeHint().height());
  // Below the command bars, so they stay usable while the notice is up.
  const int top = qMax(inputBar_->geometry().bottom(), outputBar_->geometry().bottom()) + 8;
  infoBar_->move((this->width() - width) / 2, top);
}

}  // namespace sorrelby::workspace
