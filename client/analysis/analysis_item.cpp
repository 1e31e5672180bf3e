/*
 * Builds one report's block and feeds its chart and its value list from a single cell. Activating
 * the block starts the watch and reads the cell once; each refresh then stores a copy of the
 * answer and passes that same copy to both widgets, so they cannot show different figures.
 * Deactivating drops the watch but keeps the copy.
 */
#include "analysis/analysis_item.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "analysis/feature_list.h"
#include "charts/report_chart.h"

namespace sorrelby::analysis {

namespace pb = ::sorrelby::v1;

// The cells are held by reference and must outlive the block.
AnalysisItem::AnalysisItem(pb::ReportType type, FeatureCells& cells, QWidget* parent)
    : QWidget(parent), type_(type), cells_(cells) {
  const QString title = reportKind(type).title;
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 12);
  layout->setSpacing(8);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: #e8e8e8;"));
  layout->addWidget(rule);
  auto* heading = new QLabel(title);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  chart_ = charts::makeReportChart(type);
  list_ = new FeatureList(type);
  row->addWidget(chart_, 0, Qt::AlignTop);
  row->addSpacing(32);
  row->addWidget(list_, 0, Qt::AlignTop);
  row->addStretch(1);
  layout->addLayout(row);
  connect(chart_, &charts::ReportChart::valueClicked, list_, &FeatureList::tick);
  // Null stands for "loading", so both widgets start in that state until the first refresh with
  // data.
  chart_->setFeatures(nullptr);
  list_->setFeatures(nullptr);
}

void AnalysisItem::setActive(bool active) {
  if (active == watch_.active()) return;
  if (!active) {
    watch_.reset();
    return;
  }
  watch_ = state::Watch(cells_.featuresProvider(type_), this, [this] { refresh(); });
  // Takes what the cell holds now, as changes made while the block was inactive went unwatched.
  refresh();
}

const Features* AnalysisItem::shown() const { return shown_ ? &*shown_ : nullptr; }

void AnalysisItem::refresh() {
  const auto& value = cells_.featuresProvider(type_)->value();
  // During a refetch the previous figures stay; a failed fetch shows "loading".
  if (value.hasData() || (value.isLoading() && value.hasPrevious)) {
    // The same bytes as before need no redraw.
    if (shown_ && shown_->SerializeAsString() == value.data.SerializeAsString()) return;
    shown_ = value.data;
  } else {
    // Already blank and showing "loading", so there is nothing to change.
    if (!shown_ && chart_->isLoading()) return;
    shown_.reset();
  }
  chart_->setFeatures(shown());
  list_->setFeatures(shown());
}

}  // namespace sorrelby::analysis
