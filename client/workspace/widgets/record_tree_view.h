#pragma once
// One workspace tree on screen: a QTreeView over the tree's RecordTreeModel, the query row
// with "Clear query", and a busy line while the user waits for the tree. It keeps the model
// active (watching its cell) while it is on screen, keeps the top row in place when a refetch
// is applied, and opens the context menu the page gives it.
#include <QPersistentModelIndex>
#include <QSet>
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
  // The context menu of a record (owned by the caller), or null for a root or unknown record.
  QMenu* buildMenu(int recordId, QWidget* parent);
  // The record of the view's current row, or -1.
  int currentRecord() const;
  // Makes `recordId` the current row, opening the folders above it and scrolling to it.
  void showRecord(int recordId);
  // Moves to the next record (after the current row) whose name holds `text`; false when none.
  bool findNext(const QString& text);

 signals:
  // The tree view took the keyboard focus: it is the tree the page's commands act on.
  void focused();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showState();
  void expandAdded();
  // Shift-click: every shown row from the last clicked one to `to` takes `to`'s new state.
  void tickRange(const QModelIndex& to);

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
  QPersistentModelIndex anchor_;  // the last row clicked without Shift
  bool everExpanded_ = false;
  QSet<int> topLevel_;  // records directly under the root in the last listing
};

}  // namespace sorrelby::workspace
