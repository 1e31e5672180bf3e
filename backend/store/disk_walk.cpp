#include "store/disk_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "metadata/fileinfo.h"

namespace sorrelby {

namespace {

std::string joinPath(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// A path as given, without trailing separators.
std::string cleanRoot(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// One thing the visitor is to be shown, in walk order.
struct Event {
  enum class Kind : uint8_t { Entry, StatFailed, FolderFailed };
  Kind kind = Kind::Entry;
  std::string path;
  // Entry: the entry's; FolderFailed: the folder's own.
  FileInformation info;
  // StatFailed, FolderFailed.
  Error err;
};

enum class Next { Go, Skip, Stop };

// Shows events to the visitor as a walk on one thread shows them, and keeps the outcome.
class Shower {
 public:
  explicit Shower(const EntryVisitor& fn) : fn_(fn) {}

  Next Show(const Event& e) {
    if (!skipped_.empty()) {
      // Read ahead below a folder the visitor skipped: never shown.
      if (e.path.compare(0, skipped_.size(), skipped_) == 0 &&
          (e.path.size() == skipped_.size() || e.path[skipped_.size()] == '/')) {
        return Next::Skip;
      }
      skipped_.clear();
    }
    switch (e.kind) {
      case Event::Kind::Entry: {
        Error r = fn_(e.path, &e.info, Error());
        if (r.IsSkipDir()) {
          if (e.info.isDir) skipped_ = e.path;
          return Next::Skip;
        }
        return stopOn(std::move(r));
      }
      case Event::Kind::StatFailed: {
        Error r = fn_(e.path, nullptr, e.err);
        return r.IsSkipDir() ? Next::Go : stopOn(std::move(r));
      }
      case Event::Kind::FolderFailed:
        return stopOn(fn_(e.path, &e.info, e.err));
    }
    return Next::Go;
  }

  const Error& Result() const { return result_; }

 private:
  Next stopOn(Error r) {
    if (!r) return Next::Go;
    result_ = std::move(r);
    return Next::Stop;
  }

  const EntryVisitor& fn_;
  std::string skipped_;
  Error result_;
};

// Where the walk puts its events: false ends it.
using Emit = std::function<Next(Event&&)>;

struct Listed {
  std::string path;
  Result<FileInformation> info;
};

// Reads one folder, stat'ing all its entries before showing any, then walks into its folders.
// False when the walk is to end.
bool walkDir(const std::string& path, const FileInformation& dirInfo, bool follow,
             const Emit& emit) {
  auto failed = [&](int e, const char* what) {
    Event ev{Event::Kind::FolderFailed, path, dirInfo, Error(what + path + ": " + ErrnoText(e))};
    return emit(std::move(ev)) != Next::Stop;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return failed(errno, "open ");
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int e = errno;
    ::close(fd);
    return failed(e, "open ");
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* de = ::readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    names.emplace_back(n);
    errno = 0;
  }
  if (errno != 0) {
    int e = errno;
    ::closedir(d);
    return failed(e, "readdirent ");
  }
  std::sort(names.begin(), names.end());
  std::vector<Listed> entries;
  entries.reserve(names.size());
  for (const std::string& n : names) {
    std::string child = joinPath(path, n);
    auto info = StatAt(fd, n.c_str(), child, false);
    entries.push_back({std::move(child), std::move(info)});
  }
  ::closedir(d);

  for (Listed& e : entries) {
    if (!e.info) {
      Event ev{Event::Kind::StatFailed, std::move(e.path), {}, std::move(e.info.err)};
      if (emit(std::move(ev)) == Next::Stop) return false;
      continue;
    }
    const bool isDir = e.info.value.isDir;
    // The folder's path is kept for walking into it; the event takes its own copy.
    Event ev{Event::Kind::Entry, isDir ? e.path : std::move(e.path), e.info.value, Error()};
    Next n = emit(std::move(ev));
    if (n == Next::Stop) return false;
    if (n == Next::Skip || !isDir) continue;
    if (!walkDir(e.path, e.info.value, false, emit)) return false;
  }
  return true;
}

// Events handed from the reading thread to the visiting one in chunks, at most kMaxChunks
// waiting at a time.
class EventQueue {
 public:
  static constexpr size_t kChunk = 256;
  static constexpr size_t kMaxChunks = 64;

  // Reading side. False once the visiting side has stopped.
  bool Push(std::vector<Event>&& chunk) {
    std::unique_lock lk(mu_);
    room_.wait(lk, [&] { return stopped_ || chunks_.size() < kMaxChunks; });
    if (stopped_) return false;
    chunks_.push_back(std::move(chunk));
    ready_.notify_one();
    return true;
  }
  void Finish(Error err) {
    std::lock_guard lk(mu_);
    finished_ = true;
    readError_ = std::move(err);
    ready_.notify_one();
  }

  // Visiting side. False when everything was taken and the reading side has finished.
  bool Pop(std::vector<Event>& out) {
    std::unique_lock lk(mu_);
    ready_.wait(lk, [&] { return !chunks_.empty() || finished_; });
    if (chunks_.empty()) return false;
    out = std::move(chunks_.front());
    chunks_.pop_front();
    room_.notify_one();
    return true;
  }
  void Stop() {
    std::lock_guard lk(mu_);
    stopped_ = true;
    room_.notify_one();
  }
  Error ReadError() {
    std::lock_guard lk(mu_);
    return readError_;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<Event>> chunks_;
  bool finished_ = false;
  bool stopped_ = false;
  Error readError_;
};

// The reading thread's work: the walk below `root`, its events queued in chunks.
void readAhead(const std::string& root, const FileInformation& rootInfo, EventQueue& q) {
  Error err;
  try {
    std::vector<Event> chunk;
    chunk.reserve(EventQueue::kChunk);
    bool open = true;
    Emit emit = [&](Event&& e) {
      chunk.push_back(std::move(e));
      if (chunk.size() < EventQueue::kChunk) return Next::Go;
      open = q.Push(std::move(chunk));
      chunk.clear();
      chunk.reserve(EventQueue::kChunk);
      return open ? Next::Go : Next::Stop;
    };
    walkDir(root, rootInfo, true, emit);
    if (open && !chunk.empty()) q.Push(std::move(chunk));
  } catch (const std::exception& e) {
    err = Error(std::string("reading ") + root + ": " + e.what());
  }
  q.Finish(std::move(err));
}

}  // namespace

Error WalkDisk(const std::string& given, const EntryVisitor& fn) {
  if (given.empty()) return fn(given, nullptr, Error("no path to add"));
  std::string root = cleanRoot(given);
  // The path the user chose is followed even when it is a link; links below it are not.
  auto info = StatPath(root, true);
  if (!info) return fn(root, nullptr, info.err);
  if (Error err = fn(root, &info.value, Error())) return err.IsSkipDir() ? Error() : err;
  if (!info.value.isDir) return {};

  Shower shower(fn);
  EventQueue q;
  std::thread reader;
  try {
    reader = std::thread(readAhead, std::cref(root), std::cref(info.value), std::ref(q));
  } catch (const std::system_error&) {
    // No thread to be had: walk on this one.
    walkDir(root, info.value, true, [&](Event&& e) { return shower.Show(e); });
    return shower.Result();
  }
  // The reader is stopped and waited for however this ends, a throwing visitor included.
  struct Join {
    EventQueue& q;
    std::thread& t;
    ~Join() {
      q.Stop();
      t.join();
    }
  } join{q, reader};
  std::vector<Event> chunk;
  while (q.Pop(chunk)) {
    for (const Event& e : chunk) {
      if (shower.Show(e) == Next::Stop) return shower.Result();
    }
  }
  if (Error err = q.ReadError()) return err;
  return shower.Result();
}

}  // namespace sorrelby
