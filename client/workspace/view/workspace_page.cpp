/*
 * Builds the page with the two record trees and wires its parts to the shared cells and the
 * workspace service. Ticks go from the tree models into the selection cells; the command bars turn
 * those cells and the query into a job scope when a command runs, and watches on the same cells
 * refresh the counts and link buttons. Results come back as signals and end up in the info bar.
 * The tree used last is kept in `current_`, which focus changes and the copy commands write and
 * the search field and keyboard actions read. The constructor's order matters: models come before
 * trees, and trees before the actions bound to them.
 */
#include "workspace/view/workspace_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/glyphs.h"
#include "details/record_details_dialog.h"
#include "tasks/progress_text.h"
#include "workspace/provider/scope.h"
#include "workspace/search/query_check.h"
#include "workspace/search/search_field.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/view/workspace_actions.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/context_menu.h"
#include "workspace/widgets/info_bar.h"
#include "workspace/widgets/record_tree_view.h"
#include "workspace/widgets/tree_drag_drop.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

namespace {
// The record whose metadata carries the output directory. The watch in the constructor and the
// read in `showOutputDirectory` must use the same id, or the label would not follow its changes.
constexpr int kOutputRoot = 2;
}  // namespace

RecordsPage::RecordsPage(RecordsPageDeps deps, QWidget* parent) : QWidget(parent), deps_(deps) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 12);

  RecordTreeModel::Options inputOptions;
  inputOptions.countPartial = true;  // a folder with some ticked files is selected itself
  inputModel_ = new RecordTreeModel(deps.inputRecords, deps.inputSelection, inputOptions, this);
  outputModel_ = new RecordTreeModel(deps.outputRecords, deps.outputSelection, RecordTreeModel::Options{}, this);

  // Pointers copied out of `deps` so that the lambdas below can hold them by value. `deps` is a
  // parameter and ends with the constructor, so a lambda that captured it by reference would
  // dangle.
  SelectionCell* in = deps.inputSelection;
  SelectionCell* out = deps.outputSelection;
  QueryCell* query = deps.queries.input();  // both query cells always hold the same text
  // Both scopes are worked out on each call, not here, so a job covers the ticks and the query as
  // they stand when its command is chosen.
  auto inputJobsScope = [in, out, query] { return inputScope(in->value(), out->value(), query->value()); };
  auto outputJobsScope = [out, query] { return outputScope(out->value(), query->value()); };

  auto* bars = new QHBoxLayout;
  inputBar_ = new InputCommandBar(deps.service, inputJobsScope, in, deps.dialogs);
  outputBar_ = new OutputCommandBar(deps.service, outputJobsScope, deps.tables, deps.dialogs, deps.infectedOutput);
  bars->addWidget(inputBar_, 1);
  bars->addSpacing(36);
  bars->addWidget(outputBar_, 1);
  layout->addLayout(bars);
  layout->addSpacing(4);
  infoBar_ = new InfoBar;
  // Without a word source from the caller, the field completes the query keywords, each with "="
  // appended so that the value can be typed straight after it.
  auto words = deps.searchWords;
  if (!words) words = [] {
    QStringList keys;
    for (const QString& k : queryKeywords()) keys.append(k + QLatin1Char('='));
    return keys;
  };
  // `current_` is still null here, since the trees are made further down. The field therefore gets
  // a function to ask later, not the pointer itself.
  search_ = new SearchField(deps.queries, words, [this] { return current_; });
  layout->addWidget(search_);
  layout->addSpacing(4);

  details::RecordDetailsFamily* family = &deps.recordDetails;
  // Makes the context menu factory for one tree. It runs before that tree is stored in its member,
  // so the copy callbacks look up the tree and `actions_` through `this` only when a menu item is
  // chosen.
  auto menuFor = [this, family, out](bool outputTree) -> ContextMenuFactory {
    // The copy commands act on the tree the menu was opened in.
    auto inTree = [this, outputTree](void (WorkspaceActions::*copy)(int)) {
      return [this, outputTree, copy](int id) {
        // A right click need not have moved the focus, so the tree is made current before the
        // copy. It stays current afterwards, and the next keyboard command acts on it too.
        current_ = outputTree ? outputTree_ : inputTree_;
        (actions_->*copy)(id);
      };
    };
    // Both trees' menus get the output model and the output ticks; the `outputTree` flag is what
    // tells the builder which tree was clicked.
    ContextMenuDeps menuDeps{deps_.service, outputModel_, out,
                             [family](int id, QWidget* parent) { details::openRecordDetails(*family, id, parent); },
                             inTree(&WorkspaceActions::copyPathOf), inTree(&WorkspaceActions::copyNameOf)};
    return [menuDeps, outputTree](const ClickedItem& item, QWidget* parent) {
      return buildContextMenu(menuDeps, outputTree, item, parent);
    };
  };
  service::JobListCell* jobs = deps.service.jobListProvider();
  inputTree_ = new RecordTreeView(inputModel_, deps.queries, jobs, menuFor(false));
  outputTree_ = new RecordTreeView(outputModel_, deps.queries, jobs, menuFor(true));
  new TreeDragDrop(inputTree_->view(), inputModel_, false, in, deps.service);
  new TreeDragDrop(outputTree_->view(), outputModel_, true, out, deps.service);
  // Gives commands a tree to act on before either one has had the focus. Nothing clears `current_`
  // when the focus leaves a tree, so a click into the search field or on a bar keeps the last tree
  // current.
  current_ = inputTree_;
  connect(inputTree_, &RecordTreeView::focused, this, [this] { current_ = inputTree_; });
  connect(outputTree_, &RecordTreeView::focused, this, [this] { current_ = outputTree_; });
  auto* middleWidget = new QWidget;
  auto* middle = new QVBoxLayout(middleWidget);
  middle->setContentsMargins(4, 0, 4, 0);
  toOutput_ = new QPushButton(app::glyphIcon(app::Glyph::ArrowRight, app::defaultIconColour()), QString());
  toOutput_->setToolTip(QStringLiteral("Link ticked input records into the output tree"));
  toOutput_->setAccessibleName(QStringLiteral("Link ticked input records into the output tree"));
  toOutput_->setObjectName(QStringLiteral("linkToOutput"));
  toInput_ = new QPushButton(app::glyphIcon(app::Glyph::ArrowLeft, app::defaultIconColour()), QString());
  toInput_->setToolTip(QStringLiteral("Move ticked output records back to the input tree"));
  toInput_->setAccessibleName(QStringLiteral("Move ticked output records back to the input tree"));
  toInput_->setObjectName(QStringLiteral("linkToInput"));
  middle->addStretch(1);
  middle->addWidget(toOutput_);
  middle->addSpacing(8);
  middle->addWidget(toInput_);
  middle->addStretch(1);
  // Measured only after both buttons are in the layout, because the size hint comes from its
  // contents. The fixed width keeps the splitter handles from widening this strip.
  middleWidget->setFixedWidth(middleWidget->sizeHint().width());
  auto* inputWidget = new QWidget;
  auto* inputColumn = new QVBoxLayout(inputWidget);
  inputColumn->setContentsMargins(0, 0, 0, 0);
  // As tall as the output directory's line, so both trees start at the same height.
  auto* inputTop = new QLabel(QStringLiteral("Input"));
  inputTop->setStyleSheet(QStringLiteral("color: #605e5c;"));
  inputColumn->addWidget(inputTop);
  inputColumn->addWidget(inputTree_, 1);
  inputTicked_ = new QLabel;
  inputTicked_->setObjectName(QStringLiteral("inputTicked"));
  inputColumn->addWidget(inputTicked_);
  auto* outputWidget = new QWidget;
  auto* outputColumn = new QVBoxLayout(outputWidget);
  outputColumn->setContentsMargins(0, 0, 0, 0);
  outputDirectory_ = new QLabel;
  outputDirectory_->setObjectName(QStringLiteral("outputDirectory"));
  outputDirectory_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outputDirectory_->setStyleSheet(QStringLiteral("color: #605e5c;"));
  outputColumn->addWidget(outputDirectory_);
  outputColumn->addWidget(outputTree_, 1);
  outputTicked_ = new QLabel;
  outputTicked_->setObjectName(QStringLiteral("outputTicked"));
  outputColumn->addWidget(outputTicked_);
  for (QLabel* label : {inputTicked_, outputTicked_}) label->setStyleSheet(QStringLiteral("color: #605e5c;"));
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("treeSplitter"));
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(inputWidget);
  splitter_->addWidget(middleWidget);
  splitter_->addWidget(outputWidget);
  // Extra width goes to the two trees; the strip with the link buttons gets none.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  splitter_->setStretchFactor(2, 1);
  layout->addWidget(splitter_, 1);
  // Notices sit below the trees: one appearing never moves a tree under the pointer.
  layout->addWidget(infoBar_);

  // The current tree is passed as a function because it changes, but the list of trees is copied
  // now, so both trees must already exist.
  actions_ = new WorkspaceActions(deps.service, deps.recordDetails, [this] { return current_; },
                                  {inputTree_, outputTree_}, this);
  // Remove has the Delete key as its shortcut. Bound to the two views, it leaves Delete to text
  // editing while the search field has the focus.
  bindToWidgets(inputBar_->removeAction(), {inputTree_->view(), outputTree_->view()});
  outputRootWatch_ = state::Watch(deps.recordDetails.get(kOutputRoot), this, [this] { showOutputDirectory(); });
  // Fills the label at once instead of waiting for the first change the watch reports.
  showOutputDirectory();

  service::WorkspaceService* service = &deps.service;
  // The graph type names the side the records come from, not where they go: this button sends the
  // input ticks with the input type, and the other one does the same for output. With no ticks, no
  // request is sent.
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
  connect(inputBar_, &InputCommandBar::finished, this, [this](const QString& title, const QString& summary, bool ok) {
    // The duration is in milliseconds, so both outcomes stay for one minute; a failed job differs
    // only in its severity.
    infoBar_->showMessage(title, summary, ok ? InfoBar::Severity::Success : InfoBar::Severity::Error, 60000);
  });
  connect(service, &service::WorkspaceService::addLeftOut, this, [this](const QString& summary) {
    infoBar_->showMessage(QStringLiteral("Added"), summary, InfoBar::Severity::Success, 60000);
  });
}

// Runs on a change of either selection and refreshes both sides. The labels take their numbers
// from the models, while the buttons test the selection cells, which are also what the click
// handlers send.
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

// Looks through the output root's metadata for the entry that holds the directory. If several
// entries match, the last one wins. While the details have no data, `folder` stays empty and the
// label reads "not set".
void RecordsPage::showOutputDirectory() {
  details::RecordDetailsCell* root = deps_.recordDetails.get(kOutputRoot);
  const auto& value = root->peek();
  QString folder;
  if (value.hasData())
    for (const pb::Metadata& m : value.data.metadata())
      if (m.field().namespace_() == "sorrelby" && m.field().name() == "output_location")
        folder = QString::fromStdString(m.field().value());
  outputDirectory_->setText(folder.isEmpty() ? QStringLiteral("Output directory: not set")
                                             : QStringLiteral("Output directory: ") + folder);
}

// `files` is negative when the number of files is not known; the text then leaves the count out.
void RecordsPage::showCommitResult(const service::JobOutcome& outcome, qint64 files) {
  // A failure shows the job's message, or a general one if it has none, and hands its detail to
  // the info bar as well.
  if (!outcome.done) {
    const QString text = outcome.message.isEmpty() ? QStringLiteral("the commit failed") : outcome.message;
    infoBar_->showMessage(QStringLiteral("Commit"), text, InfoBar::Severity::Error, 180000, outcome.detail);
    return;
  }
  // The notice is put together in steps: with no message from the job, one file and the
  // destination /out, it reads "content successfully committed: 1 file to /out". With -1 files and
  // no destination, only the first part remains.
  QString text = outcome.message.isEmpty() ? QStringLiteral("content successfully committed") : outcome.message;
  const QString destination = deps_.service.outputDirectory();
  if (files >= 0) text += QStringLiteral(": %1 %2").arg(tasks::grouped(files), files == 1 ? "file" : "files");
  if (!destination.isEmpty()) text += QStringLiteral(" to ") + destination;
  // A success stays until closed: the user wants to see where the files went.
  InfoBar::Link link;
  // With no destination there is no folder to open, so the link stays empty.
  if (!destination.isEmpty()) link = {QStringLiteral("Open folder"), QUrl::fromLocalFile(destination)};
  infoBar_->showMessage(QStringLiteral("Commit"), text, InfoBar::Severity::Success, 0, {}, link);
}

}  // namespace sorrelby::workspace
