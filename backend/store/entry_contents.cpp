#include "store/entry_contents.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>

#include "store/archive_fs_limits.h"
#include "store/read_closers.h"

namespace sorrelby {

namespace {

// Extracted copies, least recently used first. When the cache folder would pass its limit,
// the oldest copies are removed; readers that have one open keep reading it, and the next read
// of such an entry extracts it again. Lock order: an entry's own lock, then this list's; the
// list takes entry locks only with try_lock.
struct Copies {
  std::mutex mu;
  std::list<EntryContents*> lru;
};

Copies& copies() {
  static auto* c = new Copies;  // never destroyed: entries may outlive static destruction
  return *c;
}

}  // namespace

Error Unmaterialised() { return Error("not yet materialised"); }

int64_t EntryContents::Reclaim(int64_t bytes) {
  Copies& c = copies();
  std::lock_guard lock(c.mu);
  int64_t freed = 0;
  for (auto it = c.lru.begin(); it != c.lru.end() && freed < bytes;) {
    EntryContents* victim = *it;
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

void EntryContents::touch() {
  Copies& c = copies();
  std::lock_guard lock(c.mu);
  if (listed_) c.lru.splice(c.lru.end(), c.lru, lru_);
}

EntryContents::EntryContents(std::string entry) : entry_(std::move(entry)) {
  static std::once_flag once;
  std::call_once(once, [] { CacheBudget::SetReclaim(&EntryContents::Reclaim); });
}

EntryContents::~EntryContents() {
  {
    Copies& c = copies();
    std::lock_guard lock(c.mu);
    if (listed_) c.lru.erase(lru_);
  }
  if (cache_path_.empty()) return;
  ::unlink(cache_path_.c_str());
  CacheBudget::Give(cached_size_);
}

bool EntryContents::Materialised() {
  std::lock_guard lock(mu_);
  return !cache_path_.empty();
}

std::string EntryContents::cachePath() {
  std::lock_guard lock(mu_);
  return cache_path_;
}

Error EntryContents::Materialise(Store& store, int32_t id) {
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
  auto src = OpenSource(store, id, name);
  if (!src) return fail(src.err);
  auto written = CopyIntoCache(*src.value, entry_, name, fd);
  src.value->Close();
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

Result<ReadCloserPtr> EntryContents::Reader() {
  std::lock_guard lock(mu_);
  if (cache_path_.empty()) return Unmaterialised();
  touch();
  return OpenFile(cache_path_);
}

Result<ReadCloserPtr> EntryContents::Stream(Store& store, int32_t id) {
  if (auto copy = Reader()) return copy;
  std::string name;
  return OpenSource(store, id, name);
}

}  // namespace sorrelby
