#include "commit/commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "actions/metadata_search.h"
#include "commit/commit_plan.h"
#include "commit/commit_renames.h"
#include "commit/copy_file.h"
#include "common/log.h"
#include "metadata/field_path.h"
#include "metadata/fileinfo.h"
#include "packaging/output_jobs_contents.h"
#include "proto/record_kinds.h"
#include "store/archive_contents.h"
#include "store/archive_contents_plan.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace fs = std::filesystem;
namespace {

// A folder below the output location; an existing folder is used, but nothing else that is
// already there (a file, or a link that could lead out of the output location). A new folder
// copied from a folder on disk gets no wider permissions than its source (the umask may
// narrow them further), so private material stays private.
Error makeFolder(const std::string& dir, const std::string& source) {
  mode_t mode = 0777;
  struct stat src;
  if (!source.empty() && ::stat(source.c_str(), &src) == 0 && S_ISDIR(src.st_mode)) {
    mode = (src.st_mode & 0777) | S_IRWXU;  // the commit itself must still write into it
  }
  if (::mkdir(dir.c_str(), mode) == 0) return Error();
  int err = errno;
  if (err == EEXIST) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Error();
      if (S_ISLNK(st.st_mode)) {
        return Error("mkdir " + dir + ": a symbolic link is in the way; the commit does not " +
                     "write through links");
      }
    }
  }
  return Error("mkdir " + dir + ": " + std::strerror(err));
}

std::string lexicallyCanonical(const std::string& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) return fs::path(p).lexically_normal().string();
  return c.string();
}

bool inside(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// Refuses an output location at or below a folder from disk that the commit copies from:
// the copies would land among their own sources.
Error checkLocation(Store& store, const std::string& location) {
  std::string loc = lexicallyCanonical(location);
  Error found;
  store.WalkRead(OUTPUT_GRAPH, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec, int32_t, int) {
    if (rec.typ != v1::RECORD_TYPE_DIRECTORY || rec.path.empty()) return Error();
    std::string dir = lexicallyCanonical(rec.path);
    if (inside(loc, dir)) {
      found = Errorf("output location %s lies inside %s, which is being committed",
                     location.c_str(), rec.path.c_str());
      return found;
    }
    return Error();
  });
  return found;
}

// Removes the temporary files that an earlier, killed commit left in `dir`: a later commit
// would otherwise leave them among its own files (where a bag would count them).
void removeLeftovers(const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsPartialName(it->path().filename().string())) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(it->path().c_str());
    }
  }
}

// A bag is exactly what its manifests list: anything else in its folder would make it
// invalid. Unless the caller agreed to write over what is there, a bag commit refuses a
// folder that holds files or folders it does not write.
Error checkBagFolder(const CommitPlan& plan, const std::string& location) {
  const std::string declaration = location + "/bagit.txt";
  bool bag = false;
  std::set<std::string_view> targets;
  for (const CommitStep& s : plan.steps) {
    bag |= s.target == declaration;
    targets.insert(s.target);
  }
  if (!bag) return Error();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(location, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (IsPartialName(it->path().filename().string())) continue;  // removed before writing
    if (targets.count(path)) continue;
    return Errorf("the output folder %s already holds %s, which is not part of this bag; a "
                  "bag must hold only its own files: choose an empty folder, or commit with "
                  "overwrite to write the bag among them",
                  location.c_str(), path.c_str() + location.size() + 1);
  }
  return Error();
}

// One commit at a time per workspace: a second one would write the same files and find the
// output tree emptied under it.
class CommitGuard {
 public:
  explicit CommitGuard(const Store& store) : store_(&store) {
    std::lock_guard lock(mu());
    owned_ = running().insert(store_).second;
  }
  ~CommitGuard() {
    if (!owned_) return;
    std::lock_guard lock(mu());
    running().erase(store_);
  }
  bool Owned() const { return owned_; }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::set<const Store*>& running() {
    static std::set<const Store*> s;
    return s;
  }
  const Store* store_;
  bool owned_ = false;
};

bool isCancelled(const Error& e) { return e && e.text() == CancelledError().text(); }

std::string activityFor(Materialisable* contents) {
  if (auto* text = dynamic_cast<TextContents*>(contents)) return text->Activity();
  return "making generated files";
}

// Runs the planned steps in order; files go through the rename queue.
class Writer {
 public:
  Writer(Store& store, JobProgress& progress, const std::string& location, int64_t bytesTotal)
      : store_(store), progress_(progress), location_(location), queue_(progress),
        bytesTotal_(bytesTotal) {}

  Error Run(const CommitPlan& plan) {
    // Before the first file of this commit is queued: its own unfinished files look the same.
    std::set<std::string_view> folders{location_};
    for (const CommitStep& s : plan.steps) {
      if (s.kind == CommitStep::Kind::Folder) folders.insert(s.target);
    }
    for (std::string_view dir : folders) removeLeftovers(std::string(dir));
    for (const CommitStep& s : plan.steps) {
      if (progress_.Cancelled()) {
        queue_.Abort();
        return CancelledError();
      }
      Error e = step(s);
      if (isCancelled(e)) {
        queue_.Abort();
        return e;
      }
      if (e) {
        // Files complete before the failure still go into place, as a plain copy would.
        (void)queue_.Finish(location_);
        return e;
      }
    }
    progress_.SetActivity("flushing to disk");
    return queue_.Finish(location_);
  }

 private:
  Error step(const CommitStep& s) {
    switch (s.kind) {
      case CommitStep::Kind::Folder:
        return makeFolder(s.target, s.typ == v1::RECORD_TYPE_DIRECTORY ? s.source : "");
      case CommitStep::Kind::Copy: {
        progress_.SetActivity("copying files");
        Result<PartialFile> f = CopyToPartial(s.target, s.source, &progress_);
        if (!f) return f.err;
        return queue_.Push(std::move(f.value));
      }
      case CommitStep::Kind::Produce:
        return produce(s);
    }
    return Error();
  }

  Error produce(const CommitStep& s) {
    MaterialisablePtr contents = store_.Contents(s.id);
    if (!contents) return Error("no contents found");
    // Entries of archives and disk images are copied straight from their containers, nothing
    // kept in the cache.
    const bool streamed = dynamic_cast<EntryContents*>(contents.get()) != nullptr;
    if (!streamed && !contents->Materialised()) {
      progress_.SetActivity(activityFor(contents.get()));
      Error e;
      if (auto* text = dynamic_cast<TextContents*>(contents.get())) {
        e = text->Materialise(store_, s.id, progress_);
      } else {
        e = contents->Materialise(store_, s.id);
      }
      if (e) return e;
      // The size is known now; the bar's total follows.
      int64_t size = store_.Get(s.id).size;
      if (size != s.size) {
        bytesTotal_ += size - s.size;
        progress_.SetBytesTotal(bytesTotal_);
      }
    }
    progress_.SetActivity("copying files");
    Result<ReadCloserPtr> in =
        streamed ? contents->Stream(store_, s.id) : Result<ReadCloserPtr>(AsReadCloser(contents));
    if (!in) return in.err;
    Result<PartialFile> f = StreamToPartial(s.target, *in.value, &progress_);
    Error closeErr = in.value->Close();
    if (!f) return f.err;
    if (closeErr) return closeErr;
    keepModTime(s.id, f.value);
    return queue_.Push(std::move(f.value));
  }

  // An entry's file gets the modification time its record states, as a copied file does.
  void keepModTime(int32_t id, const PartialFile& f) {
    for (const Meta& m : store_.Get(id).metadata) {
      if (m.Namespace() != SorrelbyNamespace || m.Name() != "FileModifiedTime") continue;
      std::optional<int64_t> t = Rfc3339Seconds(m.value);
      if (!t) return;
      struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*t), 0}};
      ::futimens(f.Fd(), times);
      return;
    }
  }

  Store& store_;
  JobProgress& progress_;
  std::string location_;
  RenameQueue queue_;
  int64_t bytesTotal_;
};

}  // namespace

std::string OutputLocation(const Record& root) {
  const Meta* m = FindNode(root.metadata, SorrelbyNamespace, "output_location");
  return m ? m->value : std::string();
}

Error CommitJob(Store& store) {
  JobProgress progress;
  return CommitJob(store, progress);
}

Error CommitJob(Store& store, JobProgress& progress) { return CommitJob(store, progress, {}); }

Error CommitJob(Store& store, JobProgress& progress, const CommitOptions& options) {
  CommitGuard guard(store);
  if (!guard.Owned()) {
    return Error("a commit of this workspace is running; wait until it has ended");
  }
  if (store.Empty(v1::GRAPH_TYPE_OUTPUT)) return Error("nothing to commit");
  std::string location = OutputLocation(store.Get(OUTPUT_GRAPH));
  if (location.empty()) return Error("output location has not been set");
  if (location.find('\0') != std::string::npos) {
    return Error("output location holds a NUL character");
  }
  if (Error e = checkLocation(store, location)) return e;
  while (location.size() > 1 && location.back() == '/') location.pop_back();

  std::error_code ec;
  fs::create_directories(location, ec);
  if (ec) return Error("mkdir " + location + ": " + ec.message());

  progress.SetActivity("checking the output tree");
  const std::string base = location == "/" ? "" : location;
  Result<CommitPlan> plan = PlanCommit(store, base);
  if (!plan) return plan.err;
  if (Error e = CheckCollisions(plan.value, base)) return e;
  if (Error e = CheckSources(plan.value)) return e;
  if (Error e = CheckProduced(store, plan.value)) return e;
  if (!options.overwrite) {
    if (Error e = checkBagFolder(plan.value, base)) return e;
  }

  progress.SetItemsTotal(plan.value.files);
  progress.SetBytesTotal(plan.value.bytes);
  // Archive entries are read in the tree's order; those a pass over an archive moves past on
  // its way are kept aside until the commit gets to them.
  std::vector<int32_t> produced;
  for (const CommitStep& s : plan.value.steps) {
    if (s.kind == CommitStep::Kind::Produce) produced.push_back(s.id);
  }
  ArchiveReadPlan reads(store, produced, ArchiveReadPlan::Kind::kEveryInOrder);
  Writer writer(store, progress, location, plan.value.bytes);
  Error err = writer.Run(plan.value);
  if (err) {
    if (isCancelled(err)) {
      JobProgress::Snapshot s = progress.Read();
      Logf("commit to %s cancelled after %lld of %lld files; unfinished files were removed\n",
           location.c_str(), static_cast<long long>(s.itemsDone),
           static_cast<long long>(plan.value.files));
    }
    return err;
  }
  store.Purge(v1::GRAPH_TYPE_OUTPUT);
  store.Vacuum();
  return Error();
}

}  // namespace sorrelby::jobs
