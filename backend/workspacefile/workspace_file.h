#pragma once
// Workspace files: the whole workspace (records, both trees, unlinked records, counters,
// generated files) saved to one SQLite database with the extension ".sorrelby", and opened
// again. The layout of the file is written down in the README.
//
// Contract:
// - Save writes a copy of the workspace as it was when the save began (edits made meanwhile go
//   to the next write) into a temporary file beside the target, flushes it and renames it over
//   the target: an interrupted or failed save leaves the earlier file as it was.
// - Open reads and checks the whole file before it replaces the workspace in one step; a file
//   that is damaged, newer or not ours gives one error and changes nothing. It then compares
//   each source file with what was saved (one stat each) and marks the records whose file is
//   missing or changed (source_check.h).
// - The file a server has saved or opened is locked (file_lock.h) until another takes its
//   place or the server ends: a second server gets "… is in use by another Sorrelby".
// - Autosave, when on, keeps the current file (or, for a workspace never saved, the recovery
//   file in the data folder) up to date: a background thread writes only what changed, a few
//   seconds after a change, each write one SQLite transaction in the file's WAL journal. A
//   killed server loses at most the edits of the last kAutosaveDelay plus one write.
//
// Save and Open run one at a time; requests keep being served while they run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/job_progress.h"
#include "memstore/memstore.h"
#include "workspacefile/file_lock.h"
#include "workspacefile/sqlite_db.h"
#include "workspacefile/writer.h"

namespace sorrelby::wsfile {

// The file extension of workspace files.
inline constexpr const char* kExtension = ".sorrelby";
// How long after a change autosave writes it.
inline constexpr std::chrono::milliseconds kAutosaveDelay{2000};

class WorkspaceFiles {
 public:
  // `recoveryPath`: where autosave keeps a workspace that has no file of its own.
  WorkspaceFiles(MemStore& store, std::string recoveryPath);
  // Stops autosave; the recovery file stays (only Close removes it).
  ~WorkspaceFiles();
  WorkspaceFiles(const WorkspaceFiles&) = delete;
  WorkspaceFiles& operator=(const WorkspaceFiles&) = delete;

  Error Save(const std::string& path, JobProgress& progress);
  Error Open(const std::string& path, JobProgress& progress);
  void SetAutosave(bool on);
  bool Autosave();
  // Something may have changed that the change count of the records does not show (an edit
  // of a tree): autosave looks soon.
  void Touched();
  // The file the workspace is kept in; empty when it has none.
  std::string Path();
  const std::string& RecoveryPath() const { return recovery_; }
  // Ends autosave after a last write and removes the recovery file: the server ends normally.
  void Close();
  // Writes what changed now (autosave's step, for tests and benches); false when autosave is
  // off or nothing needed writing.
  bool AutosaveNow();

 private:
  struct Target;
  void loop();
  Error writeFull(const std::string& path, JobProgress* progress, std::unique_ptr<Target>& out);
  bool autosaveStep();
  // Removes the recovery file when it is the current target (under opmu_).
  void dropRecovery();

  MemStore& store_;
  const std::string recovery_;
  // The records' change count of the workspace as it started: until it moves or content comes,
  // there is nothing to recover.
  const uint64_t freshMark_;
  // One save, open or autosave write at a time.
  std::mutex opmu_;
  std::unique_ptr<Target> target_;  // guarded by opmu_
  // Guards the fields below and wakes the autosave thread.
  std::mutex mu_;
  std::condition_variable cv_;
  bool autosave_ = false;
  bool touched_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sorrelby::wsfile
