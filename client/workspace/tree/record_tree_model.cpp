/*
 * Presents the cell's listings as a checkable tree whose rows are handed to the view in batches.
 * snapshot_, checks_ and exposed_ are all indexed by node number, so they must be replaced
 * together. A model index carries the record id instead, because node numbers change from one
 * listing to the next. New listings pass from cellChanged through the throttle to applySnapshot,
 * which carries ticks and shown rows over. Each change of ticks goes through applyTick, then
 * emitTickChanges for the view, then publishSelection for the selection cell.
 */
#include "workspace/tree/record_tree_model.h"

#include <QFont>
#include <QStringList>
#include <algorithm>

#include "workspace/widgets/record_icons.h"

namespace sorrelby::workspace {

RecordTreeModel::RecordTreeModel(RecordsCell* cell, SelectionCell* selection, Options options, QObject* parent)
    : QAbstractItemModel(parent), cell_(cell), selection_(selection), options_(options) {
  throttle_.setSingleShot(true);
  connect(&throttle_, &QTimer::timeout, this, [this] {
    // With nothing waiting the timer stays stopped, and the next listing is applied at once.
    if (!pending_) return;
    applySnapshot(std::exchange(pending_, nullptr));
    throttle_.start(options_.minUpdateIntervalMs);
  });
}

void RecordTreeModel::setActive(bool active) {
  if (active == isActive()) return;
  if (!active) {
    // Only the watch ends; the listing and its ticks stay, ready for the next activation.
    watch_.reset();
    return;
  }
  watch_ = state::Watch(cell_, this, [this] { cellChanged(); });
  cellChanged();  // what the cell holds now (it may have answered at once)
}

void RecordTreeModel::cellChanged() {
  const auto& value = cell_->peek();
  // While a refetch loads, and after a failed one, the last listing stays on screen.
  if (!value.hasData() || !value.data.snapshot || value.data.snapshot == snapshot_) return;
  // A newer listing replaces one still waiting: of three that arrive within one interval, only the
  // last is applied.
  pending_ = value.data.snapshot;
  if (throttle_.isActive()) return;  // applied when the interval is over
  applySnapshot(std::exchange(pending_, nullptr));
  if (options_.minUpdateIntervalMs > 0) throttle_.start(options_.minUpdateIntervalMs);
}

// Gives -1 for the invalid index, before the first listing, and for a record the current listing
// no longer holds; callers rely on that to ignore stale indexes.
int RecordTreeModel::nodeOf(const QModelIndex& index) const {
  if (!index.isValid() || !snapshot_) return -1;
  return snapshot_->node(static_cast<int32_t>(index.internalId()));
}

QModelIndex RecordTreeModel::indexOfNode(int node) const {
  if (node < 0) return {};
  return createIndex(node == 0 ? 0 : snapshot_->row(node), 0, quintptr(uint32_t(snapshot_->id(node))));
}

QModelIndex RecordTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!snapshot_ || column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? indexOfNode(0) : QModelIndex();
  const int p = nodeOf(parent);
  // Limited by the rows exposed, not the children known: the view must not get an index for a row
  // that was never announced as inserted.
  if (p < 0 || row >= exposed_[p]) return {};
  return createIndex(row, 0, quintptr(uint32_t(snapshot_->id(snapshot_->child(p, row)))));
}

QModelIndex RecordTreeModel::parent(const QModelIndex& child) const {
  const int node = nodeOf(child);
  if (node <= 0) return {};
  return indexOfNode(snapshot_->parent(node));
}

int RecordTreeModel::rowCount(const QModelIndex& parent) const {
  if (!snapshot_) return 0;
  if (!parent.isValid()) return 1;
  const int node = nodeOf(parent);
  return node < 0 ? 0 : exposed_[node];
}

int RecordTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool RecordTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!snapshot_) return false;
  if (!parent.isValid()) return true;
  const int node = nodeOf(parent);
  // Counts the real children, so a folder with no rows exposed yet can still be expanded, which
  // leads the view to fetch them.
  return node >= 0 && snapshot_->childCount(node) > 0;
}

bool RecordTreeModel::canFetchMore(const QModelIndex& parent) const {
  const int node = nodeOf(parent);
  return node >= 0 && exposed_[node] < snapshot_->childCount(node);
}

void RecordTreeModel::fetchMore(const QModelIndex& parent) {
  const int node = nodeOf(parent);
  if (node >= 0) expose(node, options_.fetchBatch);
}

// Announces more of a folder's children, clamped to what is left: with 200 of 250 shown, a batch
// of 100 adds rows 200 to 249. exposed_ must change between the begin and end calls, since
// rowCount reads it.
void RecordTreeModel::expose(int node, int rows) {
  const int first = exposed_[node];
  const int count = std::min(rows, snapshot_->childCount(node) - first);
  if (count <= 0) return;
  beginInsertRows(indexOfNode(node), first, first + count - 1);
  exposed_[node] = first + count;
  endInsertRows();
}

QVariant RecordTreeModel::data(const QModelIndex& index, int role) const {
  const int node = nodeOf(index);
  if (node < 0) return {};
  switch (role) {
    case Qt::DisplayRole: return snapshot_->name(node);
    case Qt::ToolTipRole:
      return snapshot_->deleted(node)
                 ? tr("%1 (deleted: linked only when ticked itself)").arg(snapshot_->name(node))
                 : snapshot_->name(node);
    case Qt::FontRole: {
      if (!snapshot_->deleted(node)) return {};
      QFont italic;
      italic.setItalic(true);
      return italic;
    }
    case Qt::DecorationRole: return node == 0 ? QVariant() : QVariant(getIcon(snapshot_->typ(node)));
    case Qt::CheckStateRole: return int(checks_[node]);
    case RecordIdRole: return snapshot_->id(node);
    case RecordTypeRole: return int(snapshot_->typ(node));
    default: return {};
  }
}

Qt::ItemFlags RecordTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows can be ticked but not selected, as the selectable flag is not given.
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

bool RecordTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int node = nodeOf(index);
  if (role != Qt::CheckStateRole || node < 0) return false;
  applyTick(*snapshot_, checks_, node, static_cast<Qt::CheckState>(value.toInt()));
  emitTickChanges(node);
  publishSelection();
  return true;
}

// Reports the record and its ancestors, whose state may follow from it, and then everything shown
// below it. The climb ends at the root's parent, -1.
void RecordTreeModel::emitTickChanges(int node) {
  const QList<int> roles{Qt::CheckStateRole};
  for (int a = node; a >= 0; a = snapshot_->parent(a)) {
    const QModelIndex i = indexOfNode(a);
    emit dataChanged(i, i, roles);
  }
  // Rows shown below the record: one range per shown folder.
  const int end = snapshot_->subtreeEnd(node);
  for (int n = node; n < end; ++n) {
    // Leaves and folders never opened have no shown row, and so no last row to end a range.
    if (exposed_[n] == 0) continue;
    const QModelIndex parent = indexOfNode(n);
    emit dataChanged(index(0, 0, parent), index(exposed_[n] - 1, 0, parent), roles);
  }
}

void RecordTreeModel::clearTicks() {
  if (!snapshot_) return;
  applyTick(*snapshot_, checks_, 0, Qt::Unchecked);
  emitTickChanges(0);
  publishSelection();
}

void RecordTreeModel::tickAll(Qt::CheckState state) {
  if (!snapshot_) return;
  applyTick(*snapshot_, checks_, 0, state);
  emitTickChanges(0);
  publishSelection();
}

// Applies all rows first and publishes once, so watchers of the selection are not run for each
// row. Stale indexes are skipped, and with none left nothing is published.
void RecordTreeModel::tickRows(const QModelIndexList& rows, Qt::CheckState state) {
  bool any = false;
  for (const QModelIndex& i : rows) {
    const int node = nodeOf(i);
    if (node < 0) continue;
    applyTick(*snapshot_, checks_, node, state);
    emitTickChanges(node);
    any = true;
  }
  if (any) publishSelection();
}

QString RecordTreeModel::treePath(int recordId) const {
  const int node = snapshot_ ? snapshot_->node(recordId) : -1;
  // The root's name is never part of a path, so the root itself gives an empty one, as does an
  // unknown id.
  if (node <= 0) return {};
  QStringList names;
  for (int n = node; n > 0; n = snapshot_->parent(n)) names.prepend(snapshot_->name(n));
  return names.join(QLatin1Char('/'));
}

// Searches the whole listing in pre-order, exposed or not, and wraps round. With 5 nodes and a
// start at 3 it visits 4, 0, 1, 2, 3: the root is skipped, and the starting record comes last, so
// a sole match is found again. An unknown id starts from the root.
int RecordTreeModel::findNext(const QString& text, int afterRecordId) const {
  if (!snapshot_ || text.isEmpty() || snapshot_->size() < 2) return -1;
  const int size = snapshot_->size();
  const int start = std::max(0, snapshot_->node(afterRecordId));
  for (int step = 1; step <= size; ++step) {
    const int n = (start + step) % size;
    if (n != 0 && snapshot_->name(n).contains(text, Qt::CaseInsensitive)) return snapshot_->id(n);
  }
  return -1;
}

void RecordTreeModel::publishSelection() {
  // Partly ticked folders are not counted here; options_.countPartial matters only for the
  // published ids.
  ticked_ = static_cast<int>(std::count(checks_.begin(), checks_.end(), uint8_t(Qt::Checked)));
  if (selection_) selection_->set(selectedIds(*snapshot_, checks_, options_.countPartial));
}

Qt::CheckState RecordTreeModel::checkState(int recordId) const {
  const int node = snapshot_ ? snapshot_->node(recordId) : -1;
  return node < 0 ? Qt::Unchecked : static_cast<Qt::CheckState>(checks_[node]);
}

// Matches the exact name, case included, and returns the first in pre-order, which may be the
// root.
int RecordTreeModel::findRecord(const QString& name) const {
  if (!snapshot_) return -1;
  for (int n = 0; n < snapshot_->size(); ++n)
    if (snapshot_->name(n) == name) return snapshot_->id(n);
  return -1;
}

// Not const, because it may insert rows: a record far down its folder has no index until it is
// exposed. A child at row 250 with 100 shown needs 251, so 151 are added.
QModelIndex RecordTreeModel::indexOfRecord(int recordId) {
  const int node = snapshot_ ? snapshot_->node(recordId) : -1;
  if (node < 0) return {};
  std::vector<int> chain;
  for (int n = node; n > 0; n = snapshot_->parent(n)) chain.push_back(n);
  // Goes from the root downwards, so each folder's own row is exposed before rows are inserted
  // under it.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const int p = snapshot_->parent(*it);
    const int need = snapshot_->row(*it) + 1;
    if (exposed_[p] < need) expose(p, need - exposed_[p]);
  }
  return indexOfNode(node);
}

void RecordTreeModel::applySnapshot(SnapshotPtr next) {
  // The first listing has no ticks or indexes to keep, so a plain reset will do. Later ones use a
  // layout change, which lets persistent indexes, such as the view's expanded folders, live on.
  if (!snapshot_) {
    beginResetModel();
    snapshot_ = std::move(next);
    checks_.assign(snapshot_->size(), Qt::Unchecked);
    exposed_.assign(snapshot_->size(), 0);
    endResetModel();
    emit snapshotApplied();
    return;
  }
  const RecordSnapshot& old = *snapshot_;
  const RecordSnapshot& now = *next;
  // Carry ticks and shown rows over by record id.
  CheckStates checks(now.size(), Qt::Unchecked);
  std::vector<int32_t> exposed(now.size(), 0);
  for (int o = 0; o < old.size(); ++o) {
    // Nodes with neither tick nor shown rows have nothing to carry. The root is always handled, so
    // that children which arrive under an empty placeholder get exposed.
    if (o != 0 && checks_[o] == Qt::Unchecked && exposed_[o] == 0) continue;
    const int n = now.node(old.id(o));
    if (n < 0) continue;
    // A folder's tick followed from its children; with none left it has nothing to say.
    checks[n] = old.childCount(o) > 0 && now.childCount(n) == 0 ? uint8_t(Qt::Unchecked) : checks_[o];
    if (exposed_[o] > 0 || o == 0) {
      // A folder shown in full may grow by one batch, so new records appear: with 10 of 10 shown,
      // a batch of 100 and 30 children now, all 30 show. One shown in part, 100 of 500, stays at
      // 100.
      const bool whole = exposed_[o] >= old.childCount(o);
      const int grown = whole ? exposed_[o] + options_.fetchBatch : exposed_[o];
      exposed[n] = std::min(now.childCount(n), grown);
    }
  }
  normalizeTicks(now, checks);

  emit layoutAboutToBeChanged();
  // Collected after the signal above, because views may create persistent indexes in answer to it.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) {
    const int n = now.node(static_cast<int32_t>(i.internalId()));
    bool shown = n >= 0;
    // A record stays visible only if it and each ancestor fall within the exposed rows; otherwise
    // its persistent index becomes invalid.
    for (int c = n; shown && c > 0; c = now.parent(c)) shown = now.row(c) < exposed[now.parent(c)];
    to.append(shown ? createIndex(n == 0 ? 0 : now.row(n), i.column(), i.internalId()) : QModelIndex());
  }
  // This may free the listing that old refers to, so old must not be used below; now stays valid,
  // as snapshot_ holds it.
  snapshot_ = std::move(next);
  checks_ = std::move(checks);
  exposed_ = std::move(exposed);
  // Must come after the swap and before layoutChanged, when views read their indexes again.
  changePersistentIndexList(from, to);
  emit layoutChanged();
  // Ticked records may have gone with the old listing, so the selection is written again.
  publishSelection();
  emit snapshotApplied();
}

}  // namespace sorrelby::workspace
