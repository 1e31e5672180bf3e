/*
 * Turns a walk over a disk folder or an archive into records of the input graph. AddPath and
 * AddArchiveEntries each hand their walker's entries to an AddContent, which filters them, fills
 * one reused record, counts it for the reports and finds its parent on a stack of open folders.
 * That stack needs a folder to be visited before its contents. AddPath puts the report counts into
 * the store itself, while AddArchiveEntries leaves them in its caller's Reports.
 */
#include "store/add_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/count_text.h"
#include "common/log.h"
#include "metadata/field_path.h"
#include "reports/query.h"
#include "reports/size_bucket.h"
#include "store/add_path_walker.h"
#include "store/archive_contents.h"
#include "store/disk_walk.h"
#include "store/read_closers.h"
#include "store/system_files.h"

namespace sorrelby {

namespace {

// The last element of a path ("/" for the root).
std::string_view lastElement(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  // With trailing slashes gone, "/a/b/" gives "b"; the size test keeps "/" from becoming an empty
  // name.
  if (slash == std::string_view::npos || p.size() == 1) return p;
  return p.substr(slash + 1);
}

// The folder part of a path: "." when there is none, "/" for entries of the root.
std::string_view folderPart(std::string_view p) {
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Adds a slash only where `dir` does not end in one: "/x/p.zip" and "pack/c.txt" give
// "/x/p.zip/pack/c.txt".
std::string joinPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

}  // namespace

// An empty rootPath selects disk mode, where paths are stored as they come. Any other value
// selects archive mode, where they are joined to the archive's own path.
AddContent::AddContent(Store& store, Reports& rep, int32_t rootId, std::string rootPath,
                       bool skipSystemFiles, JobProgress* progress)
    : store_(store), rep_(rep), root_id_(rootId), root_path_(std::move(rootPath)),
      archive_(!root_path_.empty()), skip_system_files_(skipSystemFiles), progress_(progress) {
  stack_.reserve(20);
}

// Remembers the last folder left out, so that what follows below it is dropped by prefix alone.
// The first entry outside that folder clears it, which relies on a folder's contents coming right
// after the folder. The slash test keeps "a/.Trashes2" from passing as a child of "a/.Trashes".
bool AddContent::leaveOut(const std::string& p, const FileInformation& info) {
  if (!left_out_dir_.empty()) {
    if (p.size() > left_out_dir_.size() && p.compare(0, left_out_dir_.size(), left_out_dir_) == 0 &&
        p[left_out_dir_.size()] == '/') {
      return true;
    }
    left_out_dir_.clear();
  }
  if (!IsSystemFile(lastElement(p))) return false;
  // Entries dropped by the prefix test above return before this, so a folder left out counts once,
  // whatever it holds.
  ++tally_.skipped;
  if (progress_ != nullptr) progress_->AddSkipped();
  if (info.isDir) left_out_dir_ = p;
  return true;
}

Error AddContent::operator()(const std::string& p, const FileInformation* info,
                             const Error& err) {
  // Returning the walker's error hands it back to the walk; no record is made for that entry.
  if (err) return err;
  // "." is the root of an archive walk; on disk it is a folder the user chose.
  if (archive_ && p == ".") return {};
  if (info == nullptr) return Error("no file information for " + p);
  // The path the user chose is added whatever its name.
  const bool chosen = first_ && !archive_;
  first_ = false;
  // Comes before the system file test, so an unfollowed link with such a name counts as a link,
  // not as skipped.
  if (info->unfollowedLink) {
    if (tally_.linksNotFollowed++ == 0) tally_.firstLink = p;
    return {};
  }
  if (skip_system_files_ && !chosen && leaveOut(p, *info)) {
    // A disk walk need not read what is left out; an archive walk has listed it already.
    return info->isDir && !archive_ ? Error::SkipDir() : Error();
  }

  // One record is rebuilt for every entry: the store keeps a packed copy, and the room of its
  // texts and lists serves the next entry.
  Record& rec = rec_;
  rec.typ = archive_ ? (info->isDir ? v1::RECORD_TYPE_ARCHIVE_DIRECTORY
                                    : v1::RECORD_TYPE_ARCHIVE_FILE)
                     : (info->isDir ? v1::RECORD_TYPE_DIRECTORY : v1::RECORD_TYPE_FILE);
  rec.skipSystemFiles = skip_system_files_;
  rec.size = info->size;
  if (archive_) {
    rec.path = joinPath(root_path_, p);
  } else {
    rec.path.assign(p);
  }
  static const Sym nsSym = Intern(SorrelbyNamespace), nameSym = Intern("input_name");
  // Slot 0 is kept for the name; file information goes in from index 1.
  if (rec.metadata.empty()) rec.metadata.resize(1);
  Meta& name = rec.metadata[0];
  name.ns = nsSym;
  name.name = nameSym;
  name.hasField = true;
  name.children.clear();
  // The name's own bytes, UTF-8 or not: a commit writes the file back under them, and two
  // names that differ only in bytes outside UTF-8 stay two names.
  name.value.assign(lastElement(p));

  bool fileLike = FileLike(rec.typ);
  if (fileLike) {
    // Folders take no part in these counts. A file without an extension is counted under "empty".
    rep_.Inc("sizes", SizeBucket(rec.size));
    std::string_view ext = Extension(p);
    rep_.Inc("extension", ext.empty() ? std::string("empty") : std::string(ext));
  }

  if (archive_) {
    // Drops what the previous entry left behind the name, since the record is reused and the
    // branches below may append nothing.
    rec.metadata.resize(1);
    if (info->hasTimes) {
      PutFileInfo(p, *info, rec.metadata, 1);
    } else if (auto base = BaseFileInfo(*info)) {
      rec.metadata.push_back(std::move(*base));
    }
    if (extras_ != nullptr) extras_->AddMetadata(p, rec.metadata);
  } else {
    PutFileInfo(p, *info, rec.metadata, 1);
  }
  // The month is counted only for a file that has a modification time and got metadata beyond its
  // name.
  if (rec.metadata.size() > 1 && fileLike && info->hasModTime) {
    rep_.Inc("modtime", YearMonth(info->modTime));
  }

  // Pops back to the folder holding this entry. After "F", "F/sub" and "F/sub/x.txt", the entry
  // "F/z.txt" has the folder part "F", so "F/sub" goes and "F" is the parent. If nothing matches,
  // the entry hangs under root_id_.
  std::string_view dir = folderPart(p);
  while (!stack_.empty() && stack_.back().first != dir) stack_.pop_back();
  int32_t parent = stack_.empty() ? root_id_ : stack_.back().second;

  int32_t id = store_.PutChild(parent, rec, v1::GRAPH_TYPE_INPUT);
  // A negative id is not counted as an entry added.
  if (id >= 0) ++tally_.added;
  if (fileLike) {
    if (archive_) {
      store_.PutContents(id, extras_ != nullptr ? extras_->Contents(p)
                                                : NewArchiveContents(root_id_, p, info->size));
    } else {
      // Nothing lies below a file on disk, so it stays off the stack.
      return {};
    }
  }
  stack_.emplace_back(p, id);
  return {};
}

namespace {

std::string countOf(int64_t n, const char* one, const char* many) {
  return GroupedCount(n) + " " + (n == 1 ? one : many);
}

// "1,204 entries added; 3 system files skipped; 2 links not followed, first: /a/b"
std::string summaryOf(const AddTally& t) {
  std::string s = countOf(t.added, "entry added", "entries added");
  if (t.skipped > 0) s += "; " + countOf(t.skipped, "system file skipped", "system files skipped");
  if (t.linksNotFollowed > 0) {
    s += "; " + countOf(t.linksNotFollowed, "link not followed", "links not followed") +
         ", first: " + t.firstLink;
  }
  return s;
}

}  // namespace

Error AddPath(const std::string& path, Store& store) {
  JobProgress progress;
  return AddPath(path, store, progress);
}

Error AddPath(const std::string& path, Store& store, JobProgress& progress,
              const AddPathOptions& opts) {
  v1::Field name;
  name.set_namespace_(std::string(SorrelbyNamespace));
  name.set_name("input_name");
  name.set_value("Input");
  FieldPath fp = MakePath({{std::string(SorrelbyNamespace), "input_name"}});
  // Done before the walk, so the input root is renamed even when the add then fails.
  store.UpdateField(INPUT_GRAPH, &fp, true, name);

  Reports rep;
  // The empty root path means disk mode, and -1 is the parent of the chosen path.
  AddContent walker(store, rep, -1, "", opts.excludeSystemFiles, &progress);
  EntryVisitor visit = walker.Visitor();
  progress.SetActivity("reading folders");
  Error err = WalkDisk(path, [&](const std::string& p, const FileInformation* info,
                                 const Error& e) -> Error {
    // Checked before the entry is visited, so a cancelled add makes no record for it; records made
    // earlier stay.
    if (progress.Cancelled()) return CancelledError();
    Error r = visit(p, info, e);
    // Counts entries that were left out or not followed as well, so this can exceed the number of
    // records.
    if (info != nullptr) progress.AddItemsDone();
    return r;
  });
  // Runs after a failed or cancelled walk too, so the reports also cover the records made before
  // it stopped.
  if (!rep.empty()) store.Increment(rep);
  const AddTally& tally = walker.Tally();
  if (tally.linksNotFollowed > 0) {
    Logf("add %s: %s (to folders or special files, or dangling), first: %s\n", path.c_str(),
         countOf(tally.linksNotFollowed, "link not followed", "links not followed").c_str(),
         tally.firstLink.c_str());
  }
  progress.SetSummary(summaryOf(tally));
  return err;
}

Error AddArchiveEntries(Store& store, int32_t archiveId, Reports& rep, JobProgress* progress) {
  Record rec = store.Get(archiveId);
  if (!FileLike(rec.typ)) return Error("not a file");
  auto src = GetReadCloser(store, archiveId);
  if (!src) return src.err;
  // The choice to skip system files comes from the archive's own record, so an add's option still
  // holds when its archives are unpacked later.
  AddContent walker(store, rep, archiveId, rec.path, rec.skipSystemFiles, progress);
  Error err = WalkArchive(*src.value, std::string(lastElement(rec.path)), walker.Visitor());
  // Closed whether or not the walk succeeded, before its error is returned.
  src.value->Close();
  return err;
}

}  // namespace sorrelby
