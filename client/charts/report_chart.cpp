/*
 * Creates the chart that fits a report type and switches it between a "loading" label and its
 * drawn content. Both sit in one stacked layout; setFeatures has the subclass draw the answer,
 * then brings the content to the front. A subclass must call setContent in its constructor before
 * the first answer arrives.
 */
#include "charts/report_chart.h"

#include <QLabel>
#include <QStackedLayout>

#include "charts/bar_chart.h"
#include "charts/line_chart.h"
#include "charts/pie_chart.h"
#include "charts/segmented_bar.h"

namespace sorrelby::charts {

namespace pb = ::sorrelby::v1;

ReportChart::ReportChart(QWidget* parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  loading_ = new QLabel(QStringLiteral("loading"));
  loading_->setAlignment(Qt::AlignCenter);
  loading_->setStyleSheet(QStringLiteral("color: #707070;"));
  stack_->addWidget(loading_);
}

// Since boxSize is virtual, it gives the subclass's size only once the subclass's constructor body
// is running; the base constructor could not call it.
void ReportChart::setContent(QWidget* content) {
  content_ = content;
  stack_->addWidget(content);
  setFixedSize(boxSize());
}

void ReportChart::setFeatures(const analysis::Features* features) {
  if (!features) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  draw(*features);
  stack_->setCurrentWidget(content_);
}

bool ReportChart::isLoading() const { return stack_->currentWidget() == loading_; }

ReportChart* makeReportChart(pb::ReportType type, QWidget* parent) {
  ReportChart* chart = nullptr;
  switch (analysis::reportKind(type).chart) {
    case analysis::ChartKind::Bar: chart = new BarChart(parent); break;
    case analysis::ChartKind::Line: chart = new LineChart(parent); break;
    case analysis::ChartKind::Pie: chart = new PieChart(parent); break;
    case analysis::ChartKind::Segments: chart = new SegmentedBar(parent); break;
  }
  chart->setAccessibleName(analysis::reportKind(type).title + QStringLiteral(" chart"));
  return chart;
}

}  // namespace sorrelby::charts
