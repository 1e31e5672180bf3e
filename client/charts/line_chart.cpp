/*
 * Draws counts per month as a line over a filled area, and lets the pointer select a month. The
 * view passes mouse positions to LineChart::pointAt(), which turns them into a month index and
 * hands it back through select(); drawForeground() then paints the crosshair and tooltip from that
 * index. Both classes rely on the index being at once the position in months_ and counts_ and the
 * x value of the plotted point. draw() clears the selection and rebuilds the lists, series and
 * axes together to keep these in step.
 */
#include "charts/line_chart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "charts/chart_style.h"

namespace sorrelby::charts {

// The chart's view, which draws the crosshair and the tooltip of the selected month.
class LineChartView : public QChartView {
 public:
  LineChartView(QChart* chart, LineChart* owner) : QChartView(chart), owner_(owner) {
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
  }
  int selected() const { return selected_; }
  // An index of -1 hides the crosshair and tooltip. pointerY is in the chart's coordinates, not
  // the view's.
  void select(int index, qreal pointerY) {
    selected_ = index;
    pointerY_ = pointerY;
    scene()->update();
    viewport()->update();
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    owner_->pointAt(event->position().toPoint());
    QChartView::mouseMoveEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = owner_->pointAt(event->position().toPoint());
    QChartView::mousePressEvent(event);
  }
  // A click counts when press and release land on the same month: pressing on month 3 and letting
  // go on month 5 emits nothing. The check for index >= 0 matters because both values are -1 when
  // there is no data.
  void mouseReleaseEvent(QMouseEvent* event) override {
    const int index = owner_->pointAt(event->position().toPoint());
    if (index >= 0 && index == pressed_) emit owner_->valueClicked(owner_->months_[index]);
    pressed_ = -1;
    QChartView::mouseReleaseEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    select(-1, 0);
    QChartView::leaveEvent(event);
  }
  void drawForeground(QPainter* painter, const QRectF& rect) override {
    QChartView::drawForeground(painter, rect);
    // Covers no selection, an index beyond the current counts, and a chart that has no line to map
    // against.
    if (selected_ < 0 || selected_ >= owner_->counts_.size() || !owner_->line_) return;
    const QRectF plot = chart()->plotArea();
    const QPointF point = chart()->mapToPosition(QPointF(selected_, owner_->counts_[selected_]), owner_->line_);
    // The pointer may be over the margins or axis labels, so the horizontal line is held within
    // the plot.
    const qreal y = std::clamp(pointerY_, plot.top(), plot.bottom());
    painter->save();
    painter->setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine));
    painter->drawLine(QPointF(point.x(), plot.top()), QPointF(point.x(), plot.bottom()));
    painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter->setPen(Qt::NoPen);
    painter->setBrush(analysis::getColor(0));
    painter->drawEllipse(point, 4, 4);
    // The tooltip sits up and to the left of the month, following the pointer's height.
    const QString text = owner_->tooltipText(selected_);
    const QFontMetrics fm(font());
    QRectF box(0, 0, fm.horizontalAdvance(text) + 16, fm.height() + 10);
    // The box flips to the right of the month when it would cross the plot's left edge. With the
    // plot starting at 40, the month at 100 and a box 90 wide, its left edge would be at -10, so
    // it moves to 120. Near the top it drops below the pointer in the same way.
    box.moveBottomRight(QPointF(point.x() - 20, y - 20));
    if (box.left() < plot.left()) box.moveLeft(point.x() + 20);
    if (box.top() < 0) box.moveTop(y + 20);
    painter->setBrush(QColor(255, 255, 255, 240));
    painter->setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1));
    painter->drawRoundedRect(box, 4, 4);
    painter->setPen(QColor(0x20, 0x20, 0x20));
    painter->drawText(box, Qt::AlignCenter, text);
    painter->restore();
  }

 private:
  LineChart* owner_;
  int selected_ = -1;
  // Month under the last button press, or -1 when no press is pending.
  int pressed_ = -1;
  qreal pointerY_ = 0;
};

LineChart::LineChart(QWidget* parent) : ReportChart(parent) {
  chart_ = new QChart;
  styleChart(chart_);
  view_ = new LineChartView(chart_, this);
  setContent(view_);
}

QString LineChart::tooltipText(int index) const {
  if (index < 0 || index >= months_.size()) return {};
  return QStringLiteral("%1: %2").arg(months_[index]).arg(counts_[index]);
}

// Returns -1 and leaves the selection alone when there is nothing to point at. Otherwise any
// position gives a month, even outside the plot: x = 2.6 rounds to 3, and positions beyond either
// end clamp to the first or last month.
int LineChart::pointAt(const QPoint& viewPos) {
  if (!line_ || months_.isEmpty()) return -1;
  const QPointF scenePos = view_->mapToScene(viewPos);
  const QPointF value = chart_->mapToValue(chart_->mapFromScene(scenePos), line_);
  const int index = std::clamp(static_cast<int>(std::lround(value.x())), 0, static_cast<int>(months_.size()) - 1);
  view_->select(index, chart_->mapFromScene(scenePos).y());
  return index;
}

void LineChart::draw(const analysis::Features& features) {
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) {
    // removeAxis() passes ownership back to the caller, so the axis must be deleted here.
    chart_->removeAxis(axis);
    delete axis;
  }
  // removeAllSeries() has already deleted the old line, so the pointer is reset before anything
  // can map or paint with it.
  line_ = nullptr;
  view_->select(-1, 0);
  months_.clear();
  counts_.clear();
  labelled_.clear();
  auto* upper = new QLineSeries;
  line_ = new QLineSeries;
  int maxCount = 0;
  for (int i = 0; i < features.features_size(); ++i) {
    const auto& f = features.features(i);
    months_.append(QString::fromStdString(f.value()));
    counts_.append(f.count());
    upper->append(i, f.count());
    line_->append(i, f.count());
    maxCount = std::max(maxCount, f.count());
  }
  QColor fill = analysis::getColor(0);
  fill.setAlpha(80);
  auto* area = new QAreaSeries(upper);
  // QAreaSeries doesn't own its boundary line; as its child, upper is deleted along with the area.
  upper->setParent(area);
  area->setBrush(fill);
  area->setPen(Qt::NoPen);
  line_->setPen(QPen(analysis::getColor(0), 2));
  // A line through one month is a point: show it, or the chart looks empty.
  line_->setPointsVisible(features.features_size() == 1);
  line_->setMarkerSize(10);
  // The area goes in first so that the line is drawn over it.
  chart_->addSeries(area);
  chart_->addSeries(line_);

  auto* monthAxis = new QCategoryAxis;
  monthAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  monthAxis->setStartValue(-1);  // every category must end above where the axis starts
  const int n = months_.size();
  // Rounds up, so the labels never exceed kMaxLabels: 25 months give a step of 3 and nine labels,
  // at 0, 3 and so on up to 24.
  const int step = std::max(1, (n + kMaxLabels - 1) / kMaxLabels);
  for (int i = 0; i < n; i += step) {
    monthAxis->append(months_[i].toHtmlEscaped(), i);  // labels are rich text
    labelled_.append(months_[i]);
  }
  // A single month would make a range of 0 to 0, so it gets half a unit on either side, which also
  // centres its point.
  monthAxis->setRange(n > 1 ? 0 : -0.5, n > 1 ? n - 1 : 0.5);
  styleAxis(monthAxis, true, false);
  // Slanted, a month's label has the room it needs: level ones were cut short ("201…").
  monthAxis->setLabelsAngle(-45);
  chart_->addAxis(monthAxis, Qt::AlignBottom);
  // An axis can be attached once it and the series are both in the chart. Area and line share both
  // axes, or they would not line up.
  area->attachAxis(monthAxis);
  line_->attachAxis(monthAxis);

  auto* countAxis = new QValueAxis;
  setCountRange(countAxis, maxCount);
  styleAxis(countAxis, false, true);
  chart_->addAxis(countAxis, Qt::AlignLeft);
  area->attachAxis(countAxis);
  line_->attachAxis(countAxis);
}

}  // namespace sorrelby::charts
