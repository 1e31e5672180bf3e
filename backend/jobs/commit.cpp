/*
 * Writes the output graph to disk and empties the graph when that has succeeded. CommitJob first
 * refuses an empty graph and a location inside a committed folder, then walks the graph with the
 * visitor from Commit. The visitor is a Committer, which keeps the folder names of the current
 * branch by depth and joins them to find where a record goes. It therefore needs each parent
 * visited before its children. Files come from disk through Copy or from stored contents through
 * WriteStream, and the first error ends the job with the graph kept.
 */
#include "jobs/commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/copy_file.h"
#include "jobs/metadata_search.h"
#include "metadata/field_path.h"
#include "proto/record_kinds.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace fs = std::filesystem;
namespace {

bool folderKind(RecordType t) {
  return t == v1::RECORD_TYPE_DIRECTORY || t == v1::RECORD_TYPE_VIRTUAL_DIRECTORY ||
         t == v1::RECORD_TYPE_ARCHIVE_DIRECTORY;
}

bool producedKind(RecordType t) {
  return t == v1::RECORD_TYPE_VIRTUAL_FILE || t == v1::RECORD_TYPE_ARCHIVE_FILE ||
         t == v1::RECORD_TYPE_ARCHIVE_ARCHIVE;
}

bool concreteKind(RecordType t) {
  return t == v1::RECORD_TYPE_FILE || t == v1::RECORD_TYPE_ARCHIVE;
}

// A folder below the output location; an existing folder is used, but nothing else that is
// already there (a file, or a link that could lead out of the output location).
Error makeFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return Error();
  // Saved at once, because the lstat below may overwrite errno before the message is made.
  int err = errno;
  if (err == EEXIST) {
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a link to a folder as a
    // folder.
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

// Makes two paths comparable. The part that exists has its links resolved and the rest is only
// tidied, so a location not yet created works too: "/c/coll/sub/../out" becomes "/c/coll/out" when
// "/c/coll" is a plain folder.
std::string lexicallyCanonical(const std::string& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) return fs::path(p).lexically_normal().string();
  return c.string();
}

// The character after the prefix must be a slash: with `dir` "/a/b", "/a/b/c" is inside and
// "/a/bc" is not. The root needs its own case because it already ends in the slash.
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
      // Kept outside the lambda, as the result of WalkRead is not used.
      found = Errorf("output location %s lies inside %s, which is being committed",
                     location.c_str(), rec.path.c_str());
      return found;
    }
    return Error();
  });
  return found;
}

// `stack_` holds the output location at index 0 and, at each deeper index, the folder name of the
// record last visited there, or an empty string if that record makes no folder.
class Committer {
 public:
  explicit Committer(Store& store) : store_(store) {}

  Error Visit(const Record& rec, int32_t id, int depth) {
    // Must come before the size test, where a negative depth would turn into a huge unsigned
    // number.
    if (depth < 0) depth = 0;
    if (stack_.size() <= static_cast<size_t>(depth)) stack_.resize(depth + 1);

    if (RootTyp(rec.typ)) {
      std::string loc = OutputLocation(rec);
      if (loc.empty()) return Error("output location has not been set");
      // System calls end a path at the first NUL and would use a shortened location.
      if (loc.find('\0') != std::string::npos) {
        return Error("output location holds a NUL character");
      }
      stack_[depth] = loc;
      std::error_code ec;
      fs::create_directories(loc, ec);
      if (ec) return Error("mkdir " + loc + ": " + ec.message());
      return Error();
    }
    if (folderKind(rec.typ)) {
      std::string name = OutputName(rec);
      // Checked before the name is joined to a path, so that a name such as "../x" never reaches
      // the disk.
      if (Error e = CheckOutputName(name, id)) return e;
      std::string dir = currentDir(depth) + "/" + name;
      stack_[depth] = name;
      return makeFolder(dir);
    }
    // Removes the name of an earlier folder at this depth. Without it, a file in a grouping that
    // follows the folder "Early" would be written into "Early".
    stack_[depth].clear();
    if (producedKind(rec.typ)) {
      std::string name = OutputName(rec);
      if (Error e = CheckOutputName(name, id)) return e;
      return writeProduced(currentDir(depth) + "/" + name, id);
    }
    if (concreteKind(rec.typ)) {
      std::string name = OutputName(rec);
      if (Error e = CheckOutputName(name, id)) return e;
      return Copy(currentDir(depth) + "/" + name, rec.path);
    }
    return Error();  // groupings, pointers and the rest write nothing
  }

 private:
  // Joins only the entries above `depth`. Deeper entries may be left from another branch and are
  // not read.
  std::string currentDir(int depth) const {
    std::string dir = stack_[0];
    for (int d = 1; d < depth; ++d) {
      if (!stack_[d].empty()) dir += "/" + stack_[d];
    }
    return dir;
  }

  Error writeProduced(const std::string& target, int32_t id) {
    MaterialisablePtr contents = store_.Contents(id);
    if (!contents) return Error("no contents found");
    if (!contents->Materialised()) {
      // Before the target is opened, so contents that cannot be produced leave no file behind.
      if (Error e = contents->Materialise(store_, id)) return e;
    }
    ReadCloserPtr in = AsReadCloser(contents);
    Error err = WriteStream(target, *in);
    // Closed after a failed write as well; the write error is then the one returned.
    Error closeErr = in->Close();
    return err ? err : closeErr;
  }

  Store& store_;
  std::vector<std::string> stack_;
};

}  // namespace

std::string OutputLocation(const Record& root) {
  const Meta* m = FindNode(root.metadata, SorrelbyNamespace, "output_location");
  return m ? m->value : std::string();
}

Error CheckOutputName(const std::string& name, int32_t id) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    // The message is formatted with %s, which stops at a NUL, so each one is shown as "?".
    std::string shown = name;
    for (char& c : shown) {
      if (c == '\0') c = '?';
    }
    return Errorf("invalid output name \"%s\" of record %d: a name must be a single file or "
                  "folder name",
                  shown.c_str(), static_cast<int>(id));
  }
  return Error();
}

WalkFunc Commit(Store& store) {
  // Shared, so that copies of the returned function work on one stack. Each call of Commit starts
  // with an empty one, and `store` must outlive the function.
  auto c = std::make_shared<Committer>(store);
  return [c](const Record& rec, int32_t id, int depth) { return c->Visit(rec, id, depth); };
}

Error CommitJob(Store& store) {
  if (store.Empty(v1::GRAPH_TYPE_OUTPUT)) return Error("nothing to commit");
  std::string location = OutputLocation(store.Get(OUTPUT_GRAPH));
  // An unset location is left to the root's visit, which reports it.
  if (!location.empty()) {
    if (Error e = checkLocation(store, location)) return e;
  }
  if (Error e = store.Walk(OUTPUT_GRAPH, v1::GRAPH_TYPE_OUTPUT, Commit(store))) return e;
  // Reached only when every record was written. After an error the graph stays, and files already
  // written are not removed here.
  store.Purge(v1::GRAPH_TYPE_OUTPUT);
  store.Vacuum();
  return Error();
}

}  // namespace sorrelby::jobs
