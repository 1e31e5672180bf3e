/*
 * Keeps a copy of the task list in rows_ and serves it to the view by column and role. A change of
 * the list cell reaches listChanged, which swaps in the new rows and samples their progress; a
 * one-second timer samples between changes. Texts and roles are worked out in data() on request,
 * from the row, the cancelling marks and the time-left samples. Marks and samples are kept by job
 * key, so they stay with their job when rows move.
 */
#include "tasks/task_list_model.h"

#include <QColor>
#include <QFont>

#include "tasks/job_description.h"

namespace sorrelby::tasks {

TaskListModel::TaskListModel(TaskListCell* tasks, QObject* parent) : QAbstractTableModel(parent), tasks_(tasks) {
  clock_.start();
  tick_.setInterval(1000);
  // Of the columns only Progress depends on the clock, so a tick refreshes that one and leaves the
  // rest alone.
  connect(&tick_, &QTimer::timeout, this, [this] {
    sampleAll();
    if (!rows_.isEmpty()) emit dataChanged(index(0, ProgressColumn), index(rows_.size() - 1, ProgressColumn));
  });
  watch_ = state::Watch(tasks_, this, [this] { listChanged(); });
  rows_ = tasks_->value();
  sampleAll();
}

void TaskListModel::sampleAll() {
  bool anyRunning = false;
  for (const TaskEntry& e : rows_) {
    if (e.result) {
      // An ended job needs neither its samples nor its cancelling mark, so both are dropped here.
      timeLeft_.forget(e.key);
      cancelling_.remove(e.key);
      continue;
    }
    anyRunning = true;
    timeLeft_.sample(e.key, fractionDone(e.progress), now());
  }
  // A timer that is already active is left alone: starting it again would restart its interval,
  // and frequent list changes could hold off the tick.
  if (anyRunning && !tick_.isActive()) tick_.start();
  if (!anyRunning) tick_.stop();
}

void TaskListModel::listChanged() {
  const QList<TaskEntry>& next = tasks_->value();
  // New jobs arrive at the top; everything else changes in place.
  const int added = next.size() - rows_.size();
  // Keys tell whether the old rows follow the new ones in the same order: [7, 5] becoming [9, 7,
  // 5] gives added = 1 and matches from the second entry on. The added > 0 test comes first, as a
  // negative offset would point before the list.
  const bool prepended = added > 0 && std::equal(rows_.begin(), rows_.end(), next.begin() + added, next.end(),
                                                 [](const TaskEntry& a, const TaskEntry& b) { return a.key == b.key; });
  if (prepended) {
    beginInsertRows({}, 0, added - 1);
    rows_ = next;
    endInsertRows();
  } else if (added != 0) {
    // A shorter list, or a longer one whose old rows do not line up, cannot be told as an insert
    // at the top, so the views start over.
    beginResetModel();
    rows_ = next;
    endResetModel();
  } else {
    rows_ = next;
  }
  sampleAll();
  if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, ColumnCount - 1));
}

void TaskListModel::markCancelling(int row) {
  if (row < 0 || row >= rows_.size() || rows_[row].result) return;
  cancelling_.insert(rows_[row].key);
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int TaskListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }
int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case TaskColumn: return QStringLiteral("Task");
    case StatusColumn: return QStringLiteral("Status");
    case ProgressColumn: return QStringLiteral("Progress");
    case ErrorColumn: return QStringLiteral("Error");
    default: return QString();
  }
}

QVariant TaskListModel::data(const QModelIndex& idx, int role) const {
  if (!idx.isValid() || idx.row() >= rows_.size()) return {};
  const TaskEntry& e = rows_[idx.row()];
  const bool running = !e.result;
  const bool cancelling = running && cancelling_.contains(e.key);
  const bool failed = !running && !e.result->done;
  switch (role) {
    case RunningRole: return running;
    case JobIndexRole: return e.index;
    // A row with a negative index does not offer Cancel, neither here nor in the Cancel column's
    // text.
    case CancellableRole: return running && !cancelling && e.index >= 0;
    case FractionRole:
      if (running)
        if (auto f = fractionDone(e.progress)) return *f;
      return {};
    case Qt::FontRole:
      if (idx.column() == TaskColumn || idx.column() == StatusColumn) {
        QFont font;
        font.setBold(running);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      if (idx.column() == ErrorColumn && failed) return QColor(0xA4, 0x26, 0x2C);
      if (idx.column() == ProgressColumn && !running) return QColor(0x50, 0x50, 0x50);
      return {};
    case Qt::ToolTipRole:
    case Qt::DisplayRole:
      switch (idx.column()) {
        case TaskColumn: return description(e.type, e.payload);
        case StatusColumn:
          if (cancelling) return QStringLiteral("Cancelling");
          return running ? QStringLiteral("Working")
                         : (e.result->done ? QStringLiteral("Completed") : QStringLiteral("Failed"));
        case ProgressColumn:
          if (running)
            return progressLine(e.type, e.progress, timeLeft_.secondsLeft(e.key, now()),
                                timeLeft_.secondsRunning(e.key, now()));
          // A summary wins over the item count, for failed jobs as well; the count is shown only
          // for a done job.
          if (!e.result->summary.isEmpty()) return e.result->summary;
          if (e.result->done && e.progress.itemsDone)
            return QStringLiteral("%1 items").arg(grouped(*e.progress.itemsDone));
          return QString();
        case ErrorColumn: return failed ? e.result->message : QString();
        case CancelColumn:
          if (role == Qt::ToolTipRole && running) return QStringLiteral("Stop this job before its next record");
          return running && !cancelling && e.index >= 0 ? QStringLiteral("Cancel") : QString();
      }
      return {};
  }
  return {};
}

}  // namespace sorrelby::tasks
