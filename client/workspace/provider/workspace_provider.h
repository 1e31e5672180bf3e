#pragma once
// The two workspace tree cells and the commands that change what they show.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "client/job_waiter.h"
#include "state/async_cell.h"
#include "state/state_cell.h"
#include "workspace/provider/record_tree.h"

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::workspace {

// Work in progress on a tree that the user waits for ("Adding content", ...), newest last.
using ActivityCell = state::StateCell<QStringList>;

class RecordsCell : public state::AsyncCell<RecordTree> {
 public:
  RecordsCell(app::AppState& app, ::sorrelby::v1::GraphType graph, int placeholderId, QString placeholderLabel);

  ::sorrelby::v1::GraphType graph() const { return graph_; }
  ActivityCell* activity() { return &activity_; }

 protected:
  void build(std::shared_ptr<Build> build);
  void beginActivity(const QString& text);
  void endActivity(const QString& text);
  app::AppState& app_;

 private:
  ::sorrelby::v1::GraphType graph_;
  int placeholderId_;
  QString placeholderLabel_;
  bool firstBuild_ = true;
  ActivityCell activity_;
};

class InputRecords : public RecordsCell {
 public:
  explicit InputRecords(app::AppState& app);

  // Link button: ticked input records into the output tree.
  void linkRecords();
  // "Remove": ticked input records out of the workspace.
  void unlinkRecords();
  // "Add content": adds each path in turn, waiting for each job; `done` after the last one.
  void putFilePaths(const QStringList& paths, std::function<void()> done = {});
  // A per-record job, followed in the task list.
  void putAction(::sorrelby::v1::JobType job, const ::sorrelby::v1::Scope& scope,
                 std::optional<QString> payload = std::nullopt);
  // "Extract archives": waits for the job, then refreshes the tree.
  void awaitAction(const ::sorrelby::v1::Scope& scope, std::function<void(client::JobResult)> done = {});

 private:
  void addNext(QStringList remaining, std::function<void()> done);
};

class OutputRecords : public RecordsCell {
 public:
  explicit OutputRecords(app::AppState& app);

  // Link button: ticked output records back to the input tree.
  void linkRecords();
  // An output job; the tree refreshes once it is accepted, `done` gets its outcome.
  void putAction(::sorrelby::v1::JobType job, std::optional<::sorrelby::v1::Scope> scope = std::nullopt,
                 std::optional<QString> payload = std::nullopt,
                 std::function<void(client::JobResult)> done = {});
  // "Commit": as putAction, and refreshes again after a successful commit.
  void commit(std::function<void(client::JobResult)> done);
  // "Set output directory".
  void putOutputDir(const QString& folder, std::function<void()> done = {});
  // Context-menu edits of the output tree.
  void editGraph(const ::sorrelby::v1::EditGraphRequest& request, std::function<void(bool)> done = {});
};

}  // namespace sorrelby::workspace
