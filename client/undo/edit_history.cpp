#include "undo/edit_history.h"

#include <QPointer>
#include <QUndoCommand>
#include <algorithm>

namespace sorrelby::undo {

namespace {

// Steps of a group share this id, so QUndoStack offers each new one to the top step to merge.
constexpr int kGroupedStep = 1;

// One step: one kept edit, or every edit of a group.
class KeptStep : public QUndoCommand {
 public:
  KeptStep(EditHistory& history, const service::KeptEdit& edit) : history_(history), edits_{edit} {
    setText(edit.group.id ? edit.group.name : edit.name);
  }
  int id() const override { return edits_.front().group.id ? kGroupedStep : -1; }
  bool mergeWith(const QUndoCommand* other) override {
    const auto* step = static_cast<const KeptStep*>(other);
    if (step->edits_.front().group.id != edits_.front().group.id) return false;
    edits_.insert(edits_.end(), step->edits_.begin(), step->edits_.end());
    return true;
  }
  // The server's keys follow the order it made the edits in, which the answers of a group
  // (sent at once) need not: undone newest first, made again oldest first.
  void undo() override {
    for (const service::KeptEdit& e : inOrder(true)) history_.restore(e, true);
  }
  void redo() override {
    // Pushed after the server made the edit: nothing to do the first time.
    if (!made_) {
      made_ = true;
      return;
    }
    for (const service::KeptEdit& e : inOrder(false)) history_.restore(e, false);
  }

 private:
  std::vector<service::KeptEdit> inOrder(bool newestFirst) const {
    std::vector<service::KeptEdit> out = edits_;
    std::stable_sort(out.begin(), out.end(), [newestFirst](const auto& a, const auto& b) {
      return newestFirst ? a.change > b.change : a.change < b.change;
    });
    return out;
  }

  EditHistory& history_;
  std::vector<service::KeptEdit> edits_;
  bool made_ = false;
};

}  // namespace

EditHistory::EditHistory(service::WorkspaceService& service, QObject* parent)
    : QObject(parent), service_(service) {
  service_.setRecorder(this);
}

EditHistory::~EditHistory() { service_.setRecorder(nullptr); }

void EditHistory::kept(const service::KeptEdit& edit) {
  ++kept_;
  stack_.push(new KeptStep(*this, edit));
}

void EditHistory::restore(const service::KeptEdit& edit, bool undo) {
  queue_.push_back(Restore{edit, undo});
  sendNext();
}

void EditHistory::sendNext() {
  if (sending_) return;
  if (queue_.empty()) {
    // The pages fetch once for the whole run of restores.
    const service::Revs owed = owed_;
    owed_ = {};
    if (!owed.empty()) service_.restored(owed);
    emit settled();
    return;
  }
  sending_ = true;
  const Restore next = queue_.front();
  // Records that come back into the input tree count in the reports again.
  owed_ = owed_ | next.edit.revs | service::Revs{service::Rev::Metadata};
  QPointer<EditHistory> self(this);
  service_.restoreGraph(next.edit.change, next.undo, {}, next.edit.name,
                        [self](const service::EditResult& result) {
                          if (!self) return;
                          self->sending_ = false;
                          self->queue_.pop_front();
                          if (!result.ok) {
                            // What is left may not fit any more: start over from here.
                            self->queue_.clear();
                            self->stack_.clear();
                          }
                          self->sendNext();
                        });
}

}  // namespace sorrelby::undo
