#include "workspace/provider/workspace_provider.h"

#include "app/app_state.h"
#include "home/pane_selection.h"
#include "tasks/job_description.h"
#include "tasks/task_list.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;
using client::JobResult;
using client::Reply;

RecordsCell::RecordsCell(app::AppState& app, pb::GraphType graph, int placeholderId, QString placeholderLabel)
    : state::AsyncCell<RecordTree>(nullptr),
      app_(app),
      graph_(graph),
      placeholderId_(placeholderId),
      placeholderLabel_(std::move(placeholderLabel)) {
  setBuilder([this](std::shared_ptr<Build> b) { build(std::move(b)); });
}

void RecordsCell::build(std::shared_ptr<Build> b) {
  if (firstBuild_) {
    // Nothing has been added at start: show the placeholder without asking the server.
    firstBuild_ = false;
    RecordTree tree;
    tree.placeholder = true;
    tree.root = TreeNode{placeholderId_, pb::RECORD_TYPE_UNSPECIFIED, placeholderLabel_, {}};
    b->resolve(std::move(tree));
    return;
  }
  app::QueryCell* queryCell =
      graph_ == pb::GRAPH_TYPE_INPUT ? app_.inputQueryRecordsProvider() : app_.outputQueryRecordsProvider();
  b->watch(queryCell);
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return b->fail(QStringLiteral("not connected"));
  pb::ListRecordsRequest request;
  request.mutable_scope()->set_graph(graph_);
  if (queryCell->value()) request.mutable_scope()->set_query(queryCell->value()->toStdString());
  request.set_display(true);
  rpc->call<pb::ListRecordsRequest, pb::ListRecordsResponse>(
      &pb::SorrelbyService::Stub::async::ListRecords, request, b->context(),
      [b](Reply<pb::ListRecordsResponse> reply) {
        if (!reply.ok()) return b->fail(QString::fromStdString(reply.status.error_message()));
        const pb::ListRecordsResponse& r = reply.response;
        RecordTree tree;
        tree.root = TreeNode{r.id(), r.typ(), QString::fromStdString(r.name()), addChildren(r.children())};
        b->resolve(std::move(tree));
      });
}

void RecordsCell::beginActivity(const QString& text) {
  activity_.update([&](QStringList& list) { list.append(text); });
}

void RecordsCell::endActivity(const QString& text) {
  activity_.update([&](QStringList& list) { list.removeOne(text); });
}

// ---- input ----

InputRecords::InputRecords(app::AppState& app)
    : RecordsCell(app, pb::GRAPH_TYPE_INPUT, 1, QStringLiteral("Input - add content to get started")) {}

void InputRecords::linkRecords() {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::LinkRecordsRequest request;
  request.set_origin(pb::GRAPH_TYPE_INPUT);
  for (int id : app_.inputSelectionProvider()->value()) request.add_records(id);
  request.set_target(pb::GRAPH_TYPE_OUTPUT);
  request.set_target_id(-1);
  rpc->call<pb::LinkRecordsRequest, pb::LinkRecordsResponse>(
      &pb::SorrelbyService::Stub::async::LinkRecords, request, this, [this](Reply<pb::LinkRecordsResponse> reply) {
        if (!reply.ok()) return;
        app_.paneSelectionProvider()->setDirty();
        app_.inputSelectionProvider()->invalidate();
        app_.outputRecordsProvider()->invalidate();
        invalidate();
      });
}

void InputRecords::unlinkRecords() {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::LinkRecordsRequest request;
  request.set_origin(pb::GRAPH_TYPE_INPUT);
  for (int id : app_.inputSelectionProvider()->value()) request.add_records(id);
  request.set_target(pb::GRAPH_TYPE_UNLINKED);
  rpc->call<pb::LinkRecordsRequest, pb::LinkRecordsResponse>(
      &pb::SorrelbyService::Stub::async::LinkRecords, request, this, [this](Reply<pb::LinkRecordsResponse> reply) {
        if (!reply.ok()) return;
        app_.inputSelectionProvider()->invalidate();
        app_.paneSelectionProvider()->setDirty();
        invalidate();
      });
}

void InputRecords::putFilePaths(const QStringList& paths, std::function<void()> done) {
  if (paths.isEmpty() || !app_.rpc()) return;
  beginActivity(QStringLiteral("Adding content"));
  addNext(paths, std::move(done));
}

void InputRecords::addNext(QStringList remaining, std::function<void()> done) {
  auto finish = [this, done] {
    endActivity(QStringLiteral("Adding content"));
    app_.paneSelectionProvider()->setDirty();
    invalidate();
    if (done) done();
  };
  if (remaining.isEmpty()) return finish();
  const QString path = remaining.takeFirst();
  pb::PutFilePathRequest request;
  request.set_path(path.toStdString());
  app_.rpc()->call<pb::PutFilePathRequest, pb::PutFilePathResponse>(
      &pb::SorrelbyService::Stub::async::PutFilePath, request, this,
      [this, remaining, done, finish](Reply<pb::PutFilePathResponse> reply) {
        if (!reply.ok()) return finish();
        client::waitOnResult(
            app_.rpc(), reply.response.status(), this,
            [this, remaining, done, finish](JobResult result) {
              if (result.callFailed) return finish();
              addNext(remaining, done);
            },
            app_.pollScale());
      });
}

void InputRecords::putAction(pb::JobType job, const pb::Scope& scope, std::optional<QString> payload) {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::PutJobRequest request;
  *request.mutable_scope() = scope;
  request.set_job(job);
  if (payload) request.set_payload(payload->toStdString());
  rpc->call<pb::PutJobRequest, pb::PutJobResponse>(
      &pb::SorrelbyService::Stub::async::PutJob, request, this, [this, job](Reply<pb::PutJobResponse> reply) {
        if (!reply.ok()) return;
        app_.taskListProvider()->addTask(reply.response.status(), job);
        app_.paneSelectionProvider()->setDirty();
      });
}

void InputRecords::awaitAction(const pb::Scope& scope, std::function<void(JobResult)> done) {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::PutJobRequest request;
  *request.mutable_scope() = scope;
  request.set_job(pb::JOB_TYPE_UNARCHIVE);
  const QString label = QStringLiteral("Extracting archives");
  beginActivity(label);
  rpc->call<pb::PutJobRequest, pb::PutJobResponse>(
      &pb::SorrelbyService::Stub::async::PutJob, request, this,
      [this, label, done](Reply<pb::PutJobResponse> reply) {
        if (!reply.ok()) {
          endActivity(label);
          if (done) done(JobResult{false, QString::fromStdString(reply.status.error_message()), true});
          return;
        }
        client::waitOnResult(
            app_.rpc(), reply.response.status(), this,
            [this, label, done](JobResult result) {
              endActivity(label);
              app_.paneSelectionProvider()->setDirty();
              invalidate();
              if (done) done(result);
            },
            app_.pollScale());
      });
}

// ---- output ----

OutputRecords::OutputRecords(app::AppState& app) : RecordsCell(app, pb::GRAPH_TYPE_OUTPUT, 2, QStringLiteral("Output")) {}

void OutputRecords::linkRecords() {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::LinkRecordsRequest request;
  request.set_origin(pb::GRAPH_TYPE_OUTPUT);
  for (int id : app_.outputSelectionProvider()->value()) request.add_records(id);
  request.set_target(pb::GRAPH_TYPE_INPUT);
  request.set_target_id(-1);
  rpc->call<pb::LinkRecordsRequest, pb::LinkRecordsResponse>(
      &pb::SorrelbyService::Stub::async::LinkRecords, request, this, [this](Reply<pb::LinkRecordsResponse> reply) {
        if (!reply.ok()) return;
        app_.paneSelectionProvider()->setDirty();
        app_.outputSelectionProvider()->invalidate();
        app_.inputRecordsProvider()->invalidate();
        invalidate();
      });
}

void OutputRecords::putAction(pb::JobType job, std::optional<pb::Scope> scope, std::optional<QString> payload,
                              std::function<void(JobResult)> done) {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::PutJobRequest request;
  if (scope) *request.mutable_scope() = *scope;
  request.set_job(job);
  if (payload) request.set_payload(payload->toStdString());
  // Output jobs are not in the task list; show above the tree that one is running.
  const QString label = tasks::description(job);
  beginActivity(label);
  rpc->call<pb::PutJobRequest, pb::PutJobResponse>(
      &pb::SorrelbyService::Stub::async::PutJob, request, this,
      [this, done, label](Reply<pb::PutJobResponse> reply) {
        if (!reply.ok()) {
          endActivity(label);
          if (done) done(JobResult{false, QString::fromStdString(reply.status.error_message()), true});
          return;
        }
        app_.paneSelectionProvider()->setDirty();
        invalidate();
        client::waitOnResult(
            app_.rpc(), reply.response.status(), this,
            [this, done, label](JobResult result) {
              endActivity(label);
              if (done) done(result);
            },
            app_.pollScale());
      });
}

void OutputRecords::commit(std::function<void(JobResult)> done) {
  putAction(pb::JOB_TYPE_COMMIT, std::nullopt, std::nullopt, [this, done](JobResult result) {
    if (result.done) invalidate();
    if (done) done(result);
  });
}

void OutputRecords::putOutputDir(const QString& folder, std::function<void()> done) {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  pb::UpdateFieldRequest request;
  request.set_id(2);
  request.set_overwrite(true);
  pb::Field* field = request.mutable_field();
  field->set_namespace_("sorrelby");
  field->set_name("output_location");
  field->set_value(folder.toStdString());
  rpc->call<pb::UpdateFieldRequest, pb::UpdateFieldResponse>(
      &pb::SorrelbyService::Stub::async::UpdateField, request, this, [this, done](Reply<pb::UpdateFieldResponse> reply) {
        if (!reply.ok()) return;
        invalidate();
        if (done) done();
      });
}

void OutputRecords::editGraph(const pb::EditGraphRequest& request, std::function<void(bool)> done) {
  client::RpcClient* rpc = app_.rpc();
  if (!rpc) return;
  rpc->call<pb::EditGraphRequest, pb::EditGraphResponse>(
      &pb::SorrelbyService::Stub::async::EditGraph, request, this, [this, done](Reply<pb::EditGraphResponse> reply) {
        if (reply.ok()) {
          app_.outputSelectionProvider()->invalidate();
          invalidate();
        }
        if (done) done(reply.ok());
      });
}

}  // namespace sorrelby::workspace
