#pragma once
// The bar chart of the size and duplicate reports: one horizontal bar per value, values down
// the vertical axis in answer order (first at the top), counts along the horizontal axis with
// a grid. Bar i has palette colour i at opacity 95; bars from the fifteenth on are light grey.
// Only the first `kMaxBars` values are drawn (the value list beside it shows all of them); long
// values (checksums) are shortened on the axis.
#include <QStringList>

#include "charts/report_chart.h"

class QChart;
class QChartView;

namespace sorrelby::charts {

class BarChart : public ReportChart {
  Q_OBJECT
 public:
  static constexpr int kMaxBars = 50;
  explicit BarChart(QWidget* parent = nullptr);
  QSize boxSize() const override { return {500, 300}; }

  // What is drawn, for tests: the values in bar order and each bar's colour.
  QStringList values() const { return values_; }
  QColor barColour(int row) const;
  QChart* chart() const { return chart_; }

 protected:
  void draw(const analysis::Features& features) override;

 private:
  QChart* chart_;
  QChartView* view_;
  QStringList values_;
  QList<QColor> colours_;
};

}  // namespace sorrelby::charts
