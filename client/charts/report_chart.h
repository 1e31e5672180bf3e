#pragma once
// A chart of one prepared report, chosen by the report's kind: a bar chart (sizes,
// duplicates), a line chart (last modified), a pie chart (multiple identification) or a
// segmented bar (extensions, formats and anything unknown). It shows "loading" until it is
// given an answer; it keeps the answer's order and never sorts. Clicking a bar, a point, a
// slice or a segment emits `valueClicked` with that value, so the value list beside it can
// tick it.
#include <QSize>
#include <QWidget>

#include "analysis/feature_data.h"

class QLabel;
class QStackedLayout;

namespace sorrelby::charts {

class ReportChart : public QWidget {
  Q_OBJECT
 public:
  // Shows the answer, or "loading" for none.
  void setFeatures(const analysis::Features* features);
  bool isLoading() const;
  // The box the chart is drawn in, in logical pixels.
  virtual QSize boxSize() const = 0;

 signals:
  void valueClicked(const QString& value);

 protected:
  explicit ReportChart(QWidget* parent);
  // Puts the chart's own widget in place; called once by the subclass's constructor.
  void setContent(QWidget* content);
  virtual void draw(const analysis::Features& features) = 0;

 private:
  QStackedLayout* stack_;
  QLabel* loading_;
  QWidget* content_ = nullptr;
};

// The chart for `type`, sized to its box.
ReportChart* makeReportChart(::sorrelby::v1::ReportType type, QWidget* parent = nullptr);

}  // namespace sorrelby::charts
