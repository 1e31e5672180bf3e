#include "commit/commit_renames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sorrelby::jobs {
namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes the file system that holds the open file `fd`.
Error syncFileSystem(int fd, const std::string& shownPath) {
  if (::syncfs(fd) != 0) return Error("flushing " + shownPath + " to disk: " + ErrnoText(errno));
  return Error();
}

}  // namespace

struct RenameQueue::State {
  State(JobProgress& p, size_t files, int64_t bytes)
      : progress(p), batchFiles(files), batchBytes(bytes) {}

  // Flushes `flushing` and renames its files; runs on the helper thread.
  void flusher() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stop || busy; });
      if (!busy) return;  // stopped with nothing left
      // One open file per file system; the files stay open (and named) until renamed.
      std::map<dev_t, std::pair<int, std::string>> systems;
      for (PartialFile& f : flushing) {
        struct stat st;
        if (::fstat(f.Fd(), &st) == 0) systems.try_emplace(st.st_dev, f.Fd(), f.Target());
      }
      lock.unlock();
      Error e;
      for (const auto& [dev, file] : systems) {
        if (Error fe = syncFileSystem(file.first, file.second); fe && !e) e = fe;
      }
      lock.lock();
      for (PartialFile& f : flushing) {
        if (aborted) {
          f.Discard();
        } else if (e) {
          failLocked(e);
          f.Discard();
        } else if (Error re = f.Rename()) {
          failLocked(re);
        } else {
          progress.AddItemsDone();
        }
      }
      flushing.clear();
      for (const auto& [dev, file] : systems) flushed.try_emplace(dev, folderOf(file.second));
      busy = false;
      cv.notify_all();
    }
  }

  void failLocked(const Error& e) {
    if (!err) err = e;
    abortLocked();
  }

  // Files waiting go at once; files being flushed lose their names now and are closed by the
  // helper when the flush returns.
  void abortLocked() {
    aborted = true;
    for (PartialFile& f : filling) f.Discard();
    filling.clear();
    fillingBytes = 0;
    for (PartialFile& f : flushing) ::unlink(f.TempPath().c_str());
  }

  // Hands the filling batch to the helper once it is free. Called with the lock held.
  void handOverLocked(std::unique_lock<std::mutex>& lock) {
    cv.wait(lock, [&] { return !busy; });
    if (aborted || filling.empty()) return;
    flushing.swap(filling);
    fillingBytes = 0;
    busy = true;
    cv.notify_all();
  }

  JobProgress& progress;
  const size_t batchFiles;
  const int64_t batchBytes;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<PartialFile> filling;   // the batch being filled by the commit
  int64_t fillingBytes = 0;
  std::vector<PartialFile> flushing;  // the batch the helper flushes and renames
  std::map<dev_t, std::string> flushed;  // file systems flushed, with a folder on each
  Error err;
  bool busy = false;  // the helper has a batch
  bool aborted = false;
  bool stop = false;
  bool finished = false;
};

RenameQueue::RenameQueue(JobProgress& progress, size_t batchFiles, int64_t batchBytes)
    : state_(std::make_shared<State>(progress, batchFiles == 0 ? 1 : batchFiles, batchBytes)) {
  std::thread([s = state_] { s->flusher(); }).detach();
}

RenameQueue::~RenameQueue() {
  std::lock_guard lock(state_->mu);
  if (!state_->finished) state_->abortLocked();
  state_->stop = true;
  state_->cv.notify_all();
}

Error RenameQueue::Push(PartialFile file) {
  State& s = *state_;
  struct stat st {};
  ::fstat(file.Fd(), &st);
  std::unique_lock lock(s.mu);
  if (s.aborted) {
    file.Discard();
    return s.err ? s.err : CancelledError();
  }
  s.filling.push_back(std::move(file));
  s.fillingBytes += st.st_size;
  if (s.filling.size() >= s.batchFiles || s.fillingBytes >= s.batchBytes) s.handOverLocked(lock);
  return s.err;
}

Error RenameQueue::Finish(const std::string& location) {
  State& s = *state_;
  std::map<dev_t, std::string> systems;
  {
    std::unique_lock lock(s.mu);
    s.handOverLocked(lock);
    s.cv.wait(lock, [&] { return !s.busy; });
    s.finished = true;
    if (s.err) return s.err;
    if (s.aborted) return CancelledError();
    systems = s.flushed;
  }
  struct stat st;
  if (::stat(location.c_str(), &st) == 0) systems.try_emplace(st.st_dev, location);
  // The renames, and the folders made for them, reach the disk too.
  for (const auto& [dev, path] : systems) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) continue;  // the folder went away: nothing of ours is left there to flush
    Error e = syncFileSystem(fd, path);
    ::close(fd);
    if (e) return e;
  }
  return Error();
}

void RenameQueue::Abort() {
  std::lock_guard lock(state_->mu);
  state_->abortLocked();
}

}  // namespace sorrelby::jobs
