#pragma once
// Drag and drop on one workspace tree (see drop_plan.h for what a drop does). Records are
// dragged from either tree: the ticked records when the row pressed is ticked, else that row.
// While something is dragged over the tree the target shows: the folder under the pointer (or
// the whole tree, for files) is outlined, and a drop that cannot happen gets the no-drop
// cursor. The drop itself goes through the workspace service like the buttons' edits.
#include <QObject>
#include <QPoint>
#include <QPersistentModelIndex>

#include "service/workspace_service.h"
#include "workspace/provider/tree_cells.h"
#include "workspace/widgets/drop_plan.h"

class QDropEvent;
class QFrame;
class QTreeView;

namespace sorrelby::workspace {

class RecordTreeModel;

class TreeDragDrop : public QObject {
  Q_OBJECT
 public:
  // `ticked` is the tree's selection cell (the ticked ids).
  TreeDragDrop(QTreeView* view, RecordTreeModel* model, bool outputTree, SelectionCell* ticked,
               service::WorkspaceService& service);

  // The records a drag that starts on `recordId` carries: the ticked ones when it is ticked,
  // else the record, with everything below it from the input tree (a link takes only the ids
  // it is given; a move takes the subtree along).
  QList<int> draggedIds(int recordId) const;
  // What a drop of `mime` at `pos` (viewport coordinates) would do.
  DropPlan planAt(const QMimeData* mime, const QPoint& pos) const;
  // Carries out a plan; false when there is nothing to do.
  bool perform(const DropPlan& plan);
  // The outline shown over the target, or null when nothing is dragged over the tree.
  QFrame* outline() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startDrag(const QModelIndex& pressed);
  void showTarget(const DropPlan& plan, const QPoint& pos);
  void hideTarget();

  QTreeView* view_;
  RecordTreeModel* model_;
  bool output_;
  SelectionCell* ticked_;
  service::WorkspaceService& service_;
  QPoint pressPos_;
  QPersistentModelIndex pressed_;
  QFrame* outline_;
};

}  // namespace sorrelby::workspace
