#include "commit/commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
// already there (a file, or a link that could lead out of the output location).
Error makeFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return Error();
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
        return makeFolder(s.target);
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

Error CommitJob(Store& store, JobProgress& progress) {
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
  Result<CommitPlan> plan = PlanCommit(store, location == "/" ? "" : location);
  if (!plan) return plan.err;
  if (Error e = CheckSources(plan.value)) return e;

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
