/*
 * Stacks a query row, a busy row and the tree, and keeps them in step with the model's cell, the
 * query and the job list. A change in any of these ends in showState(), which works out both rows
 * afresh from the current values. A new snapshot also decides which rows open, using the top-level
 * ids remembered from the one before. Left clicks pass through eventFilter, where a shift-click
 * becomes a range of ticks, and showing or hiding the widget switches the model on or off.
 */
#include "workspace/widgets/record_tree_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "workspace/provider/tree_activity.h"
#include "workspace/tree/record_tree_model.h"

namespace sorrelby::workspace {

namespace {

// Small trees open fully, as they always did; large ones show their first level.
constexpr int kExpandAllLimit = 2000;

// Rows may be loaded lazily, so they are fetched before rowCount() is read; otherwise an unfetched
// folder could look empty and the walk would stop there. The recursion goes as deep as the tree
// does.
void expandAll(QTreeView* view, RecordTreeModel* model, const QModelIndex& index) {
  if (model->canFetchMore(index)) model->fetchMore(index);
  view->expand(index);
  for (int r = 0; r < model->rowCount(index); ++r) {
    const QModelIndex child = model->index(r, 0, index);
    if (model->hasChildren(child)) expandAll(view, model, child);
  }
}

}  // namespace

RecordTreeView::RecordTreeView(RecordTreeModel* model, TreeQueries& queries, service::JobListCell* jobs,
                               ContextMenuFactory menu, QWidget* parent)
    : QWidget(parent), model_(model), queries_(queries), query_(model->cell()->query()), jobs_(jobs),
      menu_(std::move(menu)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  queryRow_ = new QWidget;
  auto* queryLayout = new QHBoxLayout(queryRow_);
  queryLayout->setContentsMargins(8, 4, 8, 4);
  queryLayout->setSpacing(20);
  queryLabel_ = new QLabel;
  queryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* clear = new QPushButton(QStringLiteral("Clear query"));
  clear->setObjectName(QStringLiteral("clearQuery"));
  connect(clear, &QPushButton::clicked, this, [this] { queries_.setQuery(std::nullopt); });
  queryLayout->addWidget(queryLabel_, 1);
  queryLayout->addWidget(clear);
  queryRow_->setStyleSheet(QStringLiteral("background: #eef3fb;"));
  layout->addWidget(queryRow_);

  busyRow_ = new QWidget;
  auto* busyLayout = new QHBoxLayout(busyRow_);
  busyLayout->setContentsMargins(8, 4, 8, 4);
  busyLabel_ = new QLabel;
  busyLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* bar = new QProgressBar;
  // An equal minimum and maximum of 0 makes Qt draw a moving bar without a percentage.
  bar->setRange(0, 0);
  bar->setMaximumHeight(10);
  bar->setTextVisible(false);
  busyBar_ = bar;
  busyLayout->addWidget(busyLabel_);
  busyLayout->addWidget(bar, 1);
  layout->addWidget(busyRow_);

  view_ = new QTreeView;
  view_->setHeaderHidden(true);
  // Turning selection off still leaves the view a current index, which currentRecord() and
  // showRecord() rely on.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets the view take one row's height for all of them instead of measuring each.
  view_->setUniformRowHeights(true);
  view_->setObjectName(model->cell()->graph() == ::sorrelby::v1::GRAPH_TYPE_OUTPUT ? QStringLiteral("outputTree")
                                                                                   : QStringLiteral("inputTree"));
  view_->setStyleSheet(QStringLiteral("QTreeView { background: white; } QTreeView::item { padding: 2px 0; }"));
  view_->setIconSize(QSize(18, 18));
  view_->setModel(model);
  // Long names scroll sideways instead of being cut: the one column is as wide as its
  // widest shown name (measured over a bounded sample of rows, so a huge tree stays quick).
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // Mouse events arrive at the viewport but focus events at the view itself, so both need the
  // filter.
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
  layout->addWidget(view_, 1);

  connect(view_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = view_->indexAt(pos);
    if (index.isValid())
      openContextMenu(index.data(RecordTreeModel::RecordIdRole).toInt(), view_->viewport()->mapToGlobal(pos));
  });
  // A refetch keeps the row at the top of the view where it was.
  connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
          [this] { top_ = QPersistentModelIndex(view_->indexAt(QPoint(4, 4))); });
  // The saved index is persistent because a plain one would not follow its row through the layout
  // change. It is cleared afterwards so that it cannot serve a later change.
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
    if (top_.isValid()) view_->scrollTo(top_, QAbstractItemView::PositionAtTop);
    top_ = QPersistentModelIndex();
  });
  connect(model, &RecordTreeModel::snapshotApplied, this, [this] {
    const QModelIndex root = model_->index(0, 0);
    const auto& listing = model_->cell()->peek();
    // A placeholder does not count as the first listing, so the full opening waits for real data.
    const bool first = !everExpanded_ && listing.hasData() && !listing.data.placeholder;
    if (first && model_->snapshot()->size() <= kExpandAllLimit) expandAll(view_, model_, root);
    else view_->expand(root);
    if (!first && everExpanded_) expandAdded();
    if (first) everExpanded_ = true;
    // Refilled only after expandAdded(), which compares the new snapshot with the ids of the
    // previous one. Done earlier, no row would look new.
    topLevel_.clear();
    if (SnapshotPtr s = model_->snapshot())
      for (int r = 0; r < s->childCount(0); ++r) topLevel_.insert(s->id(s->child(0, r)));
    showState();
  });

  jobsWatch_ = state::Watch(jobs_, this, [this] { showState(); });
  queryWatch_ = state::Watch(query_, this, [this] { showState(); });
  // Follows the cell without watching it: only the model's watch makes it fetch.
  connect(model->cell(), &state::Cell::changed, this, [this] { showState(); });
  showState();
}

void RecordTreeView::expandAdded() {
  // What the user just added opens as the first listing did: small additions fully.
  SnapshotPtr s = model_->snapshot();
  const QModelIndex root = model_->index(0, 0);
  for (int r = 0; r < s->childCount(0); ++r) {
    const int node = s->child(0, r);
    // Rows that were there before keep the state the user gave them, and a row without children
    // has nothing to open.
    if (topLevel_.contains(s->id(node)) || s->childCount(node) == 0) continue;
    const QModelIndex index = model_->indexOfRecord(s->id(node));
    // The difference is taken as the size of the subtree: node 10 with an end of 2010 gives 2000
    // and still opens fully, while an end of 2011 opens one level.
    if (s->subtreeEnd(node) - node <= kExpandAllLimit) expandAll(view_, model_, index);
    else view_->expand(index);
  }
  view_->expand(root);
}

// Returning false lets the view handle the click as usual; returning true keeps it from the view.
bool RecordTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::FocusIn) emit focused();
  if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const QModelIndex index = view_->indexAt(mouse->position().toPoint());
  if (!index.isValid()) return false;
  const bool shift = mouse->modifiers() & Qt::ShiftModifier;
  if (!shift) {
    // A plain click sets the start of the next shift-click range, and does so on release, when the
    // click is complete.
    if (event->type() == QEvent::MouseButtonRelease) anchor_ = index;
    return false;
  }
  // A shift-click anywhere on a row ticks the range; the press is taken too, so the row's
  // own box does not toggle a second time.
  if (event->type() == QEvent::MouseButtonRelease) tickRange(index);
  return true;
}

void RecordTreeView::tickRange(const QModelIndex& to) {
  // The clicked row decides for the whole range: if it is fully ticked the range is cleared,
  // otherwise, also when partly ticked, it is ticked.
  const auto state = to.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
  QModelIndexList rows;
  // Only the clicked row changes when there is no usable anchor. The anchor's rectangle is empty
  // when it lies inside a collapsed folder, and no walk over shown rows could reach it.
  if (!anchor_.isValid() || anchor_ == to || view_->visualRect(anchor_).isEmpty()) {
    rows.append(to);
  } else {
    // Walk the shown rows from the upper end of the range to the lower one.
    const bool down = view_->visualRect(anchor_).top() <= view_->visualRect(to).top();
    // indexBelow() only goes down, so the walk starts at the upper end: an anchor on row 7 and a
    // click on row 3 run from 3 to 7. Rows inside collapsed folders are not visited.
    QModelIndex i = down ? QModelIndex(anchor_) : to;
    const QModelIndex end = down ? to : QModelIndex(anchor_);
    for (; i.isValid(); i = view_->indexBelow(i)) {
      rows.append(i);
      if (i == end) break;
    }
  }
  model_->tickRows(rows, state);
  // The next shift-click continues from here.
  anchor_ = to;
}

int RecordTreeView::currentRecord() const {
  const QModelIndex i = view_->currentIndex();
  return i.isValid() ? i.data(RecordTreeModel::RecordIdRole).toInt() : -1;
}

void RecordTreeView::showRecord(int recordId) {
  const QModelIndex index = model_->indexOfRecord(recordId);
  if (!index.isValid()) return;
  // Opens each ancestor up to the top, so that the row is on show when it becomes current.
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) view_->expand(p);
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
}

bool RecordTreeView::findNext(const QString& text) {
  // The search starts from the current record, and showRecord() makes the hit current, so
  // repeating the call moves on from the last hit. With no current record it starts from -1.
  const int found = model_->findNext(text, currentRecord());
  if (found < 0) return false;
  showRecord(found);
  return true;
}

void RecordTreeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->setActive(true);
}

void RecordTreeView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_->setActive(false);
}

// The busy row also carries the error text, with the bar hidden, so both must be showing.
bool RecordTreeView::isBusy() const { return !busyRow_->isHidden() && !busyBar_->isHidden(); }
QString RecordTreeView::busyText() const { return busyRow_->isHidden() ? QString() : busyLabel_->text(); }

void RecordTreeView::showState() {
  const auto& value = model_->cell()->peek();
  const QStringList activity = treeActivity(jobs_->value(), model_->cell()->graph());
  // Running jobs come before loading, and both before an error, so an old error stays out of sight
  // while something is under way. Of several activities only the first is named.
  if (!activity.isEmpty() || value.isLoading()) {
    busyLabel_->setText(activity.isEmpty() ? QStringLiteral("Loading…") : activity.first());
    // Determinate once the job says how much there is to do; a busy bar until then.
    auto* bar = static_cast<QProgressBar*>(busyBar_);
    if (const auto fraction = treeActivityFraction(jobs_->value(), model_->cell()->graph())) {
      bar->setRange(0, 1000);
      // A fraction of 0.25 becomes 250 of 1000, finer steps than whole percents.
      bar->setValue(int(*fraction * 1000));
    } else {
      // An earlier job may have left the range at 1000, so it is set back each time.
      bar->setRange(0, 0);
    }
    busyBar_->show();
    busyRow_->show();
  } else if (value.hasError()) {
    busyLabel_->setText(QStringLiteral("Could not list the records: %1").arg(value.error));
    busyBar_->hide();
    busyRow_->show();
  } else {
    busyRow_->hide();
  }
  const bool showQuery = value.hasData() && !value.data.placeholder && query_->value().has_value();
  queryRow_->setVisible(showQuery);
  // The text is the name of node 0, the root of the current snapshot.
  if (showQuery && model_->snapshot()) queryLabel_->setText(model_->snapshot()->name(0));
}

QMenu* RecordTreeView::buildMenu(int recordId, QWidget* parent) {
  SnapshotPtr s = model_->snapshot();
  const int node = s ? s->node(recordId) : -1;
  // Node 0 and the -1 for a missing snapshot are both turned away here, so the parent lookup below
  // always starts from a node under the root.
  if (node <= 0 || !menu_) return nullptr;  // roots have no menu
  return menu_(ClickedItem{recordId, s->id(s->parent(node)), s->childCount(node)}, parent);
}

void RecordTreeView::openContextMenu(int recordId, const QPoint& globalPos) {
  QMenu* menu = buildMenu(recordId, this);
  if (!menu) return;
  // The menu's parent is this widget, so without the attribute each closed menu would stay in
  // memory until the widget goes. popup() returns at once, so the menu cannot be deleted here.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

}  // namespace sorrelby::workspace
