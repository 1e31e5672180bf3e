/*
 * Filters the mouse and drag events of a tree view's viewport to start drags of records and to
 * take drops. A left press notes the row, and a move far enough from it starts a drag with the ids
 * from draggedIds. For incoming drags planAt turns the pointer position into a DropPlan, which
 * decides the cursor and the outline on each move. The drop works out its plan afresh, and perform
 * hands it to the workspace service.
 */
#include "workspace/widgets/tree_drag_drop.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QTreeView>

#include "workspace/tree/record_tree_model.h"
#include "workspace/tree/tick_rules.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

TreeDragDrop::TreeDragDrop(QTreeView* view, RecordTreeModel* model, bool outputTree, SelectionCell* ticked,
                           service::WorkspaceService& service)
    : QObject(view), view_(view), model_(model), output_(outputTree), ticked_(ticked), service_(service) {
  view_->viewport()->setAcceptDrops(true);
  // Drag and mouse events of a scroll area arrive at its viewport, so the filter sits there and
  // sees them before the view handles them.
  view_->viewport()->installEventFilter(this);
  outline_ = new QFrame(view_->viewport());
  outline_->setObjectName(QStringLiteral("dropOutline"));
  // The frame lies over the rows, so mouse events have to pass through it to the viewport.
  outline_->setAttribute(Qt::WA_TransparentForMouseEvents);
  outline_->setStyleSheet(QStringLiteral("#dropOutline { border: 2px solid palette(highlight);"
                                         " background: rgba(0, 120, 215, 30); border-radius: 3px; }"));
  outline_->hide();
}

QFrame* TreeDragDrop::outline() const { return outline_->isVisible() ? outline_ : nullptr; }

// Over empty space the target keeps its default values, and planDrop decides what that means.
// Ancestors are listed from the nearest parent up to the top-level row.
DropPlan TreeDragDrop::planAt(const QMimeData* mime, const QPoint& pos) const {
  DropTarget target;
  const QModelIndex at = view_->indexAt(pos);
  if (at.isValid()) {
    target.id = at.data(RecordTreeModel::RecordIdRole).toInt();
    target.typ = static_cast<pb::RecordType>(at.data(RecordTreeModel::RecordTypeRole).toInt());
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent())
      target.ancestors.append(p.data(RecordTreeModel::RecordIdRole).toInt());
  }
  return planDrop(output_, mime, target);
}

// True means that a request was handed to the service, not that the service has carried it out.
bool TreeDragDrop::perform(const DropPlan& plan) {
  switch (plan.kind) {
    case DropPlan::Kind::AddFiles:
      service_.addContent(plan.paths);
      return true;
    case DropPlan::Kind::Link:
      service_.linkRecords(pb::GRAPH_TYPE_INPUT, plan.ids, {}, plan.folder);
      return true;
    case DropPlan::Kind::Move:
      service_.moveRecords(plan.ids, plan.folder);
      return true;
    case DropPlan::Kind::None: return false;
  }
  return false;
}

QList<int> TreeDragDrop::draggedIds(int recordId) const {
  if (recordId <= 2) return {};  // the roots stay
  // The selection cell may be null or empty although the model shows the row ticked; the drag then
  // falls through to the pressed record.
  if (model_->checkState(recordId) == Qt::Checked && ticked_ && !ticked_->value().isEmpty()) return ticked_->value();
  const SnapshotPtr snapshot = model_->snapshot();
  const int node = snapshot ? snapshot->node(recordId) : -1;
  // The output tree, or a record the snapshot does not hold, gives just the pressed id.
  if (output_ || node < 0) return {recordId};
  // A dragged folder takes what a tick of it would.
  QList<int> ids;
  forEachTakenWith(*snapshot, node, [&](int n) { ids.append(snapshot->id(n)); });
  return ids;
}

// An index that has become invalid yields id 0, which draggedIds answers with an empty list, so no
// drag starts.
void TreeDragDrop::startDrag(const QModelIndex& pressed) {
  const QList<int> ids = draggedIds(pressed.data(RecordTreeModel::RecordIdRole).toInt());
  if (ids.isEmpty()) return;
  auto* drag = new QDrag(view_);
  drag->setMimeData(recordsMime(output_, ids));
  // Blocks in an event loop of its own until the drag ends; Qt then deletes the QDrag. Both
  // actions are offered from the input tree because a drop may turn out to be a link (copy) or a
  // move.
  drag->exec(output_ ? Qt::MoveAction : Qt::CopyAction | Qt::MoveAction);
}

void TreeDragDrop::showTarget(const DropPlan& plan, const QPoint& pos) {
  QRect area = view_->viewport()->rect();
  if (plan.kind != DropPlan::Kind::AddFiles) {
    // The folder the records go into: the row under the pointer or its parent's row.
    QModelIndex at = view_->indexAt(pos);
    // One step up is enough: the pointer is either on the target folder itself or on a record
    // directly in it.
    if (at.isValid() && at.data(RecordTreeModel::RecordIdRole).toInt() != plan.folder) at = at.parent();
    // A top-level row keeps the whole viewport as its area, so a drop into a root outlines the
    // entire tree.
    if (at.isValid() && at.parent().isValid()) {
      // The whole row: the name's own rectangle is easily hidden under the pointer.
      const QRect row = view_->visualRect(at);
      // Spans the viewport's width, less one pixel right and bottom: a row at top 40, height 20,
      // in a viewport 300 wide gives a 299 by 19 frame at (0, 40).
      area = QRect(0, row.top(), area.width(), row.height()).adjusted(0, 0, -1, -1);
    }
  }
  outline_->setGeometry(area);
  outline_->show();
  outline_->raise();
}

void TreeDragDrop::hideTarget() { outline_->hide(); }

bool TreeDragDrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) {
        pressPos_ = e->position().toPoint();
        // Kept as a persistent index, so it follows its row, or turns invalid, if the model
        // changes before the drag begins. A press on empty space stores an invalid index and thus
        // starts nothing.
        pressed_ = view_->indexAt(pressPos_);
      }
      // Not consumed, so the view still does its own selecting and ticking.
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!(e->buttons() & Qt::LeftButton) || !pressed_.isValid()) return false;
      if ((e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return false;
      const QModelIndex pressed = pressed_;
      // Cleared before the drag because startDrag runs a nested event loop; one press gives at
      // most one drag.
      pressed_ = QPersistentModelIndex();
      startDrag(pressed);
      return true;
    }
    case QEvent::DragEnter: {
      // Taken whenever the data is of a kind this tree takes somewhere: refused here, the tree
      // would get no moves at all, and the row under the pointer decides on each move.
      auto* e = static_cast<QDragEnterEvent*>(event);
      if (planDrop(output_, e->mimeData(), DropTarget{}).possible())
        e->acceptProposedAction();
      else
        e->ignore();
      return true;
    }
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      const DropPlan plan = planAt(e->mimeData(), e->position().toPoint());
      if (!plan.possible()) {
        hideTarget();
        e->ignore();  // the no-drop cursor
        return true;
      }
      // The action is set from the plan rather than taken from the source's proposal, so the
      // cursor shows a move only for a move.
      e->setDropAction(plan.kind == DropPlan::Kind::Move ? Qt::MoveAction : Qt::CopyAction);
      e->accept();
      showTarget(plan, e->position().toPoint());
      return true;
    }
    case QEvent::DragLeave:
      hideTarget();
      return true;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      // A drop is not followed by a DragLeave, so the outline has to be hidden here.
      hideTarget();
      const DropPlan plan = planAt(e->mimeData(), e->position().toPoint());
      if (!perform(plan)) {
        e->ignore();
        return true;
      }
      e->setDropAction(plan.kind == DropPlan::Kind::Move ? Qt::MoveAction : Qt::CopyAction);
      e->accept();
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}

}  // namespace sorrelby::workspace
