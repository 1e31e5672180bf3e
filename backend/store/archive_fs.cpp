/*
 * Turns the flat entry list of an ArchiveIndex into an in-memory tree for a visitor, and copies
 * single entries out. WalkArchive reads the archive's headers first, places each entry under its
 * folders with ensureDir, and only then lets walkNode call the visitor, so nothing is visited when
 * the index cannot be built. ExtractEntry uses no tree: it opens the entry by name and streams it
 * through CopyIntoCache.
 */
#include "store/archive_fs.h"


#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "store/archive_fs_index.h"
#include "store/archive_fs_limits.h"
#include "store/archive_fs_reader.h"
#include "store/archive_fs_sessions.h"

namespace sorrelby {

namespace {

struct Node {
  FileInformation info;
  std::map<std::string, Node> children;  // byte order of names
};

// Walks down `path` one element at a time, creating what is missing: "a/b" makes "a" under the
// root, then "b" under that, and returns "b". An empty path returns the root itself. The pointer
// stays valid while other entries are added, because std::map does not move its nodes.
Node* ensureDir(Node& root, const std::string& path) {
  Node* cur = &root;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    Node& next = cur->children[path.substr(start, slash - start)];
    // A name used both as a file and as a folder becomes a folder so the tree stays a tree.
    next.info.isDir = true;
    cur = &next;
    start = slash + 1;
  }
  return cur;
}

Error walkNode(const Node& node, const std::string& p, const EntryVisitor& fn) {
  if (Error err = fn(p, &node.info, Error())) return err;
  if (!node.info.isDir) return {};
  for (const auto& [name, child] : node.children) {
    // Children of the root drop the "." prefix, so the paths passed on match normalised entry
    // names.
    std::string cp = p == "." ? name : p + "/" + name;
    if (Error err = walkNode(child, cp, fn)) return err;
  }
  return {};
}

}  // namespace

std::string NormaliseEntryName(std::string_view rawText) {
  std::string valid = ValidUtf8(rawText);
  std::string_view raw = valid;
  std::string out;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t slash = raw.find('/', start);
    if (slash == std::string_view::npos) slash = raw.size();
    std::string_view part = raw.substr(start, slash - start);
    // ".." is dropped, not resolved against the element before it: "a/../b" becomes "a/b", not
    // "b".
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = slash + 1;
  }
  return out;
}

Error WalkArchive(ReadCloser& rc, const std::string& name, const EntryVisitor& fn,
                  JobProgress* progress) {
  int fd = rc.Fd();
  auto reader = ArchiveReader::Open({fd, &rc}, name, progress);
  if (!reader) return reader.err;
  auto index = ArchiveIndex::Build(*reader.value);
  if (!index) return index.err;
  // Later reads of entries find the index instead of listing the archive again.
  if (fd >= 0) RememberIndex(fd, index.value);

  Node root;
  root.info.isDir = true;
  for (const IndexedEntry& e : index.value->entries) {
    if (e.name.empty()) continue;
    Node* node;
    if (e.isDir) {
      node = ensureDir(root, e.name);
    } else {
      size_t slash = e.name.rfind('/');
      Node* parent = slash == std::string::npos ? &root : ensureDir(root, e.name.substr(0, slash));
      node = &parent->children[slash == std::string::npos ? e.name : e.name.substr(slash + 1)];
      // A file under a name already used as a folder keeps the folder.
      if (!node->info.isDir) node->info.size = e.size;
    }
    if (e.hasModTime) {
      node->info.hasModTime = true;
      node->info.modTime = e.modTime;
    }
  }
  // An error from the visitor takes precedence over damage recorded in the index.
  if (Error err = walkNode(root, ".", fn)) return err;
  return index.value->stop;
}

Result<int64_t> ExtractEntry(ReadCloserPtr src, const std::string& name, const std::string& entry,
                             int outFd) {
  auto in = OpenEntry(std::move(src), name, entry);
  if (!in) return in.err;
  auto taken = CopyIntoCache(*in.value, entry, name, outFd);
  in.value->Close();
  return taken;
}

}  // namespace sorrelby
