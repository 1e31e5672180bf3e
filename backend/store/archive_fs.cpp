#include "store/archive_fs.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace sorrelby {

namespace {

// Feeds libarchive from a ReadCloser; a stream backed by a file is also seekable, which zip
// and 7z readers need to reach their central directories.
struct Source {
  ReadCloser* rc = nullptr;
  int fd = -1;
  std::vector<char> buf = std::vector<char>(1 << 16);
};

la_ssize_t readCb(struct archive* a, void* data, const void** out) {
  auto* s = static_cast<Source*>(data);
  auto got = s->rc->Read(s->buf.data(), s->buf.size());
  if (!got) {
    archive_set_error(a, EIO, "%s", got.err.text().c_str());
    return -1;
  }
  *out = s->buf.data();
  return static_cast<la_ssize_t>(got.value);
}

la_int64_t seekCb(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  off_t r = ::lseek(s->fd, static_cast<off_t>(offset), whence);
  return r < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(r);
}

la_int64_t skipCb(struct archive*, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  off_t cur = ::lseek(s->fd, 0, SEEK_CUR);
  off_t end = ::lseek(s->fd, 0, SEEK_END);
  if (cur < 0 || end < 0) return 0;
  la_int64_t n = std::min<la_int64_t>(request, end - cur);
  if (n < 0) n = 0;
  ::lseek(s->fd, cur + n, SEEK_SET);
  return n;
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

Error archiveError(struct archive* a, const std::string& name) {
  const char* msg = archive_error_string(a);
  return Error(name + ": " + (msg != nullptr ? msg : "cannot read the archive"));
}

Result<ArchivePtr> openArchive(Source& src, const std::string& name) {
  ArchivePtr a(archive_read_new());
  if (!a) return Error(name + ": out of memory");
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  archive_read_set_callback_data(a.get(), &src);
  archive_read_set_read_callback(a.get(), readCb);
  struct stat st {};
  if (src.fd >= 0 && ::fstat(src.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    archive_read_set_seek_callback(a.get(), seekCb);
    archive_read_set_skip_callback(a.get(), skipCb);
  }
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return archiveError(a.get(), name);
  return a;
}

std::string entryName(struct archive_entry* e) {
  const char* raw = archive_entry_pathname_utf8(e);
  if (raw == nullptr) raw = archive_entry_pathname(e);
  return raw == nullptr ? std::string() : NormaliseEntryName(raw);
}

// Header reads that only warn (names that do not convert to the locale, for example) are fine.
bool headerOk(int r) { return r == ARCHIVE_OK || r == ARCHIVE_WARN; }

struct Node {
  FileInformation info;
  std::map<std::string, Node> children;  // byte order of names
};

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
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = slash + 1;
  }
  return out;
}

Error WalkArchive(ReadCloser& rc, const std::string& name, const EntryVisitor& fn) {
  Source src;
  src.rc = &rc;
  src.fd = rc.Fd();
  auto a = openArchive(src, name);
  if (!a) return a.err;

  Node root;
  root.info.isDir = true;
  struct archive_entry* e = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.value.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (!headerOk(r)) return archiveError(a.value.get(), name);
    std::string n = entryName(e);
    if (n.empty()) continue;
    bool isDir = archive_entry_filetype(e) == AE_IFDIR;
    Node* node;
    if (isDir) {
      node = ensureDir(root, n);
    } else {
      size_t slash = n.rfind('/');
      Node* parent = slash == std::string::npos ? &root : ensureDir(root, n.substr(0, slash));
      node = &parent->children[slash == std::string::npos ? n : n.substr(slash + 1)];
      // A file under a name already used as a folder keeps the folder.
      if (!node->info.isDir) node->info.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    }
    if (archive_entry_mtime_is_set(e)) {
      node->info.hasModTime = true;
      node->info.modTime = archive_entry_mtime(e);
    }
  }
  return walkNode(root, ".", fn);
}

Error ExtractEntry(ReadCloser& rc, const std::string& name, const std::string& entry, int outFd) {
  Source src;
  src.rc = &rc;
  src.fd = rc.Fd();
  auto a = openArchive(src, name);
  if (!a) return a.err;

  bool found = false;
  std::vector<char> buf(1 << 16);
  struct archive_entry* e = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.value.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (!headerOk(r)) return archiveError(a.value.get(), name);
    if (archive_entry_filetype(e) == AE_IFDIR || entryName(e) != entry) continue;
    // A later entry of the same name replaces an earlier one.
    if (found && (::ftruncate(outFd, 0) != 0 || ::lseek(outFd, 0, SEEK_SET) != 0)) {
      return Error(name + ": cannot rewrite the extracted copy: " + std::strerror(errno));
    }
    found = true;
    for (;;) {
      la_ssize_t got = archive_read_data(a.value.get(), buf.data(), buf.size());
      if (got == 0) break;
      if (got < 0) return archiveError(a.value.get(), name);
      const char* p = buf.data();
      size_t left = static_cast<size_t>(got);
      while (left > 0) {
        ssize_t w = ::write(outFd, p, left);
        if (w < 0) {
          if (errno == EINTR) continue;
          return Error("write to the cache: " + std::string(std::strerror(errno)));
        }
        p += w;
        left -= static_cast<size_t>(w);
      }
    }
  }
  if (!found) return Error("no entry " + entry + " in " + name);
  return {};
}

}  // namespace sorrelby
