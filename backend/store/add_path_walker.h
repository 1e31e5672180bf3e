#pragma once
// The walker that turns a folder tree on disk, or the entries of an archive, into records of
// the input graph, and the two walks that drive it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/job_progress.h"
#include "metadata/fileinfo.h"
#include "reports/reports.h"
#include "store/archive_fs.h"
#include "store/disk_walk.h"
#include "store/materialisable.h"
#include "store/store.h"

namespace sorrelby {

// What one add met besides the records it made.
struct AddTally {
  int64_t added = 0;
  // System files and folders left out (a folder counts once, whatever it holds).
  int64_t skipped = 0;
  // Symbolic links not followed (to folders, to anything but a plain file, dangling).
  int64_t linksNotFollowed = 0;
  std::string firstLink;
};

// What a container other than an archive adds to its entries (a disk image): the producer of
// a file's bytes, in place of ArchiveContents, and metadata after the file information.
class EntryExtras {
 public:
  virtual ~EntryExtras() = default;
  virtual MaterialisablePtr Contents(const std::string& p) = 0;
  virtual void AddMetadata(const std::string& p, Forest& metadata) = 0;
};

// One record per visited entry, placed under the entry's folder (found from a stack of the
// folders being walked) or under `rootId` at the top. Counts for the prepared reports are
// gathered in `rep` for the caller to merge once.
//
// Disk mode (`rootPath` empty): kinds FILE and DIRECTORY, paths as the walk gives them, full
// file information. Archive mode: kinds ARCHIVE_FILE and ARCHIVE_DIRECTORY, paths `rootPath`
// joined with the entry path, the modification time (all four file times when the entry has
// them), and every file entry gets an ArchiveContents over record `rootId` (or what
// SetExtras gave).
//
// A record's "input_name" is the last element of its path with the bytes it has on disk, UTF-8
// or not; the wire forms show them as valid UTF-8.
//
// Symbolic links: a link to a plain file stands for that file; any other link (to a folder, a
// device, a pipe, or dangling) makes no record and is counted in the tally. With
// `skipSystemFiles`, entries that IsSystemFile names make no record either (a folder is left out
// with everything in it), except the path the user chose itself; the records made carry the
// flag on, so that archives among them leave out the clutter inside them when unpacked.
class AddContent {
 public:
  AddContent(Store& store, Reports& rep, int32_t rootId, std::string rootPath,
             bool skipSystemFiles = false, JobProgress* progress = nullptr);

  Error operator()(const std::string& p, const FileInformation* info, const Error& err);
  // The walker as a visitor; it refers to this object.
  EntryVisitor Visitor() {
    return [this](const std::string& p, const FileInformation* info, const Error& err) {
      return (*this)(p, info, err);
    };
  }
  const AddTally& Tally() const { return tally_; }
  // Archive mode: `x` (kept by the caller) makes the contents and adds metadata.
  void SetExtras(EntryExtras* x) { extras_ = x; }

 private:
  // True (and counted) when the entry is clutter to leave out, or lies in a folder that was.
  bool leaveOut(const std::string& p, const FileInformation& info);

  Store& store_;
  Reports& rep_;
  int32_t root_id_;
  std::string root_path_;
  bool archive_;
  bool skip_system_files_;
  JobProgress* progress_;
  EntryExtras* extras_ = nullptr;
  bool first_ = true;
  // The clutter folder being left out, while the walk is inside it (archive walks go on
  // into it; disk walks are told to skip it).
  std::string left_out_dir_;
  AddTally tally_;
  std::vector<std::pair<std::string, int32_t>> stack_;
  Record rec_;
};

// Adds the entries of the archive held by record `archiveId` below that record, counting into
// `rep`. The caller merges `rep` and switches the record's kind. When the archive's record was
// added with system files left out, so are those inside it; each one left out is counted in
// `progress` (items skipped) when given.
Error AddArchiveEntries(Store& store, int32_t archiveId, Reports& rep,
                        JobProgress* progress = nullptr);

}  // namespace sorrelby
