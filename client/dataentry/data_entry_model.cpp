/*
 * Shows records as a grid by joining three sources: the count cell sets the number of rows, page
 * cells hold the records, and the pending writes lay typed text over them. The range in view
 * decides which pages sit in held_; rowAt() finds a row there or among the pages of a waiting
 * range operation, and data(), setData() and writeBlock() all go through it. Changes of count,
 * page or write come back as model signals. A bulk read or write of rows out of view has to run
 * inside the callback of withRows(), since its extra pages are dropped afterwards.
 */
#include "dataentry/data_entry_model.h"

#include <QColor>
#include <algorithm>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <set>

#include "dataentry/failed_write_look.h"

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

namespace {
// The serialized path is the identity of a field: it is compared as bytes in columnKeys_ and forms
// the second half of an edit key.
QByteArray keyOf(const pb::FieldPath& path) {
  std::string bytes;
  path.SerializeToString(&bytes);
  return QByteArray::fromStdString(bytes);
}
// One edited cell: the record and the field, never the column's place.
QByteArray editKey(int id, const QByteArray& column) { return QByteArray::number(id) + '/' + column; }
// Both halves split at the first slash. The id is a plain number and has none, while the
// serialized path may contain some: "12/ab/c" gives id 12 and column "ab/c".
QByteArray columnOfKey(const QByteArray& key) { return key.mid(key.indexOf('/') + 1); }
int idOfKey(const QByteArray& key) { return key.left(key.indexOf('/')).toInt(); }
}  // namespace

DataEntryModel::DataEntryModel(const DataEntryPages& pages, CountEntries* count, service::WorkspaceService& service,
                               QObject* parent)
    : QAbstractTableModel(parent),
      pages_(pages),
      count_(count),
      service_(service),
      writes_(new PendingWrites(service, kWriteDelayMs, this)) {
  connect(writes_, &PendingWrites::entryChanged, this, &DataEntryModel::cellChanged);
  // Scope and fields are plain state: following them costs nothing, so the model always does.
  scopeWatch_ = state::Watch(pages_.scope(), this, [this] { resetGrid(true); });
  fieldsWatch_ = state::Watch(pages_.fields(), this, [this] { resetGrid(false); });
  // The first columns are read directly, without resetGrid(), as no view can be attached yet.
  // Without chosen fields only the two fixed columns remain.
  const auto& fields = pages_.fields()->value();
  if (fields) columns_ = *fields;
  for (const auto& p : columns_) columnKeys_.append(keyOf(p));
  titles_ = pages_.fields()->asTitles();
}

DataEntryModel::~DataEntryModel() = default;

void DataEntryModel::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // Only the watches go. The cells stay in held_, so the grid still has its rows when the page is
  // shown again.
  if (!active) {
    countWatch_.reset();
    for (auto& [page, held] : held_) held.watch.reset();
    return;
  }
  // active_ is already set here, because countChanged() does nothing without it. The count goes
  // first since it can add or drop pages; the loop then watches those that are left.
  countWatch_ = state::Watch(count_, this, [this] { countChanged(); });
  countChanged();
  for (auto& [page, held] : held_) watchPage(page, held);
}

void DataEntryModel::watchPage(int page, Page& held) {
  held.watch = state::Watch(held.cell.get(), this, [this, page] { pageChanged(page); });
  // Called directly too, so that rows the cell already holds are shown without waiting for a
  // change.
  pageChanged(page);
}

// Makes held_ match the view. With 95 rows and pages of 50, a view of rows 40 to 120 is clipped to
// 40 to 94 and needs pages 1 and 2. Without rows, or with first < 0, every held page is dropped.
void DataEntryModel::setRowsInView(int first, int last) {
  firstInView_ = first;
  lastInView_ = last;
  std::set<int> wanted;
  if (first >= 0 && last >= first && rows_ > 0) {
    const int lastRow = qMin(last, rows_ - 1);
    for (int p = pageOfRow(first); p <= pageOfRow(lastRow); ++p) wanted.insert(p);
  }
  // Dropping a page loses no typing, as that lives in writes_. Page declares its watch after its
  // cell, so the watch is destroyed first.
  for (auto it = held_.begin(); it != held_.end();) {
    if (wanted.count(it->first)) ++it;
    else it = held_.erase(it);
  }
  for (int p : wanted) {
    // A page that stays in view keeps its cell, so scrolling within it starts no new fetch.
    if (held_.count(p)) continue;
    Page& held = held_[p];
    held.cell = makePage(p);
    // While inactive the cell is only created; setActive(true) watches it later.
    if (active_) watchPage(p, held);
  }
}

QList<int> DataEntryModel::pagesHeld() const {
  QList<int> out;
  for (const auto& [page, held] : held_) out.append(page);
  return out;
}

std::unique_ptr<PageCell> DataEntryModel::makePage(int page) const {
  // No sorted column means no order in the request. Otherwise the number sent is an index into the
  // requested fields, which follow the order of columns_: column 4 sends 2, and "Path" sends -1.
  if (sortColumn_ < 1) return pages_.make(page);
  pb::ListOrder order;
  // "Path" sorts by the name the rows show; a field column by its field.
  order.set_field(sortColumn_ == 1 ? -1 : sortColumn_ - 2);
  order.set_descending(sortDescending_);
  return pages_.make(page, order);
}

void DataEntryModel::cycleSort(int column) {
  if (column < 1 || column >= columnCount()) return;
  if (column != sortColumn_) {
    sortColumn_ = column;
    sortDescending_ = false;
  } else if (!sortDescending_) {
    sortDescending_ = true;
  } else {
    sortColumn_ = -1;
    sortDescending_ = false;
  }
  // Rows are records by id (typing, writes and ranges follow ids), so only the pages change:
  // no reset, which would also throw away the column widths and the selection.
  held_.clear();
  // With held_ empty, each page in view is made anew, and makePage() gives it the new order.
  setRowsInView(firstInView_, lastInView_);
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// A new scope keeps columns and sorting but starts the count over; new fields keep the rows but
// replace the columns. Both drop all pages, since each was fetched for the old scope and fields.
void DataEntryModel::resetGrid(bool scopeChanged) {
  beginResetModel();
  held_.clear();
  if (!scopeChanged) {
    // The sort is kept as a column number, which could point at a different field once the columns
    // change.
    sortColumn_ = -1;
    sortDescending_ = false;
    columns_.clear();
    columnKeys_.clear();
    const auto& fields = pages_.fields()->value();
    if (fields) columns_ = *fields;
    for (const auto& p : columns_) columnKeys_.append(keyOf(p));
    titles_ = pages_.fields()->asTitles();
  }
  // Waiting writes go now, addressed by record and field; typing for a field that is no
  // longer a column is dropped with it.
  QList<QByteArray> send, drop;
  // Keys are gathered first and acted on after endResetModel(): forgetting or sending may alter
  // the entries being walked, and a reported change ends in dataChanged, which must not be emitted
  // during a reset.
  writes_->forEach([&](const QByteArray& key, const PendingWrites::Entry& entry) {
    const bool kept = columnKeys_.contains(columnOfKey(key));
    if (!kept) drop.append(key);
    else if (entry.pending()) send.append(key);
  });
  if (scopeChanged) {
    // Marks the previous count as belonging to another scope, so countChanged() shows Loading
    // instead of it. Setting rows_ to 0 inside the reset needs no row removal signals.
    freshCount_ = true;
    rows_ = 0;
  }
  endResetModel();
  for (const QByteArray& key : drop) writes_->forget(key);
  for (const QByteArray& key : send) writes_->sendNow(key);
  countChanged();
  // Needed even after countChanged(): setRows() returns early when the number is unchanged, as
  // after a change of fields, and the pages cleared above would not be made again.
  setRowsInView(firstInView_, lastInView_);
}

// Turns the state of the count cell into rows and a status. An error, or loading with no usable
// earlier count, leaves rows at 0 and so empties the grid.
void DataEntryModel::countChanged() {
  if (!active_) return;
  const auto& value = count_->peek();
  Status status = Status::Loading;
  QString text;
  int rows = 0;
  if (value.hasData()) {
    freshCount_ = false;
    rows = value.data;
    status = rows == 0 ? Status::Empty : Status::Rows;
  } else if (value.hasError()) {
    status = Status::Error;
    text = value.error;
  } else if (value.hasPrevious && !freshCount_) {
    // Fetching again after an edit: keep what is shown until the answer.
    rows = value.data;
    status = rows == 0 ? Status::Empty : Status::Rows;
  }
  if (status == Status::Empty) text = QStringLiteral("Add content to get started");
  // The rows are changed before statusChanged is emitted, so a listener finds rowCount() already
  // in step with the status.
  setRows(rows);
  if (status != status_ || text != statusText_) {
    status_ = status;
    statusText_ = text;
    emit statusChanged();
  }
}

// Rows are added or removed at the end only: going from 95 to 97 inserts rows 95 and 96. Which
// records the rows show is left to the pages, which report through pageChanged().
void DataEntryModel::setRows(int rows) {
  if (rows == rows_) return;
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else {
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  // A new total can bring a page into the visible range or take one out of it.
  setRowsInView(firstInView_, lastInView_);
}

void DataEntryModel::pageChanged(int page) {
  auto it = held_.find(page);
  if (it == held_.end()) return;
  const auto& value = it->second.cell->peek();
  if (value.hasData()) {
    // A fresh answer: confirmed typing yields to what the server now holds.
    for (const DataEntryRow& row : value.data) {
      for (const QByteArray& column : columnKeys_) {
        const QByteArray key = editKey(row.id, column);
        const PendingWrites::Entry* e = writes_->find(key);
        // Text that failed, or that has a newer change waiting, is kept and goes on covering the
        // server's value.
        if (e && e->confirmed && !e->pending()) writes_->forget(key);
      }
    }
  }
  // Pages count from 1: with 95 rows, page 2 covers rows 50 to 94. If the grid has shrunk to 40
  // rows, last becomes 39 and nothing is emitted.
  const int first = (page - 1) * kPageSize;
  const int last = qMin(rows_, page * kPageSize) - 1;
  if (last >= first) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

// Returns null for a row that cannot be read, and fills `error` only when its page failed. The
// pointer leads into the cell's own data, so use it at once and do not keep it across a change of
// pages.
const DataEntryRow* DataEntryModel::rowAt(int row, QString* error) const {
  const PageCell* cell = nullptr;
  if (auto it = held_.find(pageOfRow(row)); it != held_.end()) cell = it->second.cell.get();
  if (range_ && !cell) {
    if (auto it = range_->pages.find(pageOfRow(row)); it != range_->pages.end()) cell = it->second.get();
  }
  if (!cell) return nullptr;
  const auto& value = cell->peek();
  if (value.hasError()) {
    if (error) *error = value.error;
    return nullptr;
  }
  // While a page is fetched again its earlier rows remain readable, so the cells do not go blank.
  if (!value.hasData() && !value.hasPrevious) return nullptr;
  const int pos = positionInPage(row);
  // The listing may have changed since the count: such rows stay empty.
  return pos < value.data.size() ? &value.data[pos] : nullptr;
}

int DataEntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int DataEntryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2 + int(columns_.size());
}

QVariant DataEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  QString error;
  const DataEntryRow* row = rowAt(index.row(), &error);
  const int column = index.column();
  if (!row) {
    // A failed page has no rows to show, so its error stands in the "Path" column of each of them.
    if (!error.isEmpty() && column == 1) {
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return error;
      if (role == Qt::ForegroundRole) return QColor(0xa4, 0x26, 0x2c);
    }
    return {};
  }
  if (role == kRecordIdRole) return row->id;
  if (column < 2) {
    if (role == Qt::DisplayRole) return column == 0 ? row->kind : row->path;
    if (role == Qt::ToolTipRole && column == 1) return row->path;
    return {};
  }
  const int field = column - 2;
  if (field >= columnKeys_.size()) return {};
  const PendingWrites::Entry* edit = writes_->find(editKey(row->id, columnKeys_[field]));
  // Asked before the switch, so its answer for a role wins over the plain text or tooltip below.
  if (auto look = failedWriteLook(edit, role)) return *look;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // Typed text covers the server's value. A record with fewer values than there are columns
      // gives an empty text.
      return edit ? edit->text : row->values.value(field);
    case kFailedRole:
      return edit && edit->failed;
    case kPendingRole:
      return edit && edit->pending();
    case Qt::ToolTipRole: {
      // Long values (checksums) do not fit the column: the whole value on hover.
      const QString text = edit ? edit->text : row->values.value(field);
      return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
      return {};
  }
}

QVariant DataEntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    if (section == 0) return QStringLiteral("Type");
    if (section == 1) return QStringLiteral("Path");
    return titles_.value(section - 2);
  }
  if (role == Qt::SizeHintRole) {
    const int width = section == 0 ? kTypeWidth : section == 1 ? kPathWidth : kFieldWidth;
    return QSize(width, 25);
  }
  return {};
}

Qt::ItemFlags DataEntryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A row that is not loaded has no known record id to address a write to, so it cannot be edited.
  if (index.column() >= 2 && rowAt(index.row())) f |= Qt::ItemIsEditable;
  return f;
}

bool DataEntryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() < 2) return false;
  const DataEntryRow* row = rowAt(index.row());
  const int field = index.column() - 2;
  if (!row || field >= columns_.size()) return false;
  const QString text = value.toString();
  const QByteArray key = editKey(row->id, columnKeys_[field]);
  const PendingWrites::Entry* existing = writes_->find(key);
  // The comparison is with the text the cell shows, typed or from the server, so leaving an editor
  // unchanged writes nothing.
  const QString current = existing ? existing->text : row->values.value(field);
  // Re-entering the same text retries a failed write; otherwise it is no change.
  if (text == current && (!existing || !existing->failed)) return true;
  // The request is built now from the record id and field path, so a later sort or change of
  // columns cannot send it elsewhere.
  writes_->change(key, text, schema::putValueRequest(row->id, columns_[field], text));
  emit dataChanged(index, index);
  return true;
}

void DataEntryModel::cellChanged(const QByteArray& key) {
  // The key holds no row, so the held pages are searched for the id: position 7 of page 3 is row
  // 107. A field that is no longer a column gives -1 and there is nothing to repaint.
  const int field = int(columnKeys_.indexOf(columnOfKey(key)));
  const int id = idOfKey(key);
  if (field < 0) return;
  for (const auto& [page, held] : held_) {
    const auto& value = held.cell->peek();
    for (int pos = 0; pos < value.data.size(); ++pos) {
      if (value.data[pos].id != id) continue;
      const int row = (page - 1) * kPageSize + pos;
      if (row < rows_) emit dataChanged(index(row, field + 2), index(row, field + 2));
    }
  }
}

int DataEntryModel::pendingWrites() const { return writes_->pendingCount(); }

// ---- ranges ----

void DataEntryModel::withRows(int first, int last, std::function<void(bool, const QString&)> ready) {
  first = qMax(0, first);
  // In an empty grid last becomes -1: no page is needed and `ready` still runs, with success.
  last = std::min({last, rows_ - 1, first + kMaxRangeRows - 1});
  // A newer operation replaces one still waiting.
  range_ = std::make_unique<RangeWait>();
  // The serial lets a delayed finish tell whether its own operation is still the current one. The
  // `ready` of a replaced waiting operation is never called.
  range_->serial = ++rangeSerial_;
  range_->first = first;
  range_->last = last;
  range_->ready = std::move(ready);
  if (last >= first) {
    for (int p = pageOfRow(first); p <= pageOfRow(last); ++p) {
      // A page in view that has its data is used as it is; the others get a cell of their own, in
      // the current sort order so that row numbers agree.
      if (held_.count(p) && held_.at(p).cell->peek().hasData()) continue;
      range_->pages.emplace(p, makePage(p));
    }
  }
  // Watched only once all are in place: a watch starts its cell's build, which reports at
  // once, and a step that saw only some of the pages would find the range ready too early.
  for (auto& [p, cell] : range_->pages) range_->watches.emplace_back(cell.get(), this, [this] { rangeStep(); });
  // Called directly because with no pages to fetch there is no watch that could report.
  rangeStep();
}

void DataEntryModel::rangeStep() {
  if (!range_ || range_->finishing) return;
  QString error;
  // Pages are checked in order: one that is still loading ends the step until its next report,
  // while a failed one settles the whole operation with its error.
  for (const auto& [p, cell] : range_->pages) {
    const auto& value = cell->peek();
    if (value.hasError()) {
      error = value.error;
      break;
    }
    if (!value.hasData()) return;
  }
  // Finished on the next turn: this may run inside a cell's signal, and finishing drops the cells.
  range_->finishing = true;
  QTimer::singleShot(0, this, [this, serial = range_->serial, error] {
    if (!range_ || range_->serial != serial) return;
    // The rows are read while the pages are still held; `ready` may start another operation.
    auto ready = std::move(range_->ready);
    // No more steps may run during `ready`, but the cells stay, since `ready` reads its rows from
    // them.
    range_->watches.clear();
    if (ready) ready(error.isEmpty(), error);
    // If `ready` called withRows(), range_ now belongs to that newer operation and must stay.
    if (range_ && range_->serial == serial) range_.reset();
  });
}

CellBlock DataEntryModel::texts(int top, int left, int bottom, int right) const {
  CellBlock out;
  // Rows and columns past the edge are left out, not padded, so the block can be smaller than
  // asked for.
  for (int r = top; r <= bottom && r < rows_; ++r) {
    QStringList row;
    for (int c = left; c <= right && c < columnCount(); ++c) row.append(data(index(r, c), Qt::DisplayRole).toString());
    out.append(row);
  }
  return out;
}

int DataEntryModel::writeBlock(int top, int left, const CellBlock& values, const QString& name) {
  // One group for all the cells makes them a single step in the history.
  const service::EditGroup group = service::EditGroup::next(name);
  int written = 0;
  for (int i = 0; i < values.size() && top + i < rows_; ++i) {
    const DataEntryRow* row = rowAt(top + i);
    // A row that is not loaded uses up its line of `values`, so the lines after it still land on
    // their own rows.
    if (!row) continue;
    for (int j = 0; j < values[i].size(); ++j) {
      // With left = 1 the first value gives field -1 and is skipped, and the second goes to field
      // 0.
      const int field = left + j - 2;
      if (field < 0 || field >= columns_.size()) continue;
      const QString& text = values[i][j];
      writes_->write(editKey(row->id, columnKeys_[field]), text, schema::putValueRequest(row->id, columns_[field], text),
                     group);
      ++written;
    }
  }
  if (written > 0) {
    // One signal covers all field columns from the first one written, which may be more cells than
    // changed.
    const int bottom = qMin(rows_ - 1, top + int(values.size()) - 1);
    emit dataChanged(index(top, qMax(2, left)), index(bottom, columnCount() - 1));
  }
  return written;
}

}  // namespace sorrelby::dataentry
