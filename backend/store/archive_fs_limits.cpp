/*
 * Keeps the cost of reading entries within the configured limits and makes files in the cache
 * folder. An ExpansionCheck copies the limits when constructed and keeps a running total for one
 * entry, while CacheBudget works on one atomic counter for the process and looks up its limit at
 * each Take. CopyIntoCache ties copying to that budget: each block is taken before it is written,
 * and a failure gives everything back.
 */
#include "store/archive_fs_limits.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "common/paths.h"
#include "config/config.h"

namespace sorrelby {

namespace {

std::atomic<int64_t> cacheUsed{0};
std::atomic<CacheBudget::Reclaim> reclaim{nullptr};

std::string what(const std::string& entry, const std::string& archive) {
  return "entry " + entry + " of " + archive;
}

}  // namespace

ExpansionCheck::ExpansionCheck(std::string entry, std::string archive)
    : entry_(std::move(entry)), archive_(std::move(archive)), limits_(config::GetArchiveLimits()) {}

// A limit of zero or less turns the check off; a size exactly at the limit passes.
Error ExpansionCheck::Declared(int64_t size) const {
  if (limits_.MaxEntrySize > 0 && size > limits_.MaxEntrySize) {
    return Errorf("%s is %lld bytes, more than the limit of %lld bytes (MaxEntrySize in the "
                  "[Archives] table of sorrelby.toml)",
                  what(entry_, archive_).c_str(), static_cast<long long>(size),
                  static_cast<long long>(limits_.MaxEntrySize));
  }
  return {};
}

Error ExpansionCheck::Produced(int64_t n, int64_t archiveBytes) {
  produced_ += n;
  if (limits_.MaxEntrySize > 0 && produced_ > limits_.MaxEntrySize) {
    return Errorf("%s holds more than the limit of %lld bytes (MaxEntrySize in the [Archives] "
                  "table of sorrelby.toml)",
                  what(entry_, archive_).c_str(), static_cast<long long>(limits_.MaxEntrySize));
  }
  // Dividing instead of multiplying archiveBytes by the ratio avoids overflow, and rounds in the
  // entry's favour. With a ratio of 100 and 10 archive bytes, 1099 produced bytes give 10 and
  // pass, while 1100 give 11 and are refused, provided the total is also above RatioCheckAbove.
  if (limits_.MaxExpansionRatio > 0 && produced_ > limits_.RatioCheckAbove &&
      produced_ / limits_.MaxExpansionRatio > archiveBytes) {
    return Errorf("%s expands %lld bytes of the archive to more than %lld bytes, over the limit "
                  "of %lld times (MaxExpansionRatio in the [Archives] table of sorrelby.toml)",
                  what(entry_, archive_).c_str(), static_cast<long long>(archiveBytes),
                  static_cast<long long>(produced_),
                  static_cast<long long>(limits_.MaxExpansionRatio));
  }
  return {};
}

Error CacheBudget::Take(int64_t n, const std::string& entry, const std::string& archive) {
  int64_t limit = config::GetArchiveLimits().MaxCacheSize;
  // Adding first and checking afterwards makes concurrent callers see each other's bytes, so two
  // of them cannot both claim the same remaining room.
  int64_t before = cacheUsed.fetch_add(n);
  if (limit > 0 && before + n > limit) {
    // The claim is undone before the reclaimer runs, then tried once more. With a limit of 100, 90
    // used and n = 20, the reclaimer is asked for 10. Its return value is not used: only what has
    // left the counter by the second fetch_add helps.
    cacheUsed.fetch_sub(n);
    if (Reclaim fn = reclaim.load()) fn(before + n - limit);
    before = cacheUsed.fetch_add(n);
    if (before + n <= limit) return {};
    cacheUsed.fetch_sub(n);
    return Errorf("%s: the cache folder would hold more than the limit of %lld bytes of "
                  "extracted entries (MaxCacheSize in the [Archives] table of sorrelby.toml)",
                  what(entry, archive).c_str(), static_cast<long long>(limit));
  }
  return {};
}

void CacheBudget::Give(int64_t n) { cacheUsed.fetch_sub(n); }

void CacheBudget::SetReclaim(Reclaim fn) { reclaim.store(fn); }

int64_t CacheBudget::Used() { return cacheUsed.load(); }

Result<int64_t> CopyIntoCache(ReadCloser& in, const std::string& entry,
                              const std::string& container, int outFd) {
  std::vector<char> buf(1 << 16);
  int64_t taken = 0;
  Error err;
  while (!err) {
    Result<size_t> got = in.Read(buf.data(), buf.size());
    if (!got) err = got.err;
    if (err || got.value == 0) break;
    // Taken ahead of the write, so bytes reach the file only once the budget has admitted them. If
    // the write then fails, they are already part of `taken` and go back below.
    if ((err = CacheBudget::Take(static_cast<int64_t>(got.value), entry, container))) break;
    taken += static_cast<int64_t>(got.value);
    const char* p = buf.data();
    size_t left = got.value;
    while (left > 0) {
      ssize_t w = ::write(outFd, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        err = Error("write to the cache: " + ErrnoText(errno));
        break;
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  if (err) {
    CacheBudget::Give(taken);
    return err;
  }
  return taken;
}

Result<int> NewCacheFile(const char* prefix, std::string& path) {
  std::string dir = config::CacheDir();
  if (dir.empty()) return Error("no cache folder");
  std::string tmpl = dir + "/" + prefix + "XXXXXX";
  // mkostemp replaces the Xs in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && MakePrivateDirs(dir)) {
    // A failed mkostemp leaves its guess in the template: start again from the Xs.
    buf.assign(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd = ::mkostemp(buf.data(), O_CLOEXEC);
  }
  if (fd < 0) return Error("create a file in the cache folder " + dir + ": " + ErrnoText(errno));
  path.assign(buf.data());
  return fd;
}

}  // namespace sorrelby
