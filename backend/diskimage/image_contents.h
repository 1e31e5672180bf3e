#pragma once
// Disk images among the records: the image a record holds (opened once and shared while it is
// read), the bytes of a file on it (EntryContents), and the listing of an image into records
// below its own.
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "diskimage/disk_image.h"
#include "store/entry_contents.h"
#include "store/store.h"

namespace sorrelby::diskimage {

// The image held by record `id` (a file on disk, or an entry of an archive read from its
// copy in the cache folder). Images are kept open by the identity of their file, a few at a
// time, so that reading many files of one image opens it once; an image replaced on disk is
// opened afresh.
Result<std::shared_ptr<DiskImage>> ImageOfRecord(Store& store, int32_t id);

// A file on a disk image held by record `imageRec`, read from the image (or from its copy in
// the cache folder once one was made).
class ImageContents : public EntryContents {
 public:
  ImageContents(int32_t imageRec, std::string entry, FileAddress at)
      : EntryContents(std::move(entry)), image_rec_(imageRec), at_(at) {}
  Result<ReadCloserPtr> OpenSource(Store& store, int32_t id, std::string& container) override;
  int32_t imageRec() const { return image_rec_; }

 private:
  const int32_t image_rec_;
  const FileAddress at_;
};

// Lists the disk image held by record `id` below it: a record per folder and file (ARCHIVE_*
// kinds, as for archives), each file read on demand through ImageContents, with its four
// times and its file-system fields ("sorrelby" / "file_system": "FileSystem", "Attributes",
// "Deleted" for a deleted file, "TimeZone" where the times carry none). Deleted files only
// with ListDeletedFiles in the [Archives] table. Report counts are merged and, when anything
// was added, the record's kind switched (FILE to ARCHIVE, ARCHIVE_FILE to ARCHIVE_ARCHIVE).
// NotADiskImage() for bytes that are none (nothing changes then); when damage stops the
// listing, the records before it stay and the error names the byte.
Error UnpackDiskImage(Store& store, int32_t id, JobProgress& progress);

}  // namespace sorrelby::diskimage
