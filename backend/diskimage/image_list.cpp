// DiskImage::List: the folders and files of every file system of the image.
#include <algorithm>
#include <set>

#include "diskimage/disk_image.h"
#include "diskimage/disk_image_impl.h"
#include "common/utf8.h"
#include "diskimage/fs_details.h"

namespace sorrelby::diskimage {

namespace {

// The root is walked at depth 0, so a folder at depth 256 is still read. One at 257 gets its own
// entry, but its children are left out without an error. This bounds the recursion of walk.
constexpr int kMaxDepth = 256;

// One directory entry copied out of the library's handles, so that they can be closed before the
// children are sorted and walked. `entry.path` stays empty until walk sets it, because markClashes
// may still change `name`.
struct Child {
  std::string name;
  bool isDir = false;
  TSK_INUM_T inum = 0;
  ImageEntry entry;
};

int64_t known(int64_t t, int64_t fallback) { return t > 0 ? t : fallback; }

// Both the name and its metadata must say regular file or folder, so links, devices and names
// without metadata are left out. describe relies on this for its unchecked use of both pointers.
bool listable(const TSK_FS_FILE* f, const TSK_FS_INFO* fs, bool withDeleted) {
  const TSK_FS_NAME* n = f->name;
  if (n == nullptr || n->name == nullptr) return false;
  std::string_view name(n->name);
  if (name.empty() || name == "." || name == "..") return false;
  if (n->type != TSK_FS_NAME_TYPE_REG && n->type != TSK_FS_NAME_TYPE_DIR) return false;
  const TSK_FS_META* m = f->meta;
  if (m == nullptr) return false;
  if (m->type != TSK_FS_META_TYPE_REG && m->type != TSK_FS_META_TYPE_DIR) return false;
  // The file system's own files: NTFS's "$MFT" and company, FAT's volume label.
  if (TSK_FS_TYPE_ISNTFS(fs->ftype) && name[0] == '$' && m->addr < 32) return false;
  if (TSK_FS_TYPE_ISFAT(fs->ftype) && name.find("(Volume Label Entry)") != std::string::npos)
    return false;
  bool deleted = (n->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
  if (!deleted) return true;
  // A deleted name whose metadata now serves another file shows nothing of its own.
  return withDeleted && (m->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
}

// Walks one file system and appends to a list shared with the other runs. It keeps references to
// its arguments, so it must not outlive the call that made it. `seen_` belongs to one instance
// because inode numbers are unique only within one file system.
class Lister {
 public:
  Lister(DiskImage::Impl& impl, const std::string& name, const FileSystem& fs, bool withDeleted,
         std::vector<ImageEntry>& out, JobProgress* progress)
      : impl_(impl), name_(name), fs_(fs), withDeleted_(withDeleted), out_(out),
        progress_(progress), attrs_(fs.fs), type_(FileSystemName(fs.fs)),
        localTime_(TSK_FS_TYPE_ISFAT(fs.fs->ftype)) {}

  Error Run() { return walk(fs_.fs->root_inum, fs_.folder, false, 0); }

 private:
  // Goes depth first: a folder's entry comes before its contents. An error ends the whole walk,
  // and what was already appended stays in `out_`.
  Error walk(TSK_INUM_T inum, const std::string& prefix, bool inDeleted, int depth) {
    if (progress_ != nullptr && progress_->Cancelled()) return CancelledError();
    // A folder reached a second time is not entered again, which stops loops in a damaged or
    // deleted tree.
    if (depth > kMaxDepth || !seen_.insert(inum).second) return {};
    TSK_FS_DIR* dir = tsk_fs_dir_open_meta(fs_.fs, inum);
    if (dir == nullptr) {
      // What is left of a deleted folder is often overwritten: not damage of the image.
      if (inDeleted) {
        tsk_error_reset();
        return {};
      }
      return impl_.damage(name_, "cannot read the folder " + (prefix.empty() ? "/" : prefix),
                          fs_.fs);
    }
    std::vector<Child> children;
    for (size_t i = 0; i < tsk_fs_dir_getsize(dir); ++i) {
      TSK_FS_FILE* f = tsk_fs_dir_get(dir, i);
      if (f == nullptr) {
        tsk_error_reset();
        continue;
      }
      if (listable(f, fs_.fs, withDeleted_)) children.push_back(describe(f));
      // Closing frees the name and metadata of `f`, so describe has to run first.
      tsk_fs_file_close(f);
    }
    // Closed before the recursion, so a deep tree never holds more than one folder open.
    tsk_fs_dir_close(dir);
    // The stable sort keeps equal names in directory order, which decides the numbers markClashes
    // gives them.
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.name < b.name; });
    markClashes(children);
    for (Child& c : children) {
      c.entry.path = prefix.empty() ? c.name : prefix + "/" + c.name;
      out_.push_back(c.entry);
      if (!c.isDir) continue;
      // A copy, since the recursion appends to `out_` and may move its elements while `prefix` is
      // still in use.
      std::string path = out_.back().path;
      // Once inside a deleted folder, everything below counts as such when a folder cannot be
      // read, even if its own name is not flagged.
      if (Error err = walk(c.inum, path, inDeleted || c.entry.deleted, depth + 1)) return err;
    }
    return {};
  }

  Child describe(TSK_FS_FILE* f) {
    Child c;
    c.name = ValidName(f->name->name);
    const TSK_FS_META* m = f->meta;
    c.isDir = m->type == TSK_FS_META_TYPE_DIR;
    c.inum = m->addr;
    ImageEntry& e = c.entry;
    e.deleted = (f->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
    e.fileSystem = type_;
    e.localTime = localTime_;
    e.attributes = attrs_.Of(f);
    e.address = {fs_.offset, m->addr};
    FileInformation& info = e.info;
    info.isDir = c.isDir;
    info.size = c.isDir ? 0 : m->size;
    // ISO 9660 keeps one recording time, which the library gives as the creation time.
    int64_t mtime = m->mtime > 0 ? m->mtime : m->crtime;
    info.hasModTime = mtime > 0;
    info.modTime = mtime;
    info.hasTimes = true;
    info.writeTime = mtime;
    // Times that are not recorded take the write time: a `crtime` of 0 with a `mtime` of 1000
    // gives a creation time of 1000.
    info.creationTime = known(m->crtime, mtime);
    info.accessTime = known(m->atime, mtime);
    info.changeTime = known(m->ctime, mtime);
    return c;
  }

  // A deleted entry named as a live one (or another deleted one) in the same folder.
  static void markClashes(std::vector<Child>& children) {
    // Live names are collected first, because a deleted entry may come before the live one it
    // clashes with.
    std::set<std::string> live;
    for (const Child& c : children) {
      if (!c.entry.deleted) live.insert(c.name);
    }
    for (Child& c : children) {
      if (!c.entry.deleted) continue;
      std::string name = c.name;
      // With a live "a.txt" and two deleted ones, the deleted become "a.txt (deleted)" and "a.txt
      // (deleted 2)". A deleted name that clashes with nothing is kept as it is.
      for (int n = 1; live.count(name) > 0; ++n) {
        name = c.name + (n == 1 ? " (deleted)" : " (deleted " + std::to_string(n) + ")");
      }
      c.name = name;
      live.insert(name);
    }
  }

  // A slash inside a name would read as another folder level in the path, so "a/b" becomes "a_b".
  static std::string ValidName(const char* raw) {
    std::string s = ValidUtf8(raw);
    for (char& ch : s) {
      if (ch == '/') ch = '_';
    }
    return s;
  }

  DiskImage::Impl& impl_;
  const std::string& name_;
  const FileSystem& fs_;
  bool withDeleted_;
  std::vector<ImageEntry>& out_;
  JobProgress* progress_;
  AttributeReader attrs_;
  std::string type_;
  bool localTime_;
  std::set<TSK_INUM_T> seen_;
};

}  // namespace

// Appends to `out` without clearing it, and holds the image's lock for the whole listing. The
// first error also ends the listing of the file systems that follow.
Error DiskImage::List(bool withDeleted, std::vector<ImageEntry>& out, JobProgress* progress) {
  std::lock_guard lock(impl_->mu);
  for (const FileSystem& fs : impl_->fss) {
    if (!fs.folder.empty()) {
      ImageEntry folder;
      folder.path = fs.folder;
      folder.info.isDir = true;
      out.push_back(folder);
    }
    // The folder entry above is added even for a file system that could not be opened, so it still
    // shows in the list.
    if (fs.fs == nullptr) continue;
    if (Error err = Lister(*impl_, name_, fs, withDeleted, out, progress).Run()) return err;
  }
  return {};
}

}  // namespace sorrelby::diskimage
