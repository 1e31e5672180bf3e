#include "store/archive_contents.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>

#include "store/archive_fs.h"
#include "store/archive_fs_limits.h"
#include "store/archive_fs_sessions.h"
#include "store/read_closers.h"
#include "store/store.h"

namespace sorrelby {

namespace {

std::string baseName(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  size_t slash = p.rfind('/', end - 1);
  return slash == std::string::npos ? p.substr(0, end) : p.substr(slash + 1, end - slash - 1);
}

// Extracted copies, least recently used first. When the cache folder would pass its limit,
// the oldest copies are removed; readers that have one open keep reading it, and the next read
// of such an entry extracts it again. Lock order: an entry's own lock, then this list's; the
// list takes entry locks only with try_lock.
struct Copies {
  std::mutex mu;
  std::list<ArchiveContents*> lru;
};

Copies& copies() {
  static auto* c = new Copies;  // never destroyed: entries may outlive static destruction
  return *c;
}

}  // namespace

Error Unmaterialised() { return Error("not yet materialised"); }

int64_t ArchiveContents::Reclaim(int64_t bytes) {
  Copies& c = copies();
  std::lock_guard lock(c.mu);
  int64_t freed = 0;
  for (auto it = c.lru.begin(); it != c.lru.end() && freed < bytes;) {
    ArchiveContents* victim = *it;
    std::unique_lock vlock(victim->mu_, std::try_to_lock);
    if (!vlock.owns_lock()) {
      ++it;
      continue;
    }
    it = c.lru.erase(it);
    victim->listed_ = false;
    ::unlink(victim->cache_path_.c_str());
    CacheBudget::Give(victim->cached_size_);
    freed += victim->cached_size_;
    victim->cache_path_.clear();
    victim->cached_size_ = 0;
  }
  return freed;
}

void ArchiveContents::touch() {
  Copies& c = copies();
  std::lock_guard lock(c.mu);
  if (listed_) c.lru.splice(c.lru.end(), c.lru, lru_);
}

ArchiveContents::ArchiveContents(int32_t archiveRec, std::string archivePath)
    : archive_rec_(archiveRec), archive_path_(std::move(archivePath)) {
  static std::once_flag once;
  std::call_once(once, [] { CacheBudget::SetReclaim(&ArchiveContents::Reclaim); });
}

ArchiveContents::~ArchiveContents() {
  {
    Copies& c = copies();
    std::lock_guard lock(c.mu);
    if (listed_) c.lru.erase(lru_);
  }
  if (cache_path_.empty()) return;
  ::unlink(cache_path_.c_str());
  CacheBudget::Give(cached_size_);
}

bool ArchiveContents::Materialised() {
  std::lock_guard lock(mu_);
  return !cache_path_.empty();
}

std::string ArchiveContents::cachePath() {
  std::lock_guard lock(mu_);
  return cache_path_;
}

Error ArchiveContents::Materialise(Store& store, int32_t) {
  std::lock_guard lock(mu_);
  if (!cache_path_.empty()) return {};  // another task finished it while this one waited

  // The final name is reserved first, the bytes go to a temporary file that replaces it only
  // when complete: no reader can ever open a partial copy.
  std::string finalPath, partPath;
  auto reserved = NewCacheFile("entry-", finalPath);
  if (!reserved) return reserved.err;
  ::close(reserved.value);
  auto part = NewCacheFile("part-", partPath);
  if (!part) {
    ::unlink(finalPath.c_str());
    return part.err;
  }
  int fd = part.value;
  auto fail = [&](Error err) {
    if (fd >= 0) ::close(fd);
    ::unlink(partPath.c_str());
    ::unlink(finalPath.c_str());
    return err;
  };

  std::string name;
  auto src = OpenArchive(store, name);
  if (!src) return fail(src.err);
  auto written = ExtractEntry(std::move(src.value), name, archive_path_, fd);
  if (!written) return fail(written.err);
  int c = ::close(fd);
  fd = -1;
  Error err;
  if (c != 0) err = Error("write to the cache: " + ErrnoText(errno));
  if (!err && ::rename(partPath.c_str(), finalPath.c_str()) != 0) {
    err = Error("rename in the cache: " + ErrnoText(errno));
  }
  if (err) {
    CacheBudget::Give(written.value);
    return fail(err);
  }
  cache_path_ = finalPath;
  cached_size_ = written.value;
  Copies& copiesList = copies();
  std::lock_guard listLock(copiesList.mu);
  lru_ = copiesList.lru.insert(copiesList.lru.end(), this);
  listed_ = true;
  return {};
}

Result<ReadCloserPtr> ArchiveContents::Reader() {
  std::lock_guard lock(mu_);
  if (cache_path_.empty()) return Unmaterialised();
  touch();
  return OpenFile(cache_path_);
}

Result<ReadCloserPtr> ArchiveContents::Stream(Store& store, int32_t) {
  if (auto copy = Reader()) return copy;
  std::string name;
  auto src = OpenArchive(store, name);
  if (!src) return src.err;
  return OpenEntry(std::move(src.value), name, archive_path_);
}

Result<ReadCloserPtr> ArchiveContents::OpenArchive(Store& store, std::string& name) const {
  name = baseName(store.Get(archive_rec_).path);
  return GetReadCloser(store, archive_rec_);
}

MaterialisablePtr NewArchiveContents(int32_t archiveId, std::string pathInside, int64_t) {
  return std::make_shared<ArchiveContents>(archiveId, std::move(pathInside));
}

}  // namespace sorrelby
