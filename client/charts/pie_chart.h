#pragma once
// The pie chart of the multiple-identification report: one slice per value in answer order,
// each spanning its share of the total, coloured by palette in order and labelled with its
// value in white. Clicking a slice ticks its value.
#include <QStringList>

#include "charts/report_chart.h"

class QChart;
class QPieSeries;

namespace sorrelby::charts {

class PieChart : public ReportChart {
  Q_OBJECT
 public:
  explicit PieChart(QWidget* parent = nullptr);
  QSize boxSize() const override { return {350, 200}; }

  // For tests: each slice's value, share of the circle (0 to 1) and colour.
  QStringList values() const;
  QList<qreal> shares() const;
  QList<QColor> colours() const;

 protected:
  void draw(const analysis::Features& features) override;

 private:
  QChart* chart_;
  QPieSeries* series_ = nullptr;
  QStringList values_;
};

}  // namespace sorrelby::charts
