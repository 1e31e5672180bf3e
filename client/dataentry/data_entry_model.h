#pragma once
// The data-entry table as an item model: one row per record of the data-entry scope, the
// columns "Type", "Path" and one per chosen field. Rows come from page cells of 50 records
// that exist only while a row of theirs is in view (`setRowsInView`), so a scope of a million
// records costs one ListRecords per page shown.
//
// Typing (setData on a field column) is kept by the model, not by an editor widget: the text
// stays however the view scrolls, whatever pages or counts arrive, and while the page is
// hidden. 500 ms after the last change of a cell its text is written with UpdateField through
// the workspace service. A write is addressed by record id and field path, never by column
// index: when the columns change, pending writes whose field is still a column are sent at
// once and those whose field is gone are dropped. A failed write marks the cell (`kFailedRole`,
// a red box with the error as tooltip) and keeps the typed text; a successful one is confirmed
// and its text yields to the server's value with the next answer for that page.
#include <QAbstractTableModel>
#include <functional>
#include <map>
#include <memory>

#include "dataentry/count_entries.h"
#include "dataentry/data_entry_pages.h"
#include "dataentry/pending_writes.h"
#include "dataentry/tsv.h"
#include "service/workspace_service.h"
#include "state/watch.h"

namespace sorrelby::dataentry {

inline constexpr int kTypeWidth = 50;
inline constexpr int kPathWidth = 400;
inline constexpr int kFieldWidth = 200;
inline constexpr int kWriteDelayMs = 500;

class DataEntryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role { kFailedRole = Qt::UserRole + 1, kRecordIdRole, kPendingRole };
  enum class Status { Loading, Error, Empty, Rows };

  DataEntryModel(const DataEntryPages& pages, CountEntries* count, service::WorkspaceService& service,
                 QObject* parent = nullptr);
  ~DataEntryModel() override;

  // The page is on screen: watch the count and the pages in view. Hidden, nothing is watched
  // (edits of the workspace only mark the cells stale) but typed text and pending writes stay.
  void setActive(bool active);
  bool active() const { return active_; }
  // Rows first..last (inclusive) are in view; first < 0 for none.
  void setRowsInView(int first, int last);
  // Page numbers that have a cell now.
  QList<int> pagesHeld() const;

  // ---- sorting (by the server: only the pages in view are ever fetched) ----
  // A click on a column's header: ascending, then descending, then back to tree order. The
  // "Type" column does not sort. A change of fields goes back to tree order.
  void cycleSort(int column);
  // The sorted column, or -1 for tree order.
  int sortColumn() const { return sortColumn_; }
  Qt::SortOrder sortOrder() const { return sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder; }

  Status status() const { return status_; }
  // The text shown instead of rows: the count's error or "Add content to get started".
  QString statusText() const { return statusText_; }
  int pendingWrites() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // ---- ranges (copy, paste, fill down, clear) ----
  // The most rows one range operation reads or writes.
  static constexpr int kMaxRangeRows = 100000;
  // Calls `ready` once every row of first..last (clipped to the rows and kMaxRangeRows) can be
  // read, fetching the pages out of view; `ready(false, error)` when a page failed. Until
  // then those pages are held as if in view.
  void withRows(int first, int last, std::function<void(bool ok, const QString& error)> ready);
  // The texts the cells show (typed text first); empty for rows not loaded.
  CellBlock texts(int top, int left, int bottom, int right) const;
  // Writes `values` into the cells from (top, left) at once, each row and column in turn, as
  // one step named `name` in the history. Cells outside the field columns or loaded rows are
  // left alone. The number of cells written.
  int writeBlock(int top, int left, const CellBlock& values, const QString& name);

 signals:
  void statusChanged();

 private:
  struct Page {
    std::unique_ptr<PageCell> cell;
    state::Watch watch;
  };

  void resetGrid(bool scopeChanged);
  void countChanged();
  void setRows(int rows);
  void watchPage(int page, Page& held);
  void pageChanged(int page);
  const DataEntryRow* rowAt(int row, QString* error = nullptr) const;
  void cellChanged(const QByteArray& key);
  std::unique_ptr<PageCell> makePage(int page) const;

  const DataEntryPages& pages_;
  CountEntries* count_;
  service::WorkspaceService& service_;
  state::Watch countWatch_;
  state::Watch scopeWatch_;
  state::Watch fieldsWatch_;
  bool active_ = false;
  bool freshCount_ = true;  // after a scope change the previous count is not shown
  Status status_ = Status::Loading;
  QString statusText_;
  int rows_ = 0;
  int firstInView_ = -1;
  int lastInView_ = -1;
  QList<::sorrelby::v1::FieldPath> columns_;
  QList<QByteArray> columnKeys_;
  QStringList titles_;
  int sortColumn_ = -1;
  bool sortDescending_ = false;
  std::map<int, Page> held_;
  // Pages fetched for a range operation, until it ran.
  struct RangeWait {
    quint64 serial = 0;
    bool finishing = false;
    int first = 0, last = -1;
    std::map<int, std::unique_ptr<PageCell>> pages;
    std::vector<state::Watch> watches;
    std::function<void(bool, const QString&)> ready;
  };
  std::unique_ptr<RangeWait> range_;
  quint64 rangeSerial_ = 0;
  void rangeStep();
  PendingWrites* writes_;
};

}  // namespace sorrelby::dataentry
