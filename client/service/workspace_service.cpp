/*
 * Sends the client's edits and jobs to the server and, from the answers, decides which revisions
 * to bump, what the edit history hears and what the job list shows. Single-call edits go through
 * edit(), which bumps before it calls the caller's callback. A job gets a list entry first, then
 * the server's index, and is polled by follow() until it ends; addNext() runs its own chain of
 * jobs, one path at a time. Without an rpc client nothing is sent, and failures are reported on a
 * later turn of the event loop.
 */
#include "service/workspace_service.h"

#include <QTimer>

#include "client/call_errors.h"
#include "client/job_waiter.h"
#include "service/edit_names.h"
#include "service/edit_revisions.h"

namespace sorrelby::service {

namespace pb = ::sorrelby::v1;
using client::Reply;

namespace {

QString rawText(const grpc::Status& status) { return QString::fromStdString(status.error_message()); }
const QString kNotConnected =
    QStringLiteral("not connected to the server; restart it from the banner at the top");

JobOutcome outcomeOf(const client::JobResult& result) {
  return JobOutcome{result.done, result.message, result.callFailed, QString::fromStdString(result.last.summary()),
                    result.detail};
}
JobOutcome callFailure(const grpc::Status& status) {
  return JobOutcome{false, client::plainWords(status), true, {}, rawText(status)};
}

}  // namespace

// The rpc client may be null. The revisions are shared with the cells that read them, not copied,
// so they must outlive the service.
WorkspaceService::WorkspaceService(client::RpcClient* rpc, Revisions& revisions, QObject* parent)
    : QObject(parent), rpc_(rpc), revisions_(revisions), jobs_(QList<JobEntry>{}) {}

// The signal does not depend on the callback: a caller may pass an empty done and the failure is
// still announced.
void WorkspaceService::fail(const QString& action, const QString& error, const QString& detail,
                            const EditDone& done) {
  emit editFailed(action, error, detail);
  if (done) done(EditResult{false, error, detail});
}

// Used when a job could not be started. A job that starts and then fails reaches done through
// follow(), without this signal.
void WorkspaceService::failJob(const QString& action, const JobOutcome& outcome, const JobDone& done) {
  emit editFailed(action, outcome.message, outcome.detail);
  if (done) done(outcome);
}

// The common path of the single-call edits. On success it reports to the recorder, bumps and calls
// done, in that order; on failure the edit adds no revisions of its own. An edit sent without kept
// cannot enter the history.
template <class Req, class Resp>
void WorkspaceService::edit(client::AsyncMethod<Req, Resp> method, Req request, const QString& action, Revs revs,
                            EditDone done, std::optional<Kept> kept) {
  if (!rpc_) {
    // Answer on the next turn of the loop, as a real call would.
    QTimer::singleShot(0, this, [this, action, done] { fail(action, kNotConnected, {}, done); });
    return;
  }
  // The writes of a group (a paste of many cells) bump once, when the last one is answered:
  // a bump per cell would have every watched page fetch again per cell.
  const bool grouped = kept && kept->group.id != 0;
  // Compiled only for request types that have keep_change. Without a recorder nobody would use the
  // change key, so it is not asked for. The grouped flag is worked out before kept is cleared, so
  // a paste still bumps once when there is no recorder.
  if constexpr (requires { request.set_keep_change(true); }) {
    if (!recorder_) kept.reset();
    if (kept) request.set_keep_change(true);
  }
  // Counted before the call goes out, so writes sent in one go cannot reach zero between them. The
  // counter is shared by all groups: two that overlap bump together, once no grouped write is left
  // in flight.
  if (grouped) ++groupedInFlight_;
  rpc_->call<Req, Resp>(method, request, this, [this, action, revs, done, kept, grouped](Reply<Resp> reply) {
    if (grouped) --groupedInFlight_;
    // Each answer to a grouped write must pass here, failed ones too. With three cells of which
    // the last is refused, the first two only add to groupedRevs_; the third adds nothing but
    // brings the counter to 0, which triggers the bump for the other two.
    auto settle = [&](Revs changed) {
      if (!grouped) return revisions_.bump(changed);
      groupedRevs_ = groupedRevs_ | changed;
      if (groupedInFlight_ > 0) return;
      // The set is emptied before the bump, so code run by the bump's signals starts with nothing
      // owed.
      const Revs owed = groupedRevs_;
      groupedRevs_ = {};
      revisions_.bump(owed);
    };
    if (!reply.ok()) {
      settle({});
      return fail(action, client::plainWords(reply.status), rawText(reply.status), done);
    }
    if constexpr (requires { reply.response.change(); }) {
      // The history hears of an edit only if the server returned a change key. It gets the same
      // revisions, so that an undo can bump what the edit bumped.
      if (kept && recorder_ && reply.response.has_change())
        recorder_->kept(KeptEdit{kept->name, reply.response.change(), revs, kept->group});
    }
    settle(revs);
    if (done) done(EditResult{true, {}, {}});
  });
}

// ---- records ----

void WorkspaceService::addContent(const QStringList& paths, EditDone done) {
  if (paths.isEmpty()) return;
  addNext(paths, std::move(done), false);
}

// Adds one path per job and calls itself for the rest; any tells that an earlier path has been
// through its job. For [a, b], a is sent with [b] remaining and any false. The end of a calls
// addNext([b], true), and the end of b calls addNext([], true), which bumps once for both and
// calls done.
void WorkspaceService::addNext(QStringList remaining, EditDone done, bool any) {
  const QString action = QStringLiteral("Adding content");
  if (remaining.isEmpty()) {
    if (any) revisions_.bump(revisionsOfJob(pb::JOB_TYPE_ADD_CONTENT));
    if (done) done(EditResult{true, {}, {}});
    return;
  }
  const QString path = remaining.takeFirst();
  // The next entry is there before the previous one ends, so the busy line does not blink.
  const quint64 key = addEntry(pb::JOB_TYPE_ADD_CONTENT, false);
  if (!rpc_) {
    // The server never got this job, so its entry is removed; endEntry would keep it in the list
    // as an ended job.
    dropEntry(key);
    QTimer::singleShot(0, this, [this, action, done] { fail(action, kNotConnected, {}, done); });
    return;
  }
  pb::PutFilePathRequest request;
  request.set_path(path.toStdString());
  if (excludeSystemFiles_) request.set_exclude_system_files(true);
  rpc_->call<pb::PutFilePathRequest, pb::PutFilePathResponse>(
      &pb::SorrelbyService::Stub::async::PutFilePath, request, this,
      [this, key, remaining, done, any, action](Reply<pb::PutFilePathResponse> reply) {
        if (!reply.ok()) {
          dropEntry(key);
          // The chain stops here, so records added by earlier paths need their bump now or the
          // trees would not show them.
          if (any) revisions_.bump(revisionsOfJob(pb::JOB_TYPE_ADD_CONTENT));
          return fail(action, client::plainWords(reply.status), rawText(reply.status), done);
        }
        const int index = reply.response.status();
        setIndex(key, index);
        client::waitOnResult(
            rpc_, index, this,
            [this, key, remaining, done, action](client::JobResult result) {
              const JobOutcome outcome = outcomeOf(result);
              if (!result.callFailed) setProgress(key, result.last);
              if (result.callFailed) {
                endEntry(key, outcome);
                revisions_.bump(revisionsOfJob(pb::JOB_TYPE_ADD_CONTENT));
                return fail(action, result.message, result.detail, done);
              }
              // The server's summary names what it left out after the count ("…; 3 system
              // files skipped"); a plain count needs no notice, the tree shows it.
              if (outcome.done && outcome.summary.contains(QLatin1String("; "))) emit addLeftOut(outcome.summary);
              // Start the next path first, then close this entry.
              addNext(remaining, done, true);
              endEntry(key, outcome);
            },
            pollScale_, [this, key](const pb::GetStatusResponse& status) { setProgress(key, status); });
      });
}

// The origin decides the direction. Records from the output tree go to the input tree, and
// targetId is ignored; from any other origin they go to the output tree under targetId. Both trees
// are bumped either way.
void WorkspaceService::linkRecords(pb::GraphType origin, const QList<int>& ids, EditDone done, int targetId) {
  pb::LinkRecordsRequest request;
  request.set_origin(origin);
  for (int id : ids) request.add_records(id);
  const bool toOutput = origin != pb::GRAPH_TYPE_OUTPUT;
  request.set_target(toOutput ? pb::GRAPH_TYPE_OUTPUT : pb::GRAPH_TYPE_INPUT);
  request.set_target_id(toOutput ? targetId : -1);
  edit<pb::LinkRecordsRequest, pb::LinkRecordsResponse>(
      &pb::SorrelbyService::Stub::async::LinkRecords, request, QStringLiteral("Linking records"),
      {Rev::InputGraph, Rev::OutputGraph}, std::move(done),
      Kept{toOutput ? QStringLiteral("Link to output") : QStringLiteral("Unlink from output"), {}});
}

void WorkspaceService::moveRecords(const QList<int>& ids, int targetId, EditDone done) {
  // Linking records that hang in the output tree to another of its folders moves them there.
  pb::LinkRecordsRequest request;
  request.set_target(pb::GRAPH_TYPE_OUTPUT);
  request.set_origin(pb::GRAPH_TYPE_UNSPECIFIED);
  request.set_target_id(targetId);
  for (int id : ids) request.add_records(id);
  edit<pb::LinkRecordsRequest, pb::LinkRecordsResponse>(&pb::SorrelbyService::Stub::async::LinkRecords, request,
                                                        QStringLiteral("Moving records"), {Rev::OutputGraph},
                                                        std::move(done), Kept{QStringLiteral("Move"), {}});
}

// Removing is a link from the input tree to the unlinked graph, so these two are bumped.
void WorkspaceService::removeRecords(const QList<int>& ids, EditDone done) {
  pb::LinkRecordsRequest request;
  request.set_origin(pb::GRAPH_TYPE_INPUT);
  for (int id : ids) request.add_records(id);
  request.set_target(pb::GRAPH_TYPE_UNLINKED);
  edit<pb::LinkRecordsRequest, pb::LinkRecordsResponse>(&pb::SorrelbyService::Stub::async::LinkRecords, request,
                                                        QStringLiteral("Removing records"),
                                                        {Rev::InputGraph, Rev::UnlinkedGraph}, std::move(done),
                                                        Kept{QStringLiteral("Remove"), {}});
}

// An empty name falls back to the one for the request's type, such as "Flatten".
void WorkspaceService::editGraph(const pb::EditGraphRequest& request, EditDone done, const QString& name) {
  edit<pb::EditGraphRequest, pb::EditGraphResponse>(&pb::SorrelbyService::Stub::async::EditGraph, request,
                                                    QStringLiteral("Changing the output tree"), {Rev::OutputGraph},
                                                    std::move(done), Kept{name.isEmpty() ? editName(request.typ()) : name, {}});
}

// Sends no Kept, so an undo or redo does not become a new history entry. The caller passes the
// revisions, which should be those the KeptEdit carried, because they are not derived from the
// change key here.
void WorkspaceService::restoreGraph(int change, bool undo, Revs revs, const QString& name, EditDone done) {
  pb::RestoreGraphRequest request;
  request.set_change(change);
  request.set_undo(undo);
  edit<pb::RestoreGraphRequest, pb::RestoreGraphResponse>(
      &pb::SorrelbyService::Stub::async::RestoreGraph, request,
      (undo ? QStringLiteral("Undoing %1") : QStringLiteral("Redoing %1")).arg(name), revs, std::move(done));
}

// The field picks the revisions: input_name in the sorrelby namespace bumps Metadata and
// InputGraph, an ordinary field Metadata alone. Writes whose group id is not 0 share one bump.
void WorkspaceService::updateField(const pb::UpdateFieldRequest& request, EditDone done, const EditGroup& group) {
  edit<pb::UpdateFieldRequest, pb::UpdateFieldResponse>(&pb::SorrelbyService::Stub::async::UpdateField, request,
                                                        QStringLiteral("Saving metadata"),
                                                        revisionsOfField(request.field()), std::move(done),
                                                        Kept{fieldEditName(request.field()), group});
}

void WorkspaceService::setOutputDirectory(const QString& folder, EditDone done) {
  pb::UpdateFieldRequest request;
  request.set_id(2);
  request.set_overwrite(true);
  pb::Field* field = request.mutable_field();
  field->set_namespace_("sorrelby");
  field->set_name("output_location");
  field->set_value(folder.toStdString());
  edit<pb::UpdateFieldRequest, pb::UpdateFieldResponse>(
      &pb::SorrelbyService::Stub::async::UpdateField, request, QStringLiteral("Setting the output directory"),
      revisionsOfField(request.field()), [this, folder, done](const EditResult& result) {
        // The remembered folder changes only once the server has accepted it, so a refused write
        // leaves the old one.
        if (result.ok) outputDirectory_ = folder;
        if (done) done(result);
      });
}

// ---- definitions ----

void WorkspaceService::activateDefinition(pb::DefinitionType kind, const QString& label, EditDone done) {
  // A vocabulary bumps Metadata besides Definitions; other kinds bump Definitions alone.
  pb::ActivateDefinitionRequest request;
  request.set_definition(kind);
  request.set_label(label.toStdString());
  edit<pb::ActivateDefinitionRequest, pb::ActivateDefinitionResponse>(
      &pb::SorrelbyService::Stub::async::ActivateDefinition, request,
      QStringLiteral("Activating %1").arg(label), revisionsOfDefinition(kind), std::move(done));
}

void WorkspaceService::deactivateDefinition(pb::DefinitionType kind, const QString& label, EditDone done) {
  pb::DeactivateDefinitionRequest request;
  request.set_definition(kind);
  request.set_label(label.toStdString());
  edit<pb::DeactivateDefinitionRequest, pb::DeactivateDefinitionResponse>(
      &pb::SorrelbyService::Stub::async::DeactivateDefinition, request,
      QStringLiteral("Deactivating %1").arg(label), revisionsOfDefinition(kind), std::move(done));
}

// The server answers with a job index, so saving is followed like a job. Its entry has no job type
// and is not listed, and Definitions is bumped when it ends.
void WorkspaceService::putDefinition(const pb::PutDefinitionRequest& request, JobDone done) {
  const quint64 key = addEntry(pb::JOB_TYPE_UNSPECIFIED, false);
  const QString action = QStringLiteral("Saving %1").arg(QString::fromStdString(request.label()));
  if (!rpc_) {
    dropEntry(key);
    QTimer::singleShot(0, this, [this, action, done] { failJob(action, JobOutcome{false, kNotConnected, true, {}, {}}, done); });
    return;
  }
  rpc_->call<pb::PutDefinitionRequest, pb::PutDefinitionResponse>(
      &pb::SorrelbyService::Stub::async::PutDefinition, request, this,
      [this, key, done, action](Reply<pb::PutDefinitionResponse> reply) {
        if (!reply.ok()) {
          dropEntry(key);
          return failJob(action, callFailure(reply.status), done);
        }
        setIndex(key, reply.response.status());
        follow(key, reply.response.status(), {Rev::Definitions}, done);
      });
}

// ---- jobs ----

void WorkspaceService::startJob(const JobRequest& job, JobDone done, std::function<void(int)> started) {
  // The entry is there before the call, so the job counts as running while the server decides; its
  // index stays -1 until then.
  const quint64 key = addEntry(job.type, job.listed, job.payload.value_or(QString()));
  const QString action = QStringLiteral("Starting a job");
  if (!rpc_) {
    dropEntry(key);
    QTimer::singleShot(0, this, [this, action, done] { failJob(action, JobOutcome{false, kNotConnected, true, {}, {}}, done); });
    return;
  }
  pb::PutJobRequest request;
  if (job.scope) *request.mutable_scope() = *job.scope;
  request.set_job(job.type);
  if (job.payload) request.set_payload(job.payload->toStdString());
  const Revs revs = revisionsOfJob(job.type);
  rpc_->call<pb::PutJobRequest, pb::PutJobResponse>(
      &pb::SorrelbyService::Stub::async::PutJob, request, this,
      [this, key, revs, done, started, action](Reply<pb::PutJobResponse> reply) {
        if (!reply.ok()) {
          dropEntry(key);
          return failJob(action, callFailure(reply.status), done);
        }
        const int index = reply.response.status();
        setIndex(key, index);
        // Called before the polling starts, so the caller knows the index, which cancelJob needs,
        // before done can run.
        if (started) started(index);
        follow(key, index, revs, done);
      });
}

// For a job that already has a server index: nothing is sent to start it, and the entry gets its
// index at once.
void WorkspaceService::followJob(int index, pb::JobType type, bool listed, JobDone done) {
  const quint64 key = addEntry(type, listed);
  setIndex(key, index);
  if (!rpc_) return;  // stays running: nobody can be asked
  follow(key, index, revisionsOfJob(type), std::move(done));
}

// The order at the end matters: final counters, data revisions, the outcome with its Jobs bump,
// and done last, so done finds the entry ended and the revisions moved.
void WorkspaceService::follow(quint64 key, int index, Revs revs, JobDone done) {
  client::waitOnResult(
      rpc_, index, this,
      [this, key, revs, done](client::JobResult result) {
        const JobOutcome outcome = outcomeOf(result);
        if (!result.callFailed) setProgress(key, result.last);  // the final counters
        // A job that ended (done or failed) may have written; a lost server says nothing.
        if (!result.callFailed) revisions_.bump(revs);
        endEntry(key, outcome);
        if (done) done(outcome);
      },
      pollScale_, [this, key](const pb::GetStatusResponse& status) { setProgress(key, status); });
}

// Bumps nothing itself: what the job wrote is bumped when its polling sees it end.
void WorkspaceService::cancelJob(int index, EditDone done) {
  pb::CancelJobRequest request;
  request.set_status(index);
  edit<pb::CancelJobRequest, pb::CancelJobResponse>(&pb::SorrelbyService::Stub::async::CancelJob, request,
                                                    QStringLiteral("Cancelling a job"), {}, std::move(done));
}

// Settings is left out of the bump, and no Kept is sent, so the history gets no entry for it.
void WorkspaceService::reset(EditDone done) {
  edit<pb::ResetRequest, pb::ResetResponse>(
      &pb::SorrelbyService::Stub::async::Reset, pb::ResetRequest{}, QStringLiteral("Emptying the workspace"),
      {Rev::InputGraph, Rev::OutputGraph, Rev::UnlinkedGraph, Rev::Metadata, Rev::Definitions, Rev::Jobs},
      std::move(done));
}

void WorkspaceService::setVirusScanSettings(const pb::VirusScanSettings& settings, EditDone done) {
  edit<pb::VirusScanSettings, pb::SetVirusScanSettingsResponse>(
      &pb::SorrelbyService::Stub::async::SetVirusScanSettings, settings,
      QStringLiteral("Saving the virus scan settings"), {Rev::Settings}, std::move(done));
}

// Stands outside edit(): a failure reaches only the callback, as false, with no editFailed signal
// and no bump. The autosave field is set only when the caller gave a value.
void WorkspaceService::workspaceFile(std::optional<bool> autosave, FileDone done) {
  if (!rpc_) {
    QTimer::singleShot(0, this, [done] {
      if (done) done(false, pb::WorkspaceFileResponse{});
    });
    return;
  }
  pb::WorkspaceFileRequest request;
  if (autosave) request.set_autosave(*autosave);
  rpc_->call<pb::WorkspaceFileRequest, pb::WorkspaceFileResponse>(
      &pb::SorrelbyService::Stub::async::WorkspaceFile, request, this,
      [done](Reply<pb::WorkspaceFileResponse> reply) {
        if (done) done(reply.ok(), reply.response);
      });
}

// ---- the job list ----

quint64 WorkspaceService::addEntry(pb::JobType type, bool listed, const QString& payload) {
  // Callbacks find the entry by this key, as the server's index is not known yet and positions
  // shift when newer entries go in front. Jobs is not bumped until setIndex.
  const quint64 key = nextKey_++;
  jobs_.update([&](QList<JobEntry>& list) {
    JobEntry entry;
    entry.key = key;
    entry.type = type;
    entry.listed = listed;
    entry.payload = payload;
    list.prepend(entry);
  });
  return key;
}

// For jobs the server did not accept. Jobs was not bumped when the entry was added, so it is not
// bumped here.
void WorkspaceService::dropEntry(quint64 key) {
  jobs_.update([&](QList<JobEntry>& list) { list.removeIf([key](const JobEntry& e) { return e.key == key; }); });
}

// Having an index means the server took the job, hence the Jobs bump for a job started.
void WorkspaceService::setIndex(quint64 key, int index) {
  jobs_.update([&](QList<JobEntry>& list) {
    for (JobEntry& e : list)
      if (e.key == key) e.index = index;
  });
  revisions_.bump({Rev::Jobs});
}

// Runs on each poll, so it does not bump Jobs, which would have watched cells fetch again every
// time. The whole progress is replaced: a counter missing from this answer becomes unknown again.
void WorkspaceService::setProgress(quint64 key, const pb::GetStatusResponse& status) {
  const JobProgress progress = progressOf(status);
  jobs_.update([&](QList<JobEntry>& list) {
    for (JobEntry& e : list)
      if (e.key == key) e.progress = progress;
  });
}

// Setting the outcome is what turns running() false. The bump comes after it, so cells that react
// to Jobs find the entry already ended.
void WorkspaceService::endEntry(quint64 key, const JobOutcome& outcome) {
  jobs_.update([&](QList<JobEntry>& list) {
    for (JobEntry& e : list)
      if (e.key == key) e.outcome = outcome;
  });
  revisions_.bump({Rev::Jobs});
}

}  // namespace sorrelby::service
