/*
 * Applies the common look to charts and axes and works out round ranges for count axes.
 * styleAxis() and setCountRange() touch different properties, so a chart may call them in either
 * order.
 */
#include "charts/chart_style.h"

#include <QAbstractAxis>
#include <QChart>
#include <QPen>

namespace sorrelby::charts {

void styleChart(QChart* chart) {
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundRoundness(0);
  chart->setBackgroundBrush(Qt::white);
  chart->setMargins(QMargins(4, 4, 4, 4));
}

void styleAxis(QAbstractAxis* axis, bool line, bool grid) {
  axis->setLineVisible(line);
  axis->setLinePen(QPen(kRuleColour, 1));
  axis->setGridLineVisible(grid);
  axis->setGridLinePen(QPen(kRuleColour, 1));
  axis->setMinorGridLineVisible(false);
  QFont font = axis->labelsFont();
  font.setPixelSize(10);
  axis->setLabelsFont(font);
  axis->setLabelsColor(kAxisLabelColour);
}

}  // namespace sorrelby::charts

#include <QValueAxis>
#include <cmath>

namespace sorrelby::charts {

// Example: 1234 gives raw 246.8 and magnitude 100; 100 and 200 are too small, so the step is 500
// and the axis ends at 1500.
void setCountRange(QValueAxis* axis, int maxCount) {
  axis->setLabelFormat(QStringLiteral("%d"));
  // Without this an all-zero chart would get an axis from 0 to 0.
  if (maxCount < 1) maxCount = 1;
  // A whole step of 1, 2 or 5 times a power of ten, about five ticks over the range.
  const double raw = maxCount / 5.0;
  // Raising raw to at least 1 keeps the magnitude from dropping below 1, so small counts never get
  // fractional steps.
  const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= raw) break;
  }
  step = std::max(1.0, std::ceil(step));
  const double top = std::ceil(maxCount / step) * step;
  axis->setRange(0, top);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
}

}  // namespace sorrelby::charts
