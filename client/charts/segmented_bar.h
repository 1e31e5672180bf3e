#pragma once
// The segmented bar of the extension and format reports: the answer capped at 14 values plus
// "other" (`limit`), drawn as one rounded horizontal bar whose segments are as long as their
// share of the shown counts, in answer order, each in its palette colour ("other" light grey);
// below it a legend that flows into rows: a coloured dot, the value (cut with an ellipsis past
// 160 pixels) and the count. An answer without values shows "Placeholder". Clicking a segment
// or a legend entry ticks its value ("other" stands for many values and ticks none).
#include <QRectF>

#include "charts/report_chart.h"

namespace sorrelby::charts {

struct SegmentGeometry {
  QList<QRectF> bar;     // one rectangle per segment
  QList<QRectF> legend;  // one box per legend entry
  QRectF content;        // bar and legend together
};

class SegmentedBarCanvas;

class SegmentedBar : public ReportChart {
  Q_OBJECT
 public:
  static constexpr int kThickness = 10, kGap = 3, kSide = 16, kAbove = 6, kLegendSpacing = 4, kLegendText = 160;
  explicit SegmentedBar(QWidget* parent = nullptr);
  QSize boxSize() const override { return {500, 300}; }

  const QList<analysis::Segment>& segments() const { return segments_; }
  bool showsPlaceholder() const;
  // Where each segment and legend entry lies for a box `width` wide (before centring).
  SegmentGeometry geometry(int width) const;
  // The value under a point of the chart, or none.
  QString valueAt(const QPoint& pos) const;

 protected:
  void draw(const analysis::Features& features) override;

 private:
  friend class SegmentedBarCanvas;
  QPointF offset() const;
  SegmentedBarCanvas* canvas_;
  QList<analysis::Segment> segments_;
  bool placeholder_ = true;
};

}  // namespace sorrelby::charts
