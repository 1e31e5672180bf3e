#pragma once
// One report's block on the Analysis page (`AnalysisItem`): under a faint rule, the report's
// title, then its chart, a gap and its value list. Chart and list show the same cell of
// `featuresProvider`, watched once by the block while it is active; a click on the chart ticks
// the value in the list.
#include <QWidget>
#include <optional>

#include "analysis/feature_cells.h"
#include "analysis/feature_data.h"
#include "state/watch.h"

namespace sorrelby::charts {
class ReportChart;
}

namespace sorrelby::analysis {

class FeatureList;

class AnalysisItem : public QWidget {
  Q_OBJECT
 public:
  AnalysisItem(::sorrelby::v1::ReportType type, FeatureCells& cells, QWidget* parent = nullptr);

  void setActive(bool active);
  ::sorrelby::v1::ReportType type() const { return type_; }
  charts::ReportChart* chart() const { return chart_; }
  FeatureList* list() const { return list_; }
  // The answer on display, if any.
  const Features* shown() const;

 private:
  void refresh();

  ::sorrelby::v1::ReportType type_;
  FeatureCells& cells_;
  charts::ReportChart* chart_;
  FeatureList* list_;
  state::Watch watch_;
  std::optional<Features> shown_;
};

}  // namespace sorrelby::analysis
