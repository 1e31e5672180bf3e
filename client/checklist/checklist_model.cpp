/*
 * Holds a loaded checklist and keeps ticks, locks, running jobs and failure messages in lists with
 * one entry per step. load sizes them together, and set runs relock after a change, so the locks
 * follow the ticks. User edits come in through setData, which honours the locks; job results come
 * in through setRunning and finishRun, which do not check them. Changes are announced with
 * dataChanged so that the view repaints.
 */
#include "checklist/checklist_model.h"

#include "checklist/checklist_locks.h"

namespace sorrelby::checklist {

namespace pb = ::sorrelby::v1;

void ChecklistModel::load(const QString& label, const QList<pb::ChecklistItem>& steps) {
  beginResetModel();
  loaded_ = true;
  label_ = label;
  steps_ = steps;
  ticks_ = QList<bool>(steps.size(), false);
  running_ = QList<int>(steps.size(), -1);
  failures_ = QList<QString>(steps.size());
  // Lets a caller waiting for a job notice that its step number belongs to an earlier load, even
  // one of the same checklist.
  ++generation_;
  relock();
  endResetModel();
}

QString ChecklistModel::heading() const {
  QString text = label_;
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text + QStringLiteral(" checklist");
}

bool ChecklistModel::get(int step) const { return step >= 0 && step < ticks_.size() && ticks_[step]; }

void ChecklistModel::set(int step, bool ticked) {
  if (step < 0 || step >= ticks_.size() || ticks_[step] == ticked) return;
  ticks_[step] = ticked;
  // Kept to find which rows changed their lock, since one tick can free or lock later steps. With
  // three unticked steps where only the second depends, the locks are 0, 1, 1; ticking the first
  // clears both, so rows 0 to 2 are announced.
  const QList<bool> before = locks_;
  relock();
  int first = step, last = step;
  for (int i = 0; i < locks_.size(); ++i) {
    if (locks_[i] == before.value(i)) continue;
    first = std::min(first, i);
    last = std::max(last, i);
  }
  emit dataChanged(index(first), index(last), {Qt::CheckStateRole, LockedRole});
}

bool ChecklistModel::locked(int step) const {
  // The first step is never locked.
  return step >= 1 && step < locks_.size() && locks_[step];
}

void ChecklistModel::relock() {
  QList<bool> depends;
  for (const auto& s : steps_) depends.append(s.depends());
  locks_ = lockedList(depends, ticks_);
}

std::optional<pb::JobType> ChecklistModel::job(int step) const {
  if (step < 0 || step >= steps_.size() || !steps_[step].has_job()) return std::nullopt;
  const pb::JobType type = steps_[step].job().job();
  // An unspecified type counts as no job, so the step gets no run button.
  if (type == pb::JOB_TYPE_UNSPECIFIED) return std::nullopt;
  return type;
}

void ChecklistModel::setRunning(int step, int jobIndex) {
  if (step < 0 || step >= running_.size() || running_[step] == jobIndex) return;
  running_[step] = jobIndex;
  emit dataChanged(index(step), index(step), {RunningRole});
}

void ChecklistModel::finishRun(int step, bool done, const QString& failure) {
  if (step < 0 || step >= failures_.size()) return;
  setRunning(step, -1);
  // An empty message marks a step as not failed, so a failure without a text gets the word
  // "failed" instead.
  failures_[step] = done ? QString() : (failure.isEmpty() ? QStringLiteral("failed") : failure);
  emit dataChanged(index(step), index(step), {Qt::DisplayRole, Qt::AccessibleTextRole, FailureRole});
  // Calls set rather than setData, so a finished job ticks its step even while that step is
  // locked.
  if (done) set(step, true);
}

bool ChecklistModel::anyRunning() const {
  for (int r : running_)
    if (r >= 0) return true;
  return false;
}

int ChecklistModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : steps_.size(); }

QVariant ChecklistModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= steps_.size()) return {};
  const int step = index.row();
  const pb::ChecklistItem& item = steps_[step];
  switch (role) {
    case Qt::DisplayRole: {
      QString text = QString::fromStdString(item.label());
      if (!failure(step).isEmpty()) text += QStringLiteral(" — failed: ") + failure(step);
      return text;
    }
    case Qt::CheckStateRole: return get(step) ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole: {
      QString text = QString::fromStdString(item.label());
      if (locked(step)) text += QStringLiteral(", locked until the steps before it are ticked");
      if (running(step) >= 0) text += QStringLiteral(", running");
      if (!failure(step).isEmpty()) text += QStringLiteral(", failed: ") + failure(step);
      return text;
    }
    case Qt::ToolTipRole: return item.has_help() ? QString::fromStdString(item.help()) : QVariant();
    case LockedRole: return locked(step);
    case HelpRole: return item.has_help() ? QString::fromStdString(item.help()) : QString();
    case JobRole: return int(job(step).value_or(pb::JOB_TYPE_UNSPECIFIED));
    case RunningRole: return running(step);
    case FailureRole: return failure(step);
    default: return {};
  }
}

bool ChecklistModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || locked(index.row())) return false;
  set(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags ChecklistModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled;
  // A locked step stays enabled and loses just the right to be ticked; the delegate reads this
  // flag before it toggles.
  if (!locked(index.row())) f |= Qt::ItemIsUserCheckable;
  return f;
}

}  // namespace sorrelby::checklist
