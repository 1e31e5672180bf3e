#include "verify/fixity_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/paths.h"
#include "config/config.h"
#include "store/archive_contents.h"
#include "store/archive_fs_limits.h"
#include "store/archive_fs_sessions.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

FreshRead missing() {
  FreshRead r;
  r.state = FreshRead::State::Missing;
  return r;
}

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
    int e = errno;
    struct stat lst {};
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
  if (fd < 0 && errno == ENOENT && MakePrivateDirs(dir))
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string tmpl = dir + "/fixity-XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

// An unnamed copy in the cache folder whose bytes count against the cache's limit until it
// is closed.
class CacheCopy : public ReadCloser {
 public:
  explicit CacheCopy(int fd) : file_(fd) {}
  ~CacheCopy() override { Close(); }
  Result<size_t> Read(void* buf, size_t n) override { return file_.Read(buf, n); }
  Error Close() override {
    CacheBudget::Give(taken_);
    taken_ = 0;
    return file_.Close();
  }
  int Fd() const override { return file_.Fd(); }
  // Takes `n` more bytes from the cache's limit for `entry` of `archive`.
  Error Take(int64_t n, const std::string& entry, const std::string& archive) {
    if (Error err = CacheBudget::Take(n, entry, archive)) return err;
    taken_ += n;
    return {};
  }

 private:
  FileReadCloser file_;
  int64_t taken_ = 0;
};

// Archive entries are read only from files: an archive that is itself an entry is copied out
// first. Other streams are handed back as they are.
FreshRead asFile(FreshRead archive, Store& store, int32_t archiveId) {
  if (archive.state != FreshRead::State::Open || archive.reader->Fd() >= 0) return archive;
  const std::string recPath = store.Get(archiveId).path;
  std::string entryName = baseName(recPath), outerName = "its archive";
  if (auto c = std::dynamic_pointer_cast<ArchiveContents>(store.Contents(archiveId))) {
    entryName = c->archivePath();
    outerName = baseName(store.Get(c->archiveRec()).path);
  }
  std::string dir = config::CacheDir();
  if (dir.empty()) return unreadable(recPath + ": no cache folder to extract into");
  int fd = unnamedFile(dir);
  if (fd < 0) return unreadable(recPath + ": cannot extract into the cache folder " + dir + ": " +
                                ErrnoText(errno));
  auto copy = std::make_unique<CacheCopy>(fd);
  std::vector<char> buf(1 << 16);
  Error err;
  for (;;) {
    Result<size_t> got = archive.reader->Read(buf.data(), buf.size());
    if (!got) err = got.err;
    if (err || got.value == 0) break;
    if ((err = copy->Take(static_cast<int64_t>(got.value), entryName, outerName)))
      break;
    for (size_t done = 0; !err && done < got.value;) {
      ssize_t w = ::write(fd, buf.data() + done, got.value - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = Error(recPath + ": write to the cache folder: " + ErrnoText(errno));
      else done += static_cast<size_t>(w);
    }
  }
  archive.reader->Close();
  if (err) return unreadable(err.text());
  if (::lseek(fd, 0, SEEK_SET) != 0) return unreadable(recPath + ": " + ErrnoText(errno));
  return opened(std::move(copy));
}

// The entry read straight from a fresh read of its archive, nothing kept: an archive that
// changed on disk is listed afresh (archives are known by the identity of their file), and
// a job's reads of many entries of one archive share one pass over it.
FreshRead readAgain(Store& store, const ArchiveContents& entry) {
  const std::string archivePath = store.Get(entry.archiveRec()).path;
  FreshRead archive = asFile(OpenFresh(store, entry.archiveRec()), store, entry.archiveRec());
  if (archive.state != FreshRead::State::Open) return archive;
  Result<ReadCloserPtr> in =
      OpenEntry(std::move(archive.reader), baseName(archivePath), entry.archivePath());
  if (!in) {
    // OpenEntry's own text for an entry that is no longer in the archive.
    if (in.err.text().rfind("no entry ", 0) == 0) return missing();
    return unreadable(in.err.text());
  }
  return opened(std::move(in.value));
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
      if (auto entry = std::dynamic_pointer_cast<ArchiveContents>(store.Contents(id)))
        return readAgain(store, *entry);
      // A file on a disk image: read from the image, never from a copy made earlier.
      if (auto entry = std::dynamic_pointer_cast<EntryContents>(store.Contents(id))) {
        std::string container;
        Result<ReadCloserPtr> in = entry->OpenSource(store, id, container);
        if (!in) return unreadable(rec.path + ": " + in.err.text());
        return opened(std::move(in.value));
      }
      break;
    default:
      break;
  }
  Result<ReadCloserPtr> rc = GetReadCloser(store, id);
  if (!rc) return unreadable(rec.path + ": " + rc.err.text());
  return opened(std::move(rc.value));
}

}  // namespace sorrelby::jobs
