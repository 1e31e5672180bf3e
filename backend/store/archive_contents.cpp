/*
 * Opens an archive entry by getting the bytes of the record that holds the archive and handing
 * them, with the entry's path, to the archive reader.
 */
#include "store/archive_contents.h"

#include <memory>

#include "store/archive_fs_sessions.h"
#include "store/read_closers.h"
#include "store/store.h"

namespace sorrelby {

namespace {

// The last element of a path, ignoring trailing slashes: "/a/b.zip/" gives "b.zip".
std::string baseName(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  size_t slash = p.rfind('/', end - 1);
  return slash == std::string::npos ? p.substr(0, end) : p.substr(slash + 1, end - slash - 1);
}

}  // namespace

ArchiveContents::ArchiveContents(int32_t archiveRec, std::string archivePath)
    : EntryContents(std::move(archivePath)), archive_rec_(archiveRec) {}

Result<ReadCloserPtr> ArchiveContents::OpenSource(Store& store, int32_t, std::string& container) {
  auto src = OpenArchive(store, container);
  if (!src) return src.err;
  return OpenEntry(std::move(src.value), container, archivePath());
}

Result<ReadCloserPtr> ArchiveContents::OpenArchive(Store& store, std::string& name) const {
  // Set before the open, so the caller has the name for its message even when opening fails.
  name = baseName(store.Get(archive_rec_).path);
  return GetReadCloser(store, archive_rec_);
}

MaterialisablePtr NewArchiveContents(int32_t archiveId, std::string pathInside, int64_t) {
  return std::make_shared<ArchiveContents>(archiveId, std::move(pathInside));
}

}  // namespace sorrelby
