#pragma once
// The loaded checklist (`Checklist`): its label and steps, the user's ticks, the locks derived
// from them, and the job each step runs. One row per step:
//   DisplayRole        the step's label
//   CheckStateRole     the tick (setData ticks or unticks a step that is not locked)
//   LockedRole         the step shows a lock instead of its tick box
//   HelpRole           the help text, empty when none
//   JobRole            the step's job type, 0 when it runs none
//   RunningRole        the server's index of the step's running job, -1 when none
//   FailureRole        why the step's last job failed, empty when it did not (the row's
//                      text then ends with " — failed: " and that message)
// Loading a checklist replaces everything: all ticks dropped, nothing running.
#include <QAbstractListModel>
#include <QString>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::checklist {

class ChecklistModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { LockedRole = Qt::UserRole, HelpRole, JobRole, RunningRole, FailureRole };
  using QAbstractListModel::QAbstractListModel;

  void load(const QString& label, const QList<::sorrelby::v1::ChecklistItem>& steps);
  bool isLoaded() const { return loaded_; }
  QString label() const { return label_; }
  // The label with its first character in upper case, then " checklist".
  QString heading() const;

  // ChecklistStatus: out-of-range indexes read false and are not written.
  bool get(int step) const;
  void set(int step, bool ticked);
  bool locked(int step) const;
  QList<bool> ticks() const { return ticks_; }
  QList<bool> locks() const { return locks_; }

  std::optional<::sorrelby::v1::JobType> job(int step) const;
  void setRunning(int step, int jobIndex);
  int running(int step) const { return running_.value(step, -1); }
  bool anyRunning() const;
  // The step's job has ended: done ticks the step; otherwise the step stays as it was and
  // shows `failure` (a job that failed did not do the step).
  void finishRun(int step, bool done, const QString& failure);
  QString failure(int step) const { return failures_.value(step); }
  // A step's row stays the same step only while the same checklist is loaded.
  quint64 generation() const { return generation_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void relock();

  bool loaded_ = false;
  QString label_;
  QList<::sorrelby::v1::ChecklistItem> steps_;
  QList<bool> ticks_;
  QList<bool> locks_;
  QList<int> running_;
  QList<QString> failures_;
  quint64 generation_ = 0;
};

}  // namespace sorrelby::checklist
