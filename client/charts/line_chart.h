#pragma once
// The line chart of the last-modified report: months along the horizontal axis in answer
// order (at most 10 of them labelled, spread evenly), counts up the vertical axis with a grid;
// an area under the counts in palette colour 0 at opacity 80 and an opaque line over it, both
// straight between months. Pointing at the chart selects the nearest month: a crosshair and a
// tooltip with the month and its count; a click also ticks that month.
#include <QStringList>

#include "charts/report_chart.h"

class QChart;
class QLineSeries;

namespace sorrelby::charts {

class LineChartView;

class LineChart : public ReportChart {
  Q_OBJECT
 public:
  static constexpr int kMaxLabels = 10;
  explicit LineChart(QWidget* parent = nullptr);
  QSize boxSize() const override { return {500, 300}; }

  // For tests: the months shown, those carrying a label, and the tooltip's text for a month.
  QStringList months() const { return months_; }
  QStringList labelledMonths() const { return labelled_; }
  QString tooltipText(int index) const;
  // Selects the month nearest to a point of the chart's view, as the pointer does.
  int pointAt(const QPoint& viewPos);
  LineChartView* view() const { return view_; }

 protected:
  void draw(const analysis::Features& features) override;

 private:
  friend class LineChartView;
  QChart* chart_;
  LineChartView* view_;
  QLineSeries* line_ = nullptr;
  QStringList months_;
  QList<int> counts_;
  QStringList labelled_;
};

}  // namespace sorrelby::charts
