#pragma once
// One workspace tree: the records with tick boxes, the query row, and a busy line while the
// user waits for content to arrive.
#include <QWidget>

#include "state/watch.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::workspace {

class RecordsCell;

class RecordTreeView : public QWidget {
  Q_OBJECT
 public:
  RecordTreeView(app::AppState& app, bool outputTree, QWidget* parent = nullptr);

  QTreeWidget* tree() const { return tree_; }
  bool isBusy() const;
  // Finds the first item with this label (tests and tooling).
  QTreeWidgetItem* findItem(const QString& label) const;
  // Opens the context menu of `item` at a global position, as a right click does.
  void openContextMenu(QTreeWidgetItem* item, const QPoint& globalPos);

 private:
  void rebuild();
  void showActivity();
  void itemTicked(QTreeWidgetItem* item);

  app::AppState& app_;
  bool output_;
  RecordsCell* cell_;
  state::Watch treeWatch_;
  state::Watch activityWatch_;
  state::Watch queryWatch_;
  QWidget* queryRow_;
  QLabel* queryLabel_;
  QWidget* busyRow_;
  QLabel* busyLabel_;
  QTreeWidget* tree_;
  bool updating_ = false;
};

}  // namespace sorrelby::workspace
