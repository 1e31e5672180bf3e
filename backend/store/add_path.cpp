#include "store/add_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "metadata/field_path.h"
#include "reports/query.h"
#include "reports/size_bucket.h"
#include "store/add_path_walker.h"
#include "store/archive_contents.h"
#include "store/read_closers.h"

namespace sorrelby {

namespace {

// The last element of a path ("/" for the root).
std::string_view lastElement(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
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

std::string joinPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// A path as given, without trailing separators (the walk compares folder parts with it).
std::string cleanRoot(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

struct DirEntry {
  std::string name;
  Result<FileInformation> info;
};

Error walkDir(const std::string& path, const FileInformation& dirInfo, bool follow,
              const EntryVisitor& fn) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return fn(path, &dirInfo, Error("open " + path + ": " + ErrnoText(errno)));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int e = errno;
    ::close(fd);
    return fn(path, &dirInfo, Error("open " + path + ": " + ErrnoText(e)));
  }
  std::vector<DirEntry> entries;
  errno = 0;
  while (struct dirent* de = ::readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    entries.push_back({n, {}});
    errno = 0;
  }
  if (errno != 0) {
    int e = errno;
    ::closedir(d);
    return fn(path, &dirInfo, Error("readdirent " + path + ": " + ErrnoText(e)));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (DirEntry& e : entries) e.info = StatAt(fd, e.name.c_str(), joinPath(path, e.name), false);
  ::closedir(d);

  for (DirEntry& e : entries) {
    std::string child = joinPath(path, e.name);
    if (!e.info) {
      if (Error err = fn(child, nullptr, e.info.err); err && !err.IsSkipDir()) return err;
      continue;
    }
    if (Error err = fn(child, &e.info.value, Error())) {
      if (err.IsSkipDir()) continue;
      return err;
    }
    if (e.info.value.isDir) {
      if (Error err = walkDir(child, e.info.value, false, fn)) return err;
    }
  }
  return {};
}

}  // namespace

AddContent::AddContent(Store& store, Reports& rep, int32_t rootId, std::string rootPath)
    : store_(store), rep_(rep), root_id_(rootId), root_path_(std::move(rootPath)),
      archive_(!root_path_.empty()) {
  stack_.reserve(20);
}

Error AddContent::operator()(const std::string& p, const FileInformation* info,
                             const Error& err) {
  if (err) return err;
  // "." is the root of an archive walk; on disk it is a folder the user chose.
  if (archive_ && p == ".") return {};
  if (info == nullptr) return Error("no file information for " + p);

  Record rec;
  rec.typ = archive_ ? (info->isDir ? v1::RECORD_TYPE_ARCHIVE_DIRECTORY
                                    : v1::RECORD_TYPE_ARCHIVE_FILE)
                     : (info->isDir ? v1::RECORD_TYPE_DIRECTORY : v1::RECORD_TYPE_FILE);
  rec.size = info->size;
  rec.path = archive_ ? joinPath(root_path_, p) : p;
  rec.metadata.reserve(3);
  static const Sym nsSym = Intern(SorrelbyNamespace), nameSym = Intern("input_name");
  Meta& name = rec.metadata.emplace_back();
  name.ns = nsSym;
  name.name = nameSym;
  // Names on disk need not be UTF-8, but the wire carries only UTF-8 text; the path keeps
  // the real bytes so that the file can still be opened.
  name.value = ValidUtf8(lastElement(p));

  bool fileLike = FileLike(rec.typ);
  if (fileLike) {
    rep_.Inc("sizes", SizeBucket(rec.size));
    std::string_view ext = Extension(p);
    rep_.Inc("extension", ext.empty() ? std::string("empty") : std::string(ext));
  }

  Forest fi;
  if (archive_) {
    if (auto base = BaseFileInfo(*info)) fi.push_back(std::move(*base));
  } else {
    fi = FileInfo(p, *info);
  }
  if (!fi.empty()) {
    for (Meta& m : fi) rec.metadata.push_back(std::move(m));
    if (fileLike && info->hasModTime) rep_.Inc("modtime", YearMonth(info->modTime));
  }

  std::string_view dir = folderPart(p);
  while (!stack_.empty() && stack_.back().first != dir) stack_.pop_back();
  int32_t parent = stack_.empty() ? root_id_ : stack_.back().second;

  int32_t id = store_.PutChild(parent, std::move(rec), v1::GRAPH_TYPE_INPUT);
  if (fileLike) {
    if (archive_) {
      store_.PutContents(id, NewArchiveContents(root_id_, p, info->size));
    } else {
      return {};
    }
  }
  stack_.emplace_back(p, id);
  return {};
}

Error WalkDisk(const std::string& given, const EntryVisitor& fn) {
  if (given.empty()) return fn(given, nullptr, Error("no path to add"));
  std::string root = cleanRoot(given);
  // The path the user chose is followed even when it is a link; links below it are not.
  auto info = StatPath(root, true);
  if (!info) return fn(root, nullptr, info.err);
  if (Error err = fn(root, &info.value, Error())) return err.IsSkipDir() ? Error() : err;
  if (!info.value.isDir) return {};
  return walkDir(root, info.value, true, fn);
}

Error AddPath(const std::string& path, Store& store) {
  JobProgress progress;
  return AddPath(path, store, progress);
}

Error AddPath(const std::string& path, Store& store, JobProgress& progress) {
  v1::Field name;
  name.set_namespace_(std::string(SorrelbyNamespace));
  name.set_name("input_name");
  name.set_value("Input");
  FieldPath fp = MakePath({{std::string(SorrelbyNamespace), "input_name"}});
  store.UpdateField(INPUT_GRAPH, &fp, true, name);

  Reports rep;
  AddContent walker(store, rep, -1, "");
  EntryVisitor visit = walker.Visitor();
  progress.SetActivity("reading folders");
  Error err = WalkDisk(path, [&](const std::string& p, const FileInformation* info,
                                 const Error& e) -> Error {
    if (progress.Cancelled()) return CancelledError();
    Error r = visit(p, info, e);
    if (info != nullptr) progress.AddItemsDone();
    return r;
  });
  if (!rep.empty()) store.Increment(rep);
  return err;
}

Error AddArchiveEntries(Store& store, int32_t archiveId, Reports& rep) {
  Record rec = store.Get(archiveId);
  if (!FileLike(rec.typ)) return Error("not a file");
  auto src = GetReadCloser(store, archiveId);
  if (!src) return src.err;
  AddContent walker(store, rep, archiveId, rec.path);
  Error err = WalkArchive(*src.value, std::string(lastElement(rec.path)), walker.Visitor());
  src.value->Close();
  return err;
}

}  // namespace sorrelby
