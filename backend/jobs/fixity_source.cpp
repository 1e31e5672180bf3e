/*
 * Opens a record's bytes afresh and sorts the outcome into open, missing or unreadable. OpenFresh
 * chooses the route by record type: files and archives are opened on disk, archive entries are
 * extracted again, and other types go through GetReadCloser. For an entry, extractAgain calls
 * OpenFresh on the archive record, so nested archives recurse outwards, and a missing or
 * unreadable outer archive becomes the result for the entry.
 */
#include "jobs/fixity_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "config/config.h"
#include "store/archive_contents.h"
#include "store/archive_fs.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

FreshRead missing() {
  FreshRead r;
  r.state = FreshRead::State::Missing;
  return r;
}

// Sets the reason and leaves the state at FreshRead's default.
FreshRead unreadable(std::string reason) {
  FreshRead r;
  r.reason = std::move(reason);
  return r;
}

FreshRead opened(ReadCloserPtr rc) {
  FreshRead r;
  r.state = FreshRead::State::Open;
  r.reader = std::move(rc);
  return r;
}

FreshRead openOnDisk(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because the lstat below may overwrite errno.
    int e = errno;
    struct stat lst {};
    // stat follows links, so a dangling link looks like a missing file. lstat tells them apart:
    // the link still exists and is reported as unreadable, not missing.
    if ((e == ENOENT || e == ENOTDIR) && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
      return unreadable(path + ": the link points to nothing");
    if (e == ENOENT || e == ENOTDIR) return missing();
    return unreadable(path + ": " + ErrnoText(e));
  }
  Result<ReadCloserPtr> rc = OpenFile(path);
  if (!rc) return unreadable(rc.err.text());
  return opened(std::move(rc.value));
}

std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A file without a name (gone once closed); file systems without O_TMPFILE get a named one
// that is unlinked at once.
int unnamedFile(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // ENOENT can mean that the folder does not exist yet; it is made and the open is tried once
  // more.
  if (fd < 0 && errno == ENOENT && MakePrivateDirs(dir))
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Success and other errors, such as EACCES, return here with errno intact for the caller's
  // message. The three listed errors go on to the named file.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string tmpl = dir + "/fixity-XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

// The entry's bytes copied out of a fresh read of its archive.
FreshRead extractAgain(Store& store, const ArchiveContents& entry, const std::string& recPath) {
  FreshRead archive = OpenFresh(store, entry.archiveRec());
  if (archive.state != FreshRead::State::Open) return archive;
  std::string dir = config::CacheDir();
  if (dir.empty()) return unreadable(recPath + ": no cache folder to extract into");
  int fd = unnamedFile(dir);
  if (fd < 0) return unreadable(recPath + ": cannot extract into the cache folder " + dir + ": " +
                                ErrnoText(errno));
  auto copy = std::make_unique<FileReadCloser>(fd);
  std::string archiveName = baseName(store.Get(entry.archiveRec()).path);
  Error err = ExtractEntry(*archive.reader, archiveName, entry.archivePath(), fd);
  // Closed before `err` is looked at, so this happens on success and failure alike.
  archive.reader->Close();
  if (err) {
    // ExtractEntry's own text for an entry that is no longer in the archive.
    if (err.text().rfind("no entry ", 0) == 0) return missing();
    return unreadable(err.text());
  }
  // Extraction leaves the position behind the last byte written; without the rewind a reader would
  // begin at the end.
  if (::lseek(fd, 0, SEEK_SET) != 0) return unreadable(recPath + ": " + ErrnoText(errno));
  return opened(std::move(copy));
}

}  // namespace

FreshRead OpenFresh(Store& store, int32_t id) {
  Record rec = store.Get(id);
  switch (rec.typ) {
    case v1::RECORD_TYPE_FILE:
    case v1::RECORD_TYPE_ARCHIVE:
      return openOnDisk(rec.path);
    case v1::RECORD_TYPE_ARCHIVE_FILE:
    case v1::RECORD_TYPE_ARCHIVE_ARCHIVE:
      // An entry record whose contents are not ArchiveContents leaves the switch and is read
      // through GetReadCloser instead.
      if (auto entry = std::dynamic_pointer_cast<ArchiveContents>(store.Contents(id)))
        return extractAgain(store, *entry, rec.path);
      break;
    default:
      break;
  }
  Result<ReadCloserPtr> rc = GetReadCloser(store, id);
  if (!rc) return unreadable(rec.path + ": " + rc.err.text());
  return opened(std::move(rc.value));
}

}  // namespace sorrelby::jobs
