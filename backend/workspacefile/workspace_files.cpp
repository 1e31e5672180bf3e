#include "workspacefile/workspace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/count_text.h"
#include "common/log.h"
#include "workspacefile/reader.h"
#include "workspacefile/snapshot.h"
#include "workspacefile/source_check.h"

namespace sorrelby::wsfile {

struct WorkspaceFiles::Target {
  std::string path;
  bool recovery = false;
  FileLock lock;
  // Autosave's connection, opened at its first write.
  Db db;
  Writer writer;
  // The store's change count that the file holds.
  uint64_t mark = 0;
  // A write failed half way: the next one rewrites the whole file.
  bool broken = false;
};

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void removeWithJournals(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// Rolls a journal left beside `path` into it, so that the journal cannot be applied to the
// new file that is about to take its place.
void settleJournal(const std::string& path) {
  struct stat sb;
  if (::stat((path + "-wal").c_str(), &sb) != 0) return;
  {
    Db d;
    if (!d.Open(path, SQLITE_OPEN_READWRITE)) (void)d.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

// Temporary files of earlier saves of `path` that were cut off (a killed server): once the
// file's lock is ours, no save of it is under way but `keep`.
void removeStaleTemporaries(const std::string& path, const std::string& keep) {
  const std::string dir = folderOf(path);
  const std::string prefix = path.substr(path.rfind('/') + 1) + ".saving-";
  const std::string keepName = keep.substr(keep.rfind('/') + 1);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix || name.size() != prefix.size() + 6) continue;
    if (name != keepName) removeWithJournals(dir + "/" + std::string(name));
  }
  ::closedir(d);
}

Error syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return Error(ErrnoText(errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  return rc == 0 ? Error() : Error(ErrnoText(e));
}

}  // namespace

WorkspaceFiles::WorkspaceFiles(MemStore& store, std::string recoveryPath)
    : store_(store), recovery_(std::move(recoveryPath)), freshMark_(store.LastChange()) {
  thread_ = std::thread([this] { loop(); });
}

WorkspaceFiles::~WorkspaceFiles() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::string WorkspaceFiles::Path() {
  std::lock_guard op(opmu_);
  return target_ && !target_->recovery ? target_->path : std::string();
}

Error WorkspaceFiles::writeFull(const std::string& path, JobProgress* progress,
                                std::unique_ptr<Target>& out) {
  auto t = std::make_unique<Target>();
  t->path = path;
  t->recovery = path == recovery_;
  const bool same = target_ && target_->path == path;
  const std::string dir = folderOf(path);
  if (t->recovery) {
    // The data folder may not exist yet on a first run (nothing else was kept there).
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  }
  std::string tmp = path + ".saving-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Error("save " + path + ": cannot write in " + dir + ": " + ErrnoText(errno));
  ::fchmod(fd, 0644);
  auto fail = [&](const std::string& why) {
    ::close(fd);
    removeWithJournals(tmp);
    return Error("save " + path + ": " + why);
  };
  if (!same) {
    Result<FileLock> lock = FileLock::Take(path);
    if (!lock) {
      ::close(fd);
      removeWithJournals(tmp);
      return lock.err;
    }
    t->lock = std::move(lock.value);
  }
  removeStaleTemporaries(path, tmp);
  if (progress) progress->SetActivity("saving the workspace");
  Snapshot s = TakeAll(store_);
  {
    Db db;
    if (Error err = db.Open(tmp, SQLITE_OPEN_READWRITE)) return fail(err.text());
    // The temporary file is thrown away if anything fails: it needs no journal of its own.
    if (Error err = db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF")) {
      return fail(err.text());
    }
    if (Error err = Writer::Create(db)) return fail(err.text());
    if (Error err = t->writer.Write(db, s, store_, progress)) return fail(err.text());
    // Later writes (autosave) go through a write-ahead journal.
    if (Error err = db.Exec("PRAGMA journal_mode = WAL")) return fail(err.text());
  }
  if (::fsync(fd) != 0) return fail(ErrnoText(errno));
  ::close(fd);
  if (same) target_->db.Close();
  settleJournal(path);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    removeWithJournals(tmp);
    return Error("save " + path + ": " + ErrnoText(e));
  }
  // The rename itself lasts only once the folder is on disk.
  (void)syncPath(dir, O_RDONLY | O_DIRECTORY);
  if (same) t->lock = std::move(target_->lock);
  t->mark = s.mark;
  out = std::move(t);
  return Error();
}

Error WorkspaceFiles::Save(const std::string& path, JobProgress& progress) {
  if (path.empty()) return Error("save: no file named");
  std::lock_guard op(opmu_);
  std::unique_ptr<Target> t;
  if (Error err = writeFull(path, &progress, t)) return err;
  if (!t->recovery) dropRecovery();
  target_ = std::move(t);
  progress.SetSummary("workspace saved to " + path);
  return Error();
}

Error WorkspaceFiles::Open(const std::string& path, JobProgress& progress) {
  if (path.empty()) return Error("open: no file named");
  std::lock_guard op(opmu_);
  const bool same = target_ && target_->path == path;
  FileLock lock;
  if (!same) {
    Result<FileLock> l = FileLock::Take(path);
    if (!l) return l.err;
    lock = std::move(l.value);
  }
  Result<ReadOutcome> read = ReadFile(path, progress);
  if (!read) return read.err;
  SourceTally tally = CheckSources(*read.value.image.records, read.value.sources, progress);
  const size_t records = read.value.image.records->Size();
  auto t = std::make_unique<Target>();
  t->path = path;
  t->recovery = path == recovery_;
  t->writer = std::move(read.value.writer);
  t->mark = store_.Replace(std::move(read.value.image));
  if (same) {
    target_->db.Close();
    t->lock = std::move(target_->lock);
  } else {
    t->lock = std::move(lock);
    // The work the recovery file kept is gone from the workspace: it would only be offered
    // again, stale, at the next start.
    dropRecovery();
  }
  target_ = std::move(t);
  std::string summary = GroupedCount(static_cast<int64_t>(records - 3)) + " records opened";
  if (tally.changed > 0 || tally.missing > 0) {
    summary += "; source files changed: " + GroupedCount(tally.changed) +
               ", missing: " + GroupedCount(tally.missing) +
               " (query sorrelby:source_check=changed,missing)";
  }
  progress.SetSummary(summary);
  return Error();
}

void WorkspaceFiles::dropRecovery() {
  if (!target_ || !target_->recovery) return;
  target_->db.Close();
  removeWithJournals(target_->path);
  target_.reset();
}

void WorkspaceFiles::SetAutosave(bool on) {
  {
    std::lock_guard lk(mu_);
    autosave_ = on;
    touched_ = true;
  }
  cv_.notify_all();
  if (on) return;
  // Without autosave a recovery file would only grow stale.
  std::lock_guard op(opmu_);
  dropRecovery();
}

bool WorkspaceFiles::Autosave() {
  std::lock_guard lk(mu_);
  return autosave_;
}

void WorkspaceFiles::Touched() {
  std::lock_guard lk(mu_);
  touched_ = true;
}

bool WorkspaceFiles::AutosaveNow() {
  if (!Autosave()) return false;
  return autosaveStep();
}

bool WorkspaceFiles::autosaveStep() {
  std::lock_guard op(opmu_);
  if (!target_ || target_->broken) {
    // A workspace without a file starts its recovery file; a broken file is written anew.
    const std::string path = target_ ? target_->path : recovery_;
    // A workspace with only its roots is kept once a value was typed into them (the output
    // folder, bag-info, global metadata): that is work too.
    if (!target_ && store_.Size() <= 3 && store_.LastChange() == freshMark_) return false;
    std::unique_ptr<Target> t;
    if (Error err = writeFull(path, nullptr, t)) {
      Logf("autosave: %s\n", err.text().c_str());
      return false;
    }
    target_ = std::move(t);
    return true;
  }
  Target& t = *target_;
  if (!t.db.IsOpen()) {
    Error err = t.db.Open(t.path, SQLITE_OPEN_READWRITE);
    // In a write-ahead journal, NORMAL loses nothing when the process is killed; a power cut
    // may take the last writes, never the file.
    if (!err) err = t.db.Exec("PRAGMA synchronous = NORMAL");
    if (err) {
      t.db.Close();
      Logf("autosave %s: %s\n", t.path.c_str(), err.text().c_str());
      return false;
    }
  }
  Snapshot s = TakeChanges(store_, t.mark);
  if (Error err = t.writer.Write(t.db, s, store_, nullptr)) {
    Logf("autosave %s: %s\n", t.path.c_str(), err.text().c_str());
    t.broken = true;
    return false;
  }
  t.mark = s.mark;
  return true;
}

void WorkspaceFiles::loop() {
  std::optional<std::chrono::steady_clock::time_point> dirtySince;
  uint64_t seen = store_.LastChange();
  std::unique_lock lk(mu_);
  while (!stop_) {
    cv_.wait_for(lk, std::chrono::milliseconds(250));
    if (stop_) break;
    if (!autosave_) {
      dirtySince.reset();
      continue;
    }
    const uint64_t now = store_.LastChange();
    if (touched_ || now != seen) {
      touched_ = false;
      seen = now;
      if (!dirtySince) dirtySince = std::chrono::steady_clock::now();
    }
    if (dirtySince && std::chrono::steady_clock::now() - *dirtySince >= kAutosaveDelay) {
      dirtySince.reset();
      lk.unlock();
      autosaveStep();
      lk.lock();
    }
  }
}

void WorkspaceFiles::Close() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The last edits go into the workspace's own file; a recovery file is not needed after a
  // normal end.
  bool named;
  {
    std::lock_guard op(opmu_);
    named = target_ && !target_->recovery;
  }
  if (named && Autosave()) autosaveStep();
  std::lock_guard op(opmu_);
  dropRecovery();
  target_.reset();
}

}  // namespace sorrelby::wsfile
