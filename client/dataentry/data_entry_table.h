#pragma once
// The data-entry grid: a table view over DataEntryModel with fixed row heights (so only the
// rows in view are ever asked for), the column widths of the page ("Type" 50, "Path" 400, each
// field 200), and in place of the rows the model's status text. It tells the model which rows
// are in view after every scroll, resize or change of rows, and whether the page is shown.
#include <QWidget>

#include "dataentry/data_entry_model.h"

class QLabel;
class QStackedWidget;
class QTableView;

namespace sorrelby::dataentry {

class DataEntryTable : public QWidget {
  Q_OBJECT
 public:
  explicit DataEntryTable(DataEntryModel* model, QWidget* parent = nullptr);

  QTableView* view() const { return view_; }
  // The text shown instead of the grid, or "" while the grid shows.
  QString statusText() const;
  // Tells the model which rows are in view now (normally done after each scroll or resize).
  void updateRowsInView();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showStatus();
  void applyWidths();
  void showSortIndicator();
  void scheduleRowsInView();

  DataEntryModel* model_;
  QStackedWidget* stack_;
  QLabel* status_;
  QTableView* view_;
  bool scheduled_ = false;
};

}  // namespace sorrelby::dataentry
