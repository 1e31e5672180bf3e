/*
 * Turns the output graph into a list of steps and looks for reasons to refuse it; nothing here
 * writes to disk. PlanCommit walks the graph once, checks each name and joins it to the names
 * above it, and the plan it returns is the input of the source, contents and collision checks, so
 * planning comes first. The source check compares files by device and inode, while the collision
 * check compares target paths as text. The checks stop at the first problem, except the collision
 * check, which gathers its targets into one message.
 */
#include "commit/commit_plan.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "commit/copy_file.h"
#include "metadata/field_path.h"
#include "packaging/output_jobs_contents.h"
#include "packaging/output_jobs_paths.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {
namespace {

// Checks what the file system and the commit itself allow for a name and its full path.
Error checkTarget(const std::string& name, const std::string& target, int32_t id) {
  if (name.size() > NAME_MAX) {
    return Errorf("cannot write %s: its name is %zu bytes long, but a file name can have at "
                  "most %d; shorten the output name of record %d",
                  target.c_str(), name.size(), NAME_MAX, static_cast<int>(id));
  }
  // A target of this form could be mistaken for a leftover of an earlier commit, and those are
  // removed.
  if (IsPartialName(name)) {
    return Errorf("cannot write %s: names of this form are kept for the commit's unfinished "
                  "files; rename record %d",
                  target.c_str(), static_cast<int>(id));
  }
  // The temporary file lies in the target's folder, so its name has to fit there too. For a target
  // with a very short name the temporary path is the longer one, and that length counts.
  size_t folder = target.size() - name.size();
  size_t longest = std::max(target.size(), folder + kPartialNameLength);
  // PATH_MAX includes the terminating NUL, so a path of PATH_MAX - 1 bytes is the longest one
  // accepted.
  if (longest >= PATH_MAX) {
    return Errorf("cannot write %s: its path is %zu bytes long, but a path can have at most "
                  "%d; choose a shorter output location or shorter names",
                  target.c_str(), longest, PATH_MAX - 1);
  }
  return Error();
}

// Identifies a file whatever path or hard link leads to it. Two keys are equal when neither is
// less than the other.
struct FileKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Follows symbolic links, so the key is that of the file behind a link. Empty for a path that is
// missing or not a regular file.
std::optional<FileKey> keyOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino};
}

// The archive file on disk that an entry's path ("/in/pack.zip/sub/a.txt") lies in: the
// longest leading part of the path that is a regular file.
class ArchiveFinder {
 public:
  // Cuts one element off the end per round: "/in/pack.zip/sub/a.txt" tries "/in/pack.zip/sub",
  // where stat fails, then "/in/pack.zip", a regular file. A folder ends the search, since what
  // lies above it can only be folders. Results are kept, so the entries of one archive share their
  // stat calls.
  std::optional<std::pair<FileKey, std::string>> Find(const std::string& entryPath) {
    std::string p = entryPath;
    for (;;) {
      size_t slash = p.rfind('/');
      if (slash == std::string::npos || slash == 0) return std::nullopt;
      p.resize(slash);
      auto [it, fresh] = seen_.try_emplace(p);
      if (fresh) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) {
          it->second = S_ISREG(st.st_mode) ? Found::File : Found::Folder;
          if (it->second == Found::File) keys_[p] = FileKey{st.st_dev, st.st_ino};
        } else {
          it->second = Found::Nothing;
        }
      }
      if (it->second == Found::File) return std::make_pair(keys_[p], p);
      if (it->second == Found::Folder) return std::nullopt;
    }
  }

 private:
  enum class Found { Nothing, File, Folder };
  std::unordered_map<std::string, Found> seen_;
  std::unordered_map<std::string, FileKey> keys_;
};

}  // namespace

Result<CommitPlan> PlanCommit(Store& store, const std::string& location) {
  CommitPlan plan;
  PathStack stack;
  Error err = store.WalkRead(OUTPUT_GRAPH, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec,
                                                                       int32_t id, int depth) {
    // The stack takes in each record before the early returns, because records that give no step
    // can still have descendants that do.
    stack.Visit(rec, depth);
    if (depth <= 0) return Error();
    CommitStep step;
    if (DirLike(rec.typ)) {
      step.kind = CommitStep::Kind::Folder;
    } else if (FileLikeConcrete(rec.typ)) {
      step.kind = CommitStep::Kind::Copy;
    } else if (FileLikeNotConcrete(rec.typ)) {
      step.kind = CommitStep::Kind::Produce;
    } else {
      return Error();  // groupings, pointers and the rest write nothing
    }
    std::string name = OutputName(rec);
    // Checked before joining: a name such as "../x" would otherwise lead the target out of its
    // folder.
    if (Error e = CheckOutputName(name, id)) return e;
    step.target = location + "/" + stack.Join(1, depth, name);
    if (Error e = checkTarget(name, step.target, id)) return e;
    step.id = id;
    step.typ = rec.typ;
    step.source = rec.path;
    step.size = rec.size;
    // Totals cover files alone and use the sizes in the records, not those on disk.
    if (step.kind != CommitStep::Kind::Folder) {
      ++plan.files;
      plan.bytes += rec.size;
    }
    plan.steps.push_back(std::move(step));
    return Error();
  });
  if (err) return err;
  return plan;
}

Error CheckSources(const CommitPlan& plan) {
  // Each file read, with what it is to the commit.
  std::map<FileKey, std::string> sources;
  ArchiveFinder archives;
  for (const CommitStep& s : plan.steps) {
    if (s.kind == CommitStep::Kind::Copy) {
      // A source the copy would refuse fails the commit here, before anything is written.
      struct stat st;
      if (Error e = CheckCopySource(s.target, s.source, &st)) return e;
      // When two records read one file, emplace keeps the first description.
      sources.emplace(FileKey{st.st_dev, st.st_ino}, "the source file " + s.source);
    } else if (s.typ == v1::RECORD_TYPE_ARCHIVE_FILE || s.typ == v1::RECORD_TYPE_ARCHIVE_ARCHIVE) {
      if (auto found = archives.Find(s.source)) {
        sources.emplace(found->first, "the archive " + found->second);
      }
    }
  }
  if (sources.empty()) return Error();
  for (const CommitStep& s : plan.steps) {
    if (s.kind == CommitStep::Kind::Folder) continue;
    struct stat st;
    // lstat does not follow a link at the target. A target that does not exist yet cannot be a
    // source either, so both are passed over.
    if (::lstat(s.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FileKey target{st.st_dev, st.st_ino};
    auto it = sources.find(target);
    if (it == sources.end()) continue;
    std::optional<FileKey> own;
    // Tells a record written onto its own source from one written onto another record's, which
    // gets the other message.
    if (s.kind == CommitStep::Kind::Copy) own = keyOf(s.source);
    if (own && !(*own < target) && !(target < *own)) {
      return Errorf("cannot write %s: the destination is the source file itself; choose an "
                    "output location outside the folders the files come from",
                    s.target.c_str());
    }
    return Errorf("cannot write %s: it is %s, which this commit reads; choose an output "
                  "location outside the folders the files come from",
                  s.target.c_str(), it->second.c_str());
  }
  return Error();
}

Error CheckProduced(Store& store, const CommitPlan& plan) {
  for (const CommitStep& s : plan.steps) {
    if (s.kind != CommitStep::Kind::Produce) continue;
    MaterialisablePtr contents = store.Contents(s.id);
    // The cast gives null for contents of another type and for a null pointer; such steps pass.
    if (auto* text = dynamic_cast<TextContents*>(contents.get())) {
      if (Error e = text->Check(store, s.id)) return e;
    }
  }
  return Error();
}

Error CheckCollisions(const CommitPlan& plan, const std::string& location) {
  // The views point into the plan's target strings, so the plan must not change while they are in
  // use.
  std::unordered_map<std::string_view, std::vector<size_t>> at;  // target -> steps
  std::vector<std::string_view> order;                            // targets in walk order
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    auto [it, fresh] = at.try_emplace(plan.steps[i].target);
    if (fresh) order.push_back(plan.steps[i].target);
    it->second.push_back(i);
  }
  ArchiveFinder archives;
  auto describe = [&](const CommitStep& s) {
    // An entry "/in/a.zip/dir/x.txt" is shown as "a.zip › dir/x.txt"; a plain file lies in a
    // folder, so its whole path is shown.
    if (auto found = archives.Find(s.source)) {
      std::string name = found->second.substr(found->second.rfind('/') + 1);
      return name + " \u203a " + s.source.substr(found->second.size() + 1);
    }
    return s.source;
  };
  std::string found;
  int targets = 0;
  for (std::string_view target : order) {
    const std::vector<size_t>& steps = at[target];
    bool file = false;
    // One file among the steps makes a shared target a collision, also when the others are
    // folders; folders alone merge.
    for (size_t i : steps) file |= plan.steps[i].kind != CommitStep::Kind::Folder;
    if (steps.size() < 2 || !file) continue;
    // With 12 such targets, ten are listed and the message ends in "and 2 more targets".
    if (++targets > 10) continue;  // counted, not listed
    std::string rel(target.substr(std::min(target.size(), location.size() + 1)));
    if (!found.empty()) found += "; ";
    found += std::to_string(steps.size()) + " records would be written to " + rel + ":";
    for (size_t n = 0; n < steps.size(); ++n) {
      found += n ? ", " : " ";
      found += describe(plan.steps[steps[n]]);
    }
  }
  if (targets == 0) return Error();
  if (targets > 10) found += "; and " + std::to_string(targets - 10) + " more targets";
  return Error(found + "; rename or unlink all but one of them");
}

Error CheckOutputName(const std::string& name, int32_t id) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    std::string shown = name;
    // The message is formatted with %s, which would end at a NUL and hide the rest of the name.
    for (char& c : shown) {
      if (c == '\0') c = '?';
    }
    return Errorf("invalid output name \"%s\" of record %d: a name must be a single file or "
                  "folder name",
                  shown.c_str(), static_cast<int>(id));
  }
  return Error();
}

}  // namespace sorrelby::jobs
