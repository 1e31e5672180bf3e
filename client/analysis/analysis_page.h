#pragma once
// The Analysis pane (`AnalysisPage`): the server's summary, then one block per report it
// offers, in its order. It watches its cells only while on screen, so the figures are fetched
// when the pane is shown after an edit changed them. "Query selection" in a block applies the
// query to both workspace trees and switches to the Workspace pane; "Save report…" writes the
// summary, the charts and the value lists into one HTML file.
#include <QMap>
#include <QWidget>
#include <functional>

#include "analysis/feature_cells.h"
#include "home/pane_selection.h"
#include "state/watch.h"
#include "workspace/provider/tree_cells.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace sorrelby::analysis {

class AnalysisItem;

struct AnalysisPageDeps {
  FeatureCells& features;         // featuresAvailableProvider and featuresProvider
  workspace::TreeQueries& queries;  // the trees' queries that "Query selection" sets
  home::PaneSelection* panes;     // switched to the Workspace pane after a query
  // Asks where to save the report; empty for "cancelled". Tests replace it.
  std::function<QString(QWidget* parent)> pickReportFile;
};

class AnalysisPage : public QWidget {
  Q_OBJECT
 public:
  explicit AnalysisPage(AnalysisPageDeps deps, QWidget* parent = nullptr);

  // The shown text while there is no page body ("loading", or nothing to analyse), else empty.
  QString message() const;
  QLabel* summary() const { return summary_; }
  QList<AnalysisItem*> items() const;
  AnalysisItem* item(::sorrelby::v1::ReportType type) const { return items_.value(type); }
  QPushButton* saveButton() const { return save_; }
  // Writes the report to `path`; false (with the reason in `error`) when it could not be written.
  bool saveReport(const QString& path, QString* error = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setActive(bool active);
  void refresh();
  void syncItems(const QList<::sorrelby::v1::ReportType>& reports);
  void askAndSave();

  AnalysisPageDeps deps_;
  QStackedLayout* stack_;
  QLabel* message_;
  QWidget* scroll_;
  QWidget* body_;
  QLabel* summary_;
  QPushButton* save_;
  QLabel* saveLine_;
  QVBoxLayout* blocks_;
  QMap<int, AnalysisItem*> items_;
  QList<::sorrelby::v1::ReportType> order_;
  state::Watch watch_;
  bool active_ = false;
};

}  // namespace sorrelby::analysis
