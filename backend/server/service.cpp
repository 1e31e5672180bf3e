/*
 * Answers the RPCs over one store. Short reads and edits run inside the call, while adding paths,
 * running jobs and putting definitions go through statuses_.Start, which returns an index for
 * GetStatus and CancelJob. An edit that the client wants to undo is compared before and after
 * under keptMu_ and filed in history_; the key in the reply is what RestoreGraph takes later.
 * files_ exists only over a MemStore, so its users test it first. Replies that can carry file
 * names or other foreign text go through MakeWireSafe, or WireText for error texts, before they
 * leave.
 */
#include "server/service.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/utf8.h"
#include "config/config.h"
#include "definitions/library.h"
#include "jobs/job.h"
#include "memstore/memstore.h"
#include "reports/duplicate_paths.h"
#include "reports/format_names.h"
#include "server/version.h"
#include "virusscan/settings_message.h"
#include "store/add_path.h"
#include "store/graph_edits.h"
#include "server/wire_safe.h"

namespace sorrelby::server {

using grpc::Status;

SorrelbyServiceServer::SorrelbyServiceServer(std::unique_ptr<Store> store)
    : store_(std::move(store)) {
  // The cast yields null for another kind of store; files_ then stays empty, and save and open
  // jobs fail with a message. files_ is declared after store_, so it is destroyed first, while the
  // store still exists.
  if (auto* mem = dynamic_cast<MemStore*>(store_.get())) {
    files_ = std::make_unique<wsfile::WorkspaceFiles>(
        *mem, config::DataDir() + "/recovery" + wsfile::kExtension);
  }
}

void SorrelbyServiceServer::CloseFiles() {
  if (files_) files_->Close();
}

Status SorrelbyServiceServer::About(Ctx*, const v1::AboutRequest*, v1::AboutResponse* resp) {
  resp->set_version(std::string(kServerVersion));
  // The data directory is a path and need not be UTF-8, hence the pass over the reply below.
  resp->set_config(config::DataDir());
  MakeWireSafe(*resp);
  return Status::OK;
}

// An index that was never handed out is no RPC error: the table answers with an unspecified status
// and the call still returns OK.
Status SorrelbyServiceServer::GetStatus(Ctx*, const v1::GetStatusRequest* req,
                                        v1::GetStatusResponse* resp) {
  *resp = statuses_.Get(req->status());
  // Messages name files, whose names need not be UTF-8; the client must still learn the outcome.
  MakeWireSafe(*resp);
  return Status::OK;
}

// The reply holds only the job's index. A path that cannot be added shows up as a failed status in
// GetStatus, not as an error of this call.
Status SorrelbyServiceServer::PutFilePath(Ctx*, const v1::PutFilePathRequest* req,
                                          v1::PutFilePathResponse* resp) {
  // The job outlives this call and with it the request, so the lambda takes plain pointers to the
  // long-lived members and its own copies of the path and options.
  Store* store = store_.get();
  AddPathOptions opts;
  opts.excludeSystemFiles = req->exclude_system_files();
  wsfile::WorkspaceFiles* files = files_.get();
  resp->set_status(
      statuses_.Start([store, files, path = req->path(), opts](JobProgress& progress) {
        Error err = AddPath(path, *store, progress, opts);
        // Called on failure too, since entries added before the error stay in the store.
        if (files) files->Touched();
        return err;
      }));
  return Status::OK;
}

// Save and open are handled by files_; the other job types go to jobs::Job. Refusals are returned
// from inside the job as well, so the client finds every failure of this call in one place, the
// job's status.
Status SorrelbyServiceServer::PutJob(Ctx*, const v1::PutJobRequest* req,
                                     v1::PutJobResponse* resp) {
  Store* store = store_.get();
  wsfile::WorkspaceFiles* files = files_.get();
  // Opening replaces every record: a job still working on them would write into the new ones.
  const bool busy = req->job() == v1::JOB_TYPE_OPEN && !statuses_.WaitIdle({});
  // The idle check above has to come before Start, which counts the new job as running: asked from
  // inside the job, WaitIdle would be waiting for the job itself. Its empty duration means one
  // look without waiting.
  resp->set_status(statuses_.Start([store, files, busy, req = *req](JobProgress& progress) {
    // For save and open the payload is the file's path; for other types it is handed to Job as it
    // stands.
    const std::string& path = req.payload();
    switch (req.job()) {
      case v1::JOB_TYPE_SAVE:
        if (!files) return Error("save " + path + ": workspace files are not available");
        return files->Save(path, progress);
      case v1::JOB_TYPE_OPEN:
        if (!files) return Error("open " + path + ": workspace files are not available");
        // The answer was taken when the request came in, so the refusal stands even if the other
        // jobs have ended by now.
        if (busy) {
          return Error("open " + path +
                       ": jobs are still running; wait for them to end or cancel them first");
        }
        return files->Open(path, progress);
      default: {
        // A null scope tells Job that the request had none, as distinct from one that is present
        // but empty.
        Error err = jobs::Job(req.job(), req.has_scope() ? &req.scope() : nullptr, path, *store,
                              progress);
        if (files) files->Touched();
        return err;
      }
    }
  }));
  return Status::OK;
}

// The work does not use its progress object, so the status shows no counts and a cancel request
// does not reach it.
Status SorrelbyServiceServer::PutDefinition(Ctx*, const v1::PutDefinitionRequest* req,
                                            v1::PutDefinitionResponse* resp) {
  Store* store = store_.get();
  resp->set_status(
      statuses_.Start([store, req = *req](JobProgress&) {
        return definitions::PutDefinition(req, *store);
      }));
  return Status::OK;
}

Status SorrelbyServiceServer::GetDefinition(Ctx*, const v1::GetDefinitionRequest* req,
                                            v1::GetDefinitionResponse* resp) {
  *resp = definitions::GetDefinition(req->definition(), req->label());
  MakeWireSafe(*resp);
  return Status::OK;
}

Status SorrelbyServiceServer::ListDefinitions(Ctx*, const v1::ListDefinitionsRequest* req,
                                              v1::ListDefinitionsResponse* resp) {
  for (auto& l : definitions::ListDefinitions(req->active(), req->definition())) {
    resp->add_labels(std::move(l));
  }
  MakeWireSafe(*resp);
  return Status::OK;
}

// Runs within the call, not as a job, so a failure is the RPC's own error. MakeWireSafe works on
// reply messages; the error text of a Status needs WireText instead.
Status SorrelbyServiceServer::ActivateDefinition(Ctx*, const v1::ActivateDefinitionRequest* req,
                                                 v1::ActivateDefinitionResponse*) {
  if (Error err = definitions::Activate(req->definition(), req->label(), *store_)) {
    return Status(grpc::StatusCode::UNKNOWN, WireText(err.text()));
  }
  return Status::OK;
}

Status SorrelbyServiceServer::DeactivateDefinition(Ctx*,
                                                   const v1::DeactivateDefinitionRequest* req,
                                                   v1::DeactivateDefinitionResponse*) {
  (void)definitions::Deactivate(req->definition(), req->label(), *store_);
  return Status::OK;
}

// Only the first id of the scope is used as the root: ids 7 and 9 count from 7, and no ids gives
// -1.
Status SorrelbyServiceServer::CountRecords(Ctx*, const v1::CountRecordsRequest* req,
                                           v1::CountRecordsResponse* resp) {
  const v1::Scope& scope = req->scope();
  int32_t root = scope.ids_size() > 0 ? scope.ids(0) : -1;
  GraphType graph = scope.has_graph() ? scope.graph() : v1::GRAPH_TYPE_UNSPECIFIED;
  // The scope's types arrive as plain integers and are cast one by one; with none given, the list
  // passed on is empty.
  std::vector<RecordType> kinds;
  for (int t : scope.typs()) kinds.push_back(static_cast<RecordType>(t));
  resp->set_count(RecordCount(*store_, root, graph, scope.query(), kinds));
  return Status::OK;
}

Status SorrelbyServiceServer::CountFeatures(Ctx*, const v1::CountFeaturesRequest* req,
                                            v1::CountFeaturesResponse* resp) {
  // A missing id becomes 0 here, not -1 as in CountRecords.
  int32_t root = req->has_id() ? req->id() : 0;
  GraphType graph = req->has_graph() ? req->graph() : v1::GRAPH_TYPE_UNSPECIFIED;
  *resp = store_->FeatureReport(root, graph, req->feature());
  LabelFormats(*resp);
  MakeWireSafe(*resp);
  return Status::OK;
}

Status SorrelbyServiceServer::PreparedFeatureCount(Ctx*,
                                                   const v1::PreparedFeatureCountRequest* req,
                                                   v1::PreparedFeatureCountResponse* resp) {
  // Without a report of this kind the reply stays empty and the call still succeeds.
  if (auto r = store_->Report(req->report())) *resp = std::move(*r);
  LabelFormats(*resp);
  // Paths are added only on request, and before MakeWireSafe, which would otherwise miss them.
  if (req->report() == v1::REPORT_TYPE_DUPLICATES && req->paths_per_group() > 0) {
    AddDuplicatePaths(*store_, req->paths_per_group(), *resp);
  }
  // Extensions come from file names; so do the duplicates' paths.
  MakeWireSafe(*resp);
  return Status::OK;
}

Status SorrelbyServiceServer::PreparedFeatureAvailable(
    Ctx*, const v1::PreparedFeatureAvailableRequest*, v1::PreparedFeatureAvailableResponse* resp) {
  *resp = store_->Reports();
  MakeWireSafe(*resp);
  return Status::OK;
}

// The outcome travels through the reactor, not the return value: each way out calls Finish exactly
// once and then returns the reactor. It belongs to the context and is not freed here.
grpc::ServerUnaryReactor* SorrelbyServiceServer::ListRecords(grpc::CallbackServerContext* ctx,
                                                             const grpc::ByteBuffer* request,
                                                             grpc::ByteBuffer* response) {
  grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
  v1::ListRecordsRequest req;
  // Decoding consumes its buffer and the request is const, so it works on a copy, which shares the
  // underlying slices instead of duplicating the bytes.
  grpc::ByteBuffer in(*request);
  // Decoded as gRPC decodes the requests of the other methods, with the same failure.
  if (Status st = grpc::SerializationTraits<v1::ListRecordsRequest>::Deserialize(&in, &req);
      !st.ok()) {
    reactor->Finish(st);
    return reactor;
  }
  std::vector<v1::FieldPath> fields(req.fields().begin(), req.fields().end());
  // Checked before the store uses the number as an index. With 3 field paths, -1 to 2 pass, while
  // -2 and 3 are refused.
  if (req.has_order() &&
      (req.order().field() < -1 || req.order().field() >= req.fields_size())) {
    reactor->Finish(Status(grpc::StatusCode::INVALID_ARGUMENT,
                           "no column " + std::to_string(req.order().field()) +
                               " to sort by: -1 for the name, or an index into the " +
                               std::to_string(req.fields_size()) + " field paths"));
    return reactor;
  }
  // The store writes the reply wire-safe itself.
  auto* bytes = new std::string;
  if (Error err = store_->ListRecordsWire(req.has_scope() ? &req.scope() : nullptr, req.page(),
                                          req.display(), fields, *bytes,
                                          req.has_order() ? &req.order() : nullptr)) {
    // No slice owns the string yet, so this path must free it. Once the slice below is built, its
    // callback does that, and a delete here would free the string twice.
    delete bytes;
    reactor->Finish(Status(grpc::StatusCode::RESOURCE_EXHAUSTED, WireText(err.text())));
    return reactor;
  }
  // The reply's bytes are handed over as they are, freed once sent.
  grpc::Slice slice(bytes->data(), bytes->size(),
                    [](void* p) { delete static_cast<std::string*>(p); }, bytes);
  *response = grpc::ByteBuffer(&slice, 1);
  // Comes last because it sends the response, which must be filled by then.
  reactor->Finish(Status::OK);
  return reactor;
}

Status SorrelbyServiceServer::GetRecord(Ctx*, const v1::GetRecordRequest* req,
                                        v1::GetRecordResponse* resp) {
  *resp = RecordToProto(store_->Get(req->id()));
  return Status::OK;
}

// Without keep_change the field is simply written. With it, the records concerned are copied
// before and after the write and filed as one change, whose key the reply carries.
Status SorrelbyServiceServer::UpdateField(Ctx*, const v1::UpdateFieldRequest* req,
                                          v1::UpdateFieldResponse* resp) {
  // Shared by both branches below, so a kept edit and a plain one make the same store call.
  auto edit = [&] {
    store_->UpdateField(req->id(), req->has_path() ? &req->path() : nullptr, req->overwrite(),
                        req->field());
  };
  // An id outside the store has no record to copy, so the edit goes through without a key even if
  // one was asked for. With a size of 5, ids 0 to 4 can be kept.
  if (!req->keep_change() || req->id() < 0 || req->id() >= store_->Size()) {
    edit();
    return Status::OK;
  }
  // The output location also names the output root (see MemStore::UpdateField).
  std::vector<int32_t> ids{req->id()};
  // The id test keeps the output root from being listed twice when it is the record being edited.
  if (req->field().name() == "output_location" && req->id() != OUTPUT_GRAPH)
    ids.push_back(OUTPUT_GRAPH);
  // Kept edits go one at a time: two writes to one record at once would each see the other's
  // value as theirs, and the keys must follow the order the edits were made in.
  std::lock_guard lk(keptMu_);
  // The order matters: generation and old values first, then the edit, then the new values. The
  // empty third member of each RecordChange is filled by the loop after the edit.
  GraphChange change;
  change.generation = store_->Generation();
  for (int32_t id : ids) change.records.push_back(RecordChange{id, store_->Get(id), {}});
  edit();
  for (RecordChange& r : change.records) r.after = store_->Get(r.id);
  // When Keep gives no key, the reply has no change set and the client has nothing to hand to
  // RestoreGraph.
  if (auto key = history_.Keep(std::move(change))) resp->set_change(*key);
  return Status::OK;
}

// Unlike UpdateField, this cannot list the affected records beforehand, so it marks the graphs,
// runs the edit and asks the store what differs since the mark. The edit runs once either way. An
// empty answer means that keeping was not asked for or that Keep gave no key.
template <class F>
std::optional<int32_t> SorrelbyServiceServer::kept(bool keep, F&& edit) {
  if (!keep) {
    edit();
    return std::nullopt;
  }
  // A job that links records meanwhile would count as part of this edit; hand edits and such
  // jobs do not run together in practice, and a restore checks every id it moves first.
  std::lock_guard lk(keptMu_);
  // Taken under the lock, because a kept edit slipping in between mark and edit would be counted
  // as part of this one. UpdateField uses the same mutex, so keys from both follow one order.
  GraphMark mark = store_->MarkGraphs();
  edit();
  return history_.Keep(store_->GraphChangedSince(mark));
}

Status SorrelbyServiceServer::LinkRecords(Ctx*, const v1::LinkRecordsRequest* req,
                                          v1::LinkRecordsResponse* resp) {
  std::vector<int32_t> ids(req->records().begin(), req->records().end());
  auto change = kept(req->keep_change(), [&] {
    store_->LinkRecords(req->target(), req->origin(), req->target_id(), ids);
  });
  if (files_) files_->Touched();
  if (change) resp->set_change(*change);
  return Status::OK;
}

// The undo flag sets the direction in which the change is applied. The two refusals have different
// codes, so a client can tell an edit that has left the history from one whose records have moved
// on.
Status SorrelbyServiceServer::RestoreGraph(Ctx*, const v1::RestoreGraphRequest* req,
                                           v1::RestoreGraphResponse*) {
  auto change = history_.Find(req->change());
  if (!change) {
    return Status(grpc::StatusCode::NOT_FOUND,
                  "this edit is no longer kept; only the newest edits can be undone");
  }
  if (!store_->ApplyGraphChange(*change, req->undo())) {
    return Status(grpc::StatusCode::FAILED_PRECONDITION,
                  "the records have changed since this edit (or the workspace was emptied); "
                  "nothing was changed");
  }
  if (files_) files_->Touched();
  return Status::OK;
}

// Resolves the scope to record ids first; if it selects none, the call succeeds without a change
// key.
Status SorrelbyServiceServer::EditGraph(Ctx*, const v1::EditGraphRequest* req,
                                        v1::EditGraphResponse* resp) {
  std::vector<int32_t> ids = Ids(*store_, &req->scope());
  if (ids.empty()) return Status::OK;
  if (files_) files_->Touched();
  auto change = kept(req->keep_change(), [&] { editGraph(*req, ids); });
  if (change) resp->set_change(*change);
  return Status::OK;
}

// Needs at least one id, which EditGraph ensures, since front() on an empty list is undefined.
// Flattening uses only the first id, while moving and parenting take the whole list: for ids 4 and
// 8, a flatten starts from 4 alone.
void SorrelbyServiceServer::editGraph(const v1::EditGraphRequest& req,
                                      const std::vector<int32_t>& ids) {
  // Edits always apply to the output graph, whatever graph the scope names.
  const GraphType out = v1::GRAPH_TYPE_OUTPUT;
  switch (req.typ()) {
    case v1::EDIT_TYPE_FLATTEN:
      Flatten(*store_, out, ids.front());
      break;
    case v1::EDIT_TYPE_FLATTEN_ALL:
      FlattenAll(*store_, out, ids.front());
      break;
    case v1::EDIT_TYPE_MOVE_UP:
      MoveUp(*store_, out, ids);
      break;
    case v1::EDIT_TYPE_MOVE_DOWN:
      MoveDown(*store_, out, ids);
      break;
    case v1::EDIT_TYPE_PARENT:
    case v1::EDIT_TYPE_PARENT_ALL: {
      // Both parent edits share this case and differ only in the last flag. Without a type in the
      // request the new parent is a virtual directory.
      RecordType kind =
          req.has_parent_typ() ? req.parent_typ() : v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
      NewParent(*store_, out, kind, req.archive_typ(), ids,
                req.typ() == v1::EDIT_TYPE_PARENT_ALL);
      break;
    }
    // An unknown edit type changes nothing and the call still returns OK.
    default:
      break;
  }
}

Status SorrelbyServiceServer::Reset(Ctx*, const v1::ResetRequest*, v1::ResetResponse*) {
  return Status::OK;
}

Status SorrelbyServiceServer::Shutdown(Ctx*, const v1::ShutdownRequest*,
                                       v1::ShutdownResponse* resp) {
  // Says that the request was received, not that the server has stopped; it is set even when no
  // server was registered through SetServer.
  resp->set_success(true);
  grpc::Server* srv = srv_.load();
  if (srv != nullptr) {
    // Running jobs are asked to stop between records first, so that none is cut off in the
    // middle of writing a file; the client waits about a second before it kills the process.
    // Then the stop is not graceful: a deadline of now cancels calls in progress. Runs apart so
    // this reply can still go out (it races with the stop).
    std::thread([this, srv] {
      int asked = statuses_.CancelAll();
      if (asked > 0) {
        Logf("shutdown: asked %d running jobs to stop\n", asked);
        // The 800 ms stay below the client's limit of about a second, leaving some 200 ms for the
        // stop itself. If all jobs end sooner, the wait ends sooner.
        if (statuses_.WaitIdle(std::chrono::milliseconds(800))) {
          Logf("shutdown: every job has stopped\n");
        } else {
          Logf("shutdown: jobs still running are cut off\n");
        }
      }
      srv->Shutdown(std::chrono::system_clock::now());
    }).detach();
  }
  return Status::OK;
}

Status SorrelbyServiceServer::CancelJob(Ctx*, const v1::CancelJobRequest* req,
                                        v1::CancelJobResponse* resp) {
  // True means that the job was asked to stop, not that it has. The client learns the end from
  // GetStatus, and a job that was nearly through may still end as done.
  resp->set_cancelled(statuses_.Cancel(req->status()));
  return Status::OK;
}

Status SorrelbyServiceServer::GetVirusScanSettings(Ctx*, const v1::GetVirusScanSettingsRequest*,
                                                   v1::VirusScanSettings* resp) {
  *resp = virusscan::ToMessage(config::GetVirusScanSettings());
  return Status::OK;
}

Status SorrelbyServiceServer::SetVirusScanSettings(Ctx*, const v1::VirusScanSettings* req,
                                                   v1::SetVirusScanSettingsResponse* resp) {
  // The message is applied on top of the current settings and the result is stored as a whole. A
  // failure goes into the reply's error field, while the call itself returns OK.
  Error err = config::SetVirusScanSettings(virusscan::Apply(config::GetVirusScanSettings(), *req));
  if (err) resp->set_error(err.text());
  return Status::OK;
}

Status SorrelbyServiceServer::WorkspaceFile(Ctx*, const v1::WorkspaceFileRequest* req,
                                            v1::WorkspaceFileResponse* resp) {
  // Without workspace files the reply is left empty, which is not an error.
  if (!files_) return Status::OK;
  // Set before the reply is filled, so the client reads back the value now in force. A request
  // without the field only queries.
  if (req->has_autosave()) files_->SetAutosave(req->autosave());
  resp->set_path(files_->Path());
  resp->set_autosave(files_->Autosave());
  resp->set_recovery_path(files_->RecoveryPath());
  MakeWireSafe(*resp);
  return Status::OK;
}

}  // namespace sorrelby::server
