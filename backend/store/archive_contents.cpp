#include "store/archive_contents.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/paths.h"
#include "config/config.h"
#include "store/archive_fs.h"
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

// A new empty file with a generated name in `dir`; its path in `path`.
Result<int> makeUnique(const std::string& dir, const char* prefix, std::string& path) {
  std::string tmpl = dir + "/" + prefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && MakePrivateDirs(dir)) {
    // A failed mkostemp leaves its guess in the template: start again from the Xs.
    buf.assign(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd = ::mkostemp(buf.data(), O_CLOEXEC);
  }
  if (fd < 0) return Error("create a file in the cache folder " + dir + ": " + std::strerror(errno));
  path.assign(buf.data());
  return fd;
}

}  // namespace

Error Unmaterialised() { return Error("not yet materialised"); }

ArchiveContents::~ArchiveContents() {
  if (!cache_path_.empty()) ::unlink(cache_path_.c_str());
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

  std::string dir = config::CacheDir();
  if (dir.empty()) return Error("no cache folder");
  // The final name is reserved first, the bytes go to a temporary file that replaces it only
  // when complete: no reader can ever open a partial copy.
  std::string finalPath, partPath;
  auto reserved = makeUnique(dir, "entry-", finalPath);
  if (!reserved) return reserved.err;
  ::close(reserved.value);
  auto part = makeUnique(dir, "part-", partPath);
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

  Record archive = store.Get(archive_rec_);
  auto src = GetReadCloser(store, archive_rec_);
  if (!src) return fail(src.err);
  Error err = ExtractEntry(*src.value, baseName(archive.path), archive_path_, fd);
  src.value->Close();
  if (err) return fail(err);
  int c = ::close(fd);
  fd = -1;
  if (c != 0) return fail(Error("write to the cache: " + std::string(std::strerror(errno))));
  if (::rename(partPath.c_str(), finalPath.c_str()) != 0) {
    return fail(Error("rename in the cache: " + std::string(std::strerror(errno))));
  }
  cache_path_ = finalPath;
  return {};
}

Result<ReadCloserPtr> ArchiveContents::Reader() {
  std::string path = cachePath();
  if (path.empty()) return Unmaterialised();
  return OpenFile(path);
}

MaterialisablePtr NewArchiveContents(int32_t archiveId, std::string pathInside, int64_t) {
  return std::make_shared<ArchiveContents>(archiveId, std::move(pathInside));
}

}  // namespace sorrelby
