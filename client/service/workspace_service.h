#pragma once
// The workspace service: the one place in the client that sends calls which change the
// server's workspace. Pages and widgets call it; they never send edit calls themselves and
// never invalidate cells. Data flows one way:
//
//   button -> WorkspaceService -> server answers -> Revisions::bump -> the cells that read
//   those revisions fetch again (only while watched) -> models -> views
//
// After a successful edit the service bumps the revisions of what the edit changed:
//
//   | edit                                   | revisions bumped (when)                          |
//   |----------------------------------------|--------------------------------------------------|
//   | addContent (PutFilePath, each path)    | Jobs (each job's start and end); InputGraph,     |
//   |                                        |   Metadata (after the last path's job ended)     |
//   | linkRecords input -> output            | InputGraph, OutputGraph                          |
//   | linkRecords output -> input            | OutputGraph, InputGraph                          |
//   | removeRecords (input -> unlinked)      | InputGraph, UnlinkedGraph                        |
//   | moveRecords (within the output tree)   | OutputGraph                                      |
//   | editGraph (add folder, group, move,    | OutputGraph                                      |
//   |   flatten)                             |                                                  |
//   | updateField                            | Metadata; + InputGraph for sorrelby:input_name,  |
//   |                                        |   + OutputGraph for sorrelby:output_name (the    |
//   |                                        |   writes of a group: once, after the last one)   |
//   | setOutputDirectory                     | Metadata                                         |
//   | activate/deactivateDefinition          | Definitions; + Metadata for vocabularies         |
//   | putDefinition (save a layout)          | Jobs (start); Definitions, Jobs (end)            |
//   | startJob: checksums, UUIDs, formats,   | Jobs (start); Metadata, Jobs (end)               |
//   |   import, mapping, fixity              |                                                  |
//   | startJob: unarchive                    | Jobs (start); InputGraph, Metadata, Jobs (end)   |
//   | startJob: commit                       | Jobs (start); OutputGraph, Jobs (end)            |
//   | startJob: table output, OPEX, BagIt    | Jobs (start); OutputGraph, Metadata, Jobs (end)  |
//   | startJob: bag validation               | Jobs (start); Jobs (end)                         |
//   | cancelJob                              | nothing itself; the job's end bumps as above     |
//   | restoreGraph (undo, redo)              | what the edit bumped (the history bumps a run of |
//   |                                        |   restores once, see `restored`)                 |
//   | reset                                  | every revision                                   |
//
// A job "starts" when the server accepted it and "ends" when the server reports it done or
// failed (a failed job keeps what it wrote, so its revisions move too). A failed call bumps
// nothing, leaves every cell as it was, and is reported through `done` and the `editFailed`
// signal (one visible line); a job whose start failed leaves the job list as it was.
//
// Hand edits (link, remove, output-tree edits, typed values) ask the server to keep what they
// changed once a recorder is set (`setRecorder`), and are reported to it with their names;
// `restoreGraph` takes such an edit back or makes it again and bumps what the edit bumped.
//
// Jobs are followed by polling GetStatus (client/job_waiter.h); every job the service starts is
// an entry of `jobListProvider()` with its progress and, once ended, its outcome.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "client/rpc_client.h"
#include "service/edit_recorder.h"
#include "service/job_list.h"
#include "service/revisions.h"

namespace sorrelby::service {

struct EditResult {
  bool ok = false;
  QString error;   // when !ok: what failed, in plain words
  QString detail;  // when !ok: the call's own error text
};
using EditDone = std::function<void(const EditResult&)>;
using JobDone = std::function<void(const JobOutcome&)>;

struct JobRequest {
  ::sorrelby::v1::JobType type = ::sorrelby::v1::JOB_TYPE_UNSPECIFIED;
  std::optional<::sorrelby::v1::Scope> scope;  // none: no scope field at all
  std::optional<QString> payload;
  bool listed = false;  // show it on the Tasks page
};

class WorkspaceService : public QObject {
  Q_OBJECT
 public:
  // `rpc` may be null (no server): every call then fails at once with "not connected".
  WorkspaceService(client::RpcClient* rpc, Revisions& revisions, QObject* parent = nullptr);

  Revisions& revisions() { return revisions_; }
  // Newest first. Read-only for everyone but this service.
  JobListCell* jobListProvider() { return &jobs_; }

  // Scales the job-polling waits; tests shorten them.
  void setPollScale(double scale) { pollScale_ = scale; }

  // When on, every later addContent asks the server to skip operating-system clutter
  // (Thumbs.db, .DS_Store, ...). Off (the default) sends no such field at all, so the add
  // behaves as it always has.
  void setExcludeSystemFiles(bool exclude) { excludeSystemFiles_ = exclude; }
  bool excludeSystemFiles() const { return excludeSystemFiles_; }

  // Hand edits are reported here once the server kept them; null (the default) keeps nothing.
  void setRecorder(EditRecorder* recorder) { recorder_ = recorder; }

  // ---- records ----
  // Adds each path in turn (PutFilePath), waiting for each job before the next.
  void addContent(const QStringList& paths, EditDone done = {});
  // Moves records between the trees: input -> output (below `targetId`, -1 for the output
  // root) or output -> input.
  void linkRecords(::sorrelby::v1::GraphType origin, const QList<int>& ids, EditDone done = {},
                   int targetId = -1);
  // Moves output records below another output record (-1: the output root).
  void moveRecords(const QList<int>& ids, int targetId, EditDone done = {});
  // Takes input records out of the workspace (into the removed items).
  void removeRecords(const QList<int>& ids, EditDone done = {});
  // Structural edits of the output tree; `name` names it in the history (by its kind when
  // empty).
  void editGraph(const ::sorrelby::v1::EditGraphRequest& request, EditDone done = {}, const QString& name = {});
  // `group`: writes of one group (a paste) are one step in the history.
  void updateField(const ::sorrelby::v1::UpdateFieldRequest& request, EditDone done = {},
                   const EditGroup& group = {});
  // Takes a kept edit back (`undo`) or makes it again; bumps `revs`. Never reported.
  void restoreGraph(int change, bool undo, Revs revs, const QString& name, EditDone done = {});
  // Bumps `revs` after a run of restores that were sent with none, so that the pages fetch
  // once for the whole run (the edit history; see client/undo/).
  void restored(Revs revs) { revisions_.bump(revs); }
  // The commit's destination: "output_location" (namespace sorrelby) on the output root.
  void setOutputDirectory(const QString& folder, EditDone done = {});
  // The destination last set through this service (empty until then), for the commit notice.
  QString outputDirectory() const { return outputDirectory_; }

  // ---- definitions ----
  void activateDefinition(::sorrelby::v1::DefinitionType kind, const QString& label, EditDone done = {});
  void deactivateDefinition(::sorrelby::v1::DefinitionType kind, const QString& label, EditDone done = {});
  // Saves a definition (a table layout) as a job.
  void putDefinition(const ::sorrelby::v1::PutDefinitionRequest& request, JobDone done = {});

  // ---- jobs ----
  // Starts a job and follows it to its end; `started` gets the job index once accepted.
  void startJob(const JobRequest& request, JobDone done = {}, std::function<void(int)> started = {});
  // Follows a job the server already runs (started by an earlier call) as if started here.
  void followJob(int index, ::sorrelby::v1::JobType type, bool listed, JobDone done = {});
  // Asks the server to stop a running job before its next record; the job then ends failed
  // with "cancelled" and its end is reported as usual.
  void cancelJob(int index, EditDone done = {});
  // Empties the workspace.
  void reset(EditDone done = {});
  // Changes the virus scan settings the message sets; the server saves them.
  void setVirusScanSettings(const ::sorrelby::v1::VirusScanSettings& settings, EditDone done = {});

  // ---- the workspace file ----
  // Turns the server's autosave on or off (none: leaves it) and answers with the server's file
  // and recovery file; `done` gets nothing (ok false) when the server cannot be asked or is
  // older than workspace files.
  using FileDone = std::function<void(bool ok, const ::sorrelby::v1::WorkspaceFileResponse&)>;
  void workspaceFile(std::optional<bool> autosave, FileDone done = {});

 signals:
  // An edit call failed: `action` names it in the user's words, `error` says in plain words
  // what went wrong and what the user can do, `detail` is the call's own text.
  void editFailed(const QString& action, const QString& error, const QString& detail);
  // An add succeeded but left something out (system files skipped, links not followed):
  // `summary` is the server's line ("1,204 entries added; 3 system files skipped").
  void addLeftOut(const QString& summary);

 private:
  // `kept`: the edit's name in the history and its group, when it is a hand edit to report.
  struct Kept {
    QString name;
    EditGroup group;
  };
  template <class Req, class Resp>
  void edit(client::AsyncMethod<Req, Resp> method, Req request, const QString& action, Revs revs,
            EditDone done, std::optional<Kept> kept = std::nullopt);
  quint64 addEntry(::sorrelby::v1::JobType type, bool listed, const QString& payload = {});
  void dropEntry(quint64 key);
  void setIndex(quint64 key, int index);
  void setProgress(quint64 key, const ::sorrelby::v1::GetStatusResponse& status);
  void endEntry(quint64 key, const JobOutcome& outcome);
  // Follows an accepted job to its end, then bumps `revs` (and Jobs).
  void follow(quint64 key, int index, Revs revs, JobDone done);
  void addNext(QStringList remaining, EditDone done, bool any);
  void fail(const QString& action, const QString& error, const QString& detail, const EditDone& done);
  void failJob(const QString& action, const JobOutcome& outcome, const JobDone& done);

  client::RpcClient* rpc_;
  Revisions& revisions_;
  JobListCell jobs_;
  quint64 nextKey_ = 1;
  double pollScale_ = 1.0;
  bool excludeSystemFiles_ = false;
  QString outputDirectory_;
  EditRecorder* recorder_ = nullptr;
  int groupedInFlight_ = 0;  // writes of a group not yet answered
  Revs groupedRevs_;  // what the answered ones changed, bumped when none is left
};

}  // namespace sorrelby::service
