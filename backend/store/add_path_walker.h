#pragma once
// The walker that turns a folder tree on disk, or the entries of an archive, into records of
// the input graph, and the two walks that drive it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "metadata/fileinfo.h"
#include "reports/reports.h"
#include "store/archive_fs.h"
#include "store/store.h"

namespace sorrelby {

// One record per visited entry, placed under the entry's folder (found from a stack of the
// folders being walked) or under `rootId` at the top. Counts for the prepared reports are
// gathered in `rep` for the caller to merge once.
//
// Disk mode (`rootPath` empty): kinds FILE and DIRECTORY, paths as the walk gives them, full
// file information. Archive mode: kinds ARCHIVE_FILE and ARCHIVE_DIRECTORY, paths `rootPath`
// joined with the entry path, the modification time only, and every file entry gets an
// ArchiveContents over record `rootId`.
class AddContent {
 public:
  AddContent(Store& store, Reports& rep, int32_t rootId, std::string rootPath);

  Error operator()(const std::string& p, const FileInformation* info, const Error& err);
  // The walker as a visitor; it refers to this object.
  EntryVisitor Visitor() {
    return [this](const std::string& p, const FileInformation* info, const Error& err) {
      return (*this)(p, info, err);
    };
  }

 private:
  Store& store_;
  Reports& rep_;
  int32_t root_id_;
  std::string root_path_;
  bool archive_;
  std::vector<std::pair<std::string, int32_t>> stack_;
};

// Walks `root` on disk depth-first: a folder before its contents, each folder's entries in
// byte order of their names, paths being `root` joined with the names below it. One statx per
// entry. Symbolic links below the root are not followed into folders (a link to a plain file
// stands for that file). A folder that cannot be read is passed to `fn` again with the error.
// The visitor's SkipDir skips a folder's contents; any other error ends the walk.
Error WalkDisk(const std::string& root, const EntryVisitor& fn);

// Adds the entries of the archive held by record `archiveId` below that record, counting into
// `rep`. The caller merges `rep` and switches the record's kind.
Error AddArchiveEntries(Store& store, int32_t archiveId, Reports& rep);

}  // namespace sorrelby
