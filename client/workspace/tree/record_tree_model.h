#pragma once
// The item model of one workspace tree, shown by a QTreeView. It owns what the view shows and
// the ticks; the view only asks for roles and forwards the user's tick clicks (setData).
//
// - Rows come from the tree cell's latest snapshot (compact arrays, no object per record); a
//   record's QModelIndex carries its record id, so indexes, expansion and ticks survive a
//   refetch. A new snapshot is applied as one layout change that remaps the view's persistent
//   indexes by record id (no reset): expansion and scroll position stay, ticks are carried
//   over by id and made consistent again (tick_rules.h).
// - Children are lazy: a record's children become rows only when the view asks (fetchMore, on
//   expanding, and further batches when scrolled to the end of a long folder).
// - Snapshots that arrive in a burst are applied at most once per minimum update interval;
//   the newest one wins (as Dolphin's file model batches the items a lister sends).
// - Roles: DisplayRole the name, DecorationRole the record kind's icon (roots have none),
//   CheckStateRole the tick state (setData applies the tick rules), RecordIdRole, RecordTypeRole.
// - After every tick change the model writes the selected ids to its selection cell.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QTimer>
#include <utility>

#include "state/watch.h"
#include "workspace/provider/tree_cells.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/tree/record_snapshot.h"
#include "workspace/tree/tick_rules.h"

namespace sorrelby::workspace {

class RecordTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role { RecordIdRole = Qt::UserRole, RecordTypeRole };
  struct Options {
    bool countPartial = false;      // the input tree counts partly ticked records as selected
    int fetchBatch = 20000;         // rows added per fetchMore
    int minUpdateIntervalMs = 100;  // between two applied snapshots
  };

  // `cell` is the tree's records cell, `selection` the cell this model keeps the ticked ids in.
  RecordTreeModel(RecordsCell* cell, SelectionCell* selection, Options options, QObject* parent = nullptr);

  // While active the model watches its cell (and so the cell fetches when its data changed);
  // a view sets it while it is on screen.
  void setActive(bool active);
  bool isActive() const { return watch_.active(); }
  RecordsCell* cell() const { return cell_; }
  SnapshotPtr snapshot() const { return snapshot_; }

  // The index of a record, adding the rows above it when they are not there yet; invalid when
  // the tree does not hold the record.
  QModelIndex indexOfRecord(int recordId);
  // The first record whose name is `name`, in pre-order, or -1.
  int findRecord(const QString& name) const;
  Qt::CheckState checkState(int recordId) const;
  // Unticks everything (after the output tree's structural edits).
  void clearTicks();
  // Gives every record the same state ("Tick all" / "Tick none").
  void tickAll(Qt::CheckState state);
  // Gives each of `rows` `state` with one selection update (a shift-click range).
  void tickRows(const QModelIndexList& rows, Qt::CheckState state);
  // The record's names from the root's first child down, joined by "/" (the root, which names
  // the graph, is left out); empty for an unknown record.
  QString treePath(int recordId) const;
  // The next record after `afterRecordId` in pre-order (wrapping round, the root left out)
  // whose name holds `text` regardless of case, or -1.
  int findNext(const QString& text, int afterRecordId) const;
  // Number of ticked records (partly ticked ones not counted).
  int tickedCount() const { return ticked_; }

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // A snapshot was applied (the first one, or a refetch).
  void snapshotApplied();

 private:
  int nodeOf(const QModelIndex& index) const;
  QModelIndex indexOfNode(int node) const;
  void cellChanged();
  void applySnapshot(SnapshotPtr next);
  void expose(int node, int rows);
  void publishSelection();
  void emitTickChanges(int node);

  RecordsCell* cell_;
  SelectionCell* selection_;
  Options options_;
  state::Watch watch_;
  SnapshotPtr snapshot_;
  SnapshotPtr pending_;
  CheckStates checks_;
  std::vector<int32_t> exposed_;  // rows shown per node
  int ticked_ = 0;
  QTimer throttle_;
};

}  // namespace sorrelby::workspace
