#pragma once
// One workspace tree on screen: a QTreeView over the tree's RecordTreeModel, the query row
// with "Clear query", and a busy line while the user waits for the tree. It keeps the model
// active (watching its cell) while it is on screen, keeps the top row in place when a refetch
// is applied, and opens the context menu the page gives it.
#include <QPersistentModelIndex>
#include <QWidget>
#include <functional>

#include "service/job_list.h"
#include "state/watch.h"
#include "workspace/provider/tree_cells.h"
#include "workspace/tree/record_snapshot.h"

class QLabel;
class QMenu;
class QTreeView;

namespace sorrelby::workspace {

class RecordTreeModel;

struct ClickedItem {
  int id = 0;
  int parentId = 0;
  int childCount = 0;
};
using ContextMenuFactory = std::function<QMenu*(const ClickedItem& item, QWidget* parent)>;

class RecordTreeView : public QWidget {
  Q_OBJECT
 public:
  // `model` shows the records, `queries` the query both trees share, `jobs` the service's job
  // list (for the busy line), `menu` builds the context menu of a non-root record.
  RecordTreeView(RecordTreeModel* model, TreeQueries& queries, service::JobListCell* jobs, ContextMenuFactory menu,
                 QWidget* parent = nullptr);

  QTreeView* view() const { return view_; }
  RecordTreeModel* model() const { return model_; }
  bool isBusy() const;
  QString busyText() const;
  // Opens the context menu of a record at a global position, as a right click does.
  void openContextMenu(int recordId, const QPoint& globalPos);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showState();

  RecordTreeModel* model_;
  TreeQueries& queries_;
  QueryCell* query_;
  service::JobListCell* jobs_;
  ContextMenuFactory menu_;
  state::Watch jobsWatch_;
  state::Watch queryWatch_;
  QWidget* queryRow_;
  QLabel* queryLabel_;
  QWidget* busyRow_;
  QLabel* busyLabel_;
  QWidget* busyBar_;
  QTreeView* view_;
  QPersistentModelIndex top_;
  bool everExpanded_ = false;
};

}  // namespace sorrelby::workspace
