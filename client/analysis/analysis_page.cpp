/*
 * Shows either a one-line message or the page body, depending on the cell that lists the available
 * reports. Showing the page starts the watches and hiding it stops them; each refresh first
 * matches the blocks to the server's list and then picks what to show. Blocks are reused between
 * answers so that their ticks survive. A block's query goes to the trees before the pane changes,
 * and saving collects what the blocks display at that moment.
 */
#include "analysis/analysis_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/dialog_folders.h"
#include "analysis/analysis_item.h"
#include "analysis/feature_list.h"
#include "charts/report_chart.h"
#include "report/html_report.h"

namespace sorrelby::analysis {

namespace pb = ::sorrelby::v1;

namespace {
const QString kNothing = QStringLiteral("Nothing to analyse yet - add content to the workspace");
}

// Features and queries are references and the pane selection is a plain pointer, so all three must
// outlive the page.
AnalysisPage::AnalysisPage(AnalysisPageDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setAccessibleName(QStringLiteral("Analysis"));
  // Fills in the file dialog when the caller gave no picker. The dialog title doubles as the key
  // under which the last folder is remembered, and a cancelled dialog leaves that folder as it
  // was.
  if (!deps_.pickReportFile) {
    deps_.pickReportFile = [](QWidget* parent) {
      const QString title = QStringLiteral("Save report");
      const QString folder = app::lastFolder(title);
      const QString file = QFileDialog::getSaveFileName(
          parent, title, folder.isEmpty() ? QStringLiteral("analysis.html") : folder + QStringLiteral("/analysis.html"),
          QStringLiteral("HTML files (*.html)"));
      if (!file.isEmpty()) app::keepFolder(title, QFileInfo(file).absolutePath());
      return file;
    };
  }
  stack_ = new QStackedLayout(this);
  message_ = new QLabel(QStringLiteral("loading"));
  message_->setObjectName(QStringLiteral("analysisMessage"));
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setContentsMargins(24, 24, 24, 24);
  message_->setStyleSheet(QStringLiteral("color: #505050;"));
  stack_->addWidget(message_);

  auto* scroll = new QScrollArea;
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(24, 16, 24, 16);
  auto* top = new QHBoxLayout;
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("analysisSummary"));
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setWordWrap(true);
  top->addWidget(summary_, 1, Qt::AlignTop);
  save_ = new QPushButton(QStringLiteral("Save report…"));
  save_->setAccessibleName(QStringLiteral("Save report"));
  save_->setToolTip(QStringLiteral("Save the summary, the charts and the value lists as one HTML file"));
  top->addWidget(save_, 0, Qt::AlignTop);
  column->addLayout(top);
  saveLine_ = new QLabel;
  saveLine_->setObjectName(QStringLiteral("saveLine"));
  saveLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  saveLine_->hide();
  column->addWidget(saveLine_);
  blocks_ = new QVBoxLayout;
  blocks_->setSpacing(0);
  column->addLayout(blocks_);
  column->addStretch(1);
  scroll->setWidget(body_);
  stack_->addWidget(scroll);
  connect(save_, &QPushButton::clicked, this, &AnalysisPage::askAndSave);
}

// The label keeps its old text while the body is on show, so the answer depends on which widget is
// current.
QString AnalysisPage::message() const { return stack_->currentWidget() == message_ ? message_->text() : QString(); }

// Walks order_ because the map is sorted by report number, not in the server's order.
QList<AnalysisItem*> AnalysisPage::items() const {
  QList<AnalysisItem*> out;
  for (pb::ReportType type : order_) out.append(items_.value(type));
  return out;
}

void AnalysisPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setActive(true);
}

void AnalysisPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  setActive(false);
}

// Repeated calls with the same state do nothing. The flag is set before the refresh, because
// syncItems passes it on to the blocks it creates.
void AnalysisPage::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  for (AnalysisItem* item : items_) item->setActive(active);
  if (!active) {
    watch_.reset();
    return;
  }
  watch_ = state::Watch(deps_.features.featuresAvailableProvider(), this, [this] { refresh(); });
  refresh();
}

void AnalysisPage::refresh() {
  const auto& value = deps_.features.featuresAvailableProvider()->value();
  // During a refetch the previous answer stays on display; without one the page falls back to
  // "loading". The blocks are not deleted in that case, so their ticks are still there when data
  // returns.
  if (!value.hasData() && !(value.isLoading() && value.hasPrevious)) {
    message_->setText(QStringLiteral("loading"));
    stack_->setCurrentWidget(message_);
    return;
  }
  const pb::PreparedFeatureAvailableResponse& answer = value.data;
  QList<pb::ReportType> reports;
  for (int r : answer.report()) reports.append(pb::ReportType(r));
  // Runs before the check for an empty list, so that an answer without reports also removes the
  // old blocks.
  syncItems(reports);
  if (reports.isEmpty()) {
    message_->setText(kNothing);
    stack_->setCurrentWidget(message_);
    return;
  }
  summary_->setText(QString::fromStdString(answer.digest()));
  stack_->setCurrentWidget(scroll_);
}

void AnalysisPage::syncItems(const QList<pb::ReportType>& reports) {
  if (reports == order_) return;
  // A report that went away takes its block and ticks with it; the others keep theirs.
  QMap<int, AnalysisItem*> kept;
  for (pb::ReportType type : reports) {
    if (kept.contains(type)) continue;
    // take() moves the block out of items_, so whatever is left there after the loop belongs to a
    // report that went away. A type listed twice is skipped by the check above and gets one block.
    AnalysisItem* item = items_.take(type);
    if (!item) {
      item = new AnalysisItem(type, deps_.features);
      connect(item->list(), &FeatureList::querySelected, this, [this](const std::optional<QString>& query) {
        // With nothing ticked the query is empty, which clears the trees' filter and still
        // switches the pane.
        deps_.queries.setQuery(query);
        deps_.panes->paneChanged(home::kWorkspace);
      });
    }
    kept.insert(type, item);
  }
  for (AnalysisItem* gone : items_) delete gone;
  items_ = kept;
  order_.clear();
  for (pb::ReportType type : reports)
    if (!order_.contains(type)) order_.append(type);
  // Removing and adding each block in turn moves it to the end of the layout, so the blocks finish
  // in the order of order_. For blocks already in the right state, setActive returns at once.
  for (pb::ReportType type : order_) {
    blocks_->removeWidget(items_[type]);
    blocks_->addWidget(items_[type]);
    items_[type]->setActive(active_);
  }
}

// Each block's figures are copied, while its chart is passed as a pointer to the live widget, so
// the report has to be written before the blocks can change.
bool AnalysisPage::saveReport(const QString& path, QString* error) {
  report::ReportContent content;
  content.summary = summary_->text();
  for (AnalysisItem* item : items()) {
    report::ReportBlock block;
    block.type = item->type();
    block.chart = item->chart();
    if (const Features* shown = item->shown()) block.features = *shown;
    // Tells a report whose answer is still missing from one whose answer is empty; both leave
    // features without entries.
    block.loaded = item->shown() != nullptr;
    content.blocks.append(std::move(block));
  }
  return report::writeHtmlReport(path, content, error);
}

void AnalysisPage::askAndSave() {
  const QString path = deps_.pickReportFile(this);
  // An empty path means cancelled: the line about an earlier save stays as it was.
  if (path.isEmpty()) return;
  QString error;
  if (saveReport(path, &error)) {
    saveLine_->setStyleSheet(QStringLiteral("color: #107c10;"));
    saveLine_->setText(QStringLiteral("Report saved to %1").arg(path));
  } else {
    saveLine_->setStyleSheet(QStringLiteral("color: #a4262c;"));
    saveLine_->setText(error);
  }
  saveLine_->show();
}

}  // namespace sorrelby::analysis
