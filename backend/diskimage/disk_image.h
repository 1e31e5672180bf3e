#pragma once
// Disk images read as containers: raw images (one file or the numbered pieces of a split
// image) and Expert Witness images (E01/Ex01), their partition tables (DOS/MBR, GPT, Apple
// and the others The Sleuth Kit reads) and their file systems (FAT, exFAT, NTFS, ext2/3/4,
// HFS+, ISO 9660 and the others it reads). Nothing is mounted; the image is only read.
//
// What is an image is decided by content, never by the file's name: a partition table or a
// file system at the start, or an Expert Witness header. Anything else is NotADiskImage(),
// with the reason the library gave.
//
// Layout of the entries: a partitioned image has a folder per partition that holds a file
// system, named "partition N (TYPE, 'LABEL')" (N counts the partitions in table order, the
// label only when there is one); a partition whose file system cannot be read is an empty
// folder "partition N (file system not read)", and a table without any readable file system
// does not make an image; an image that is one file system lists its folders and files at the
// top. Unallocated space, the file systems' own metadata files and
// special files (links, devices) make no entry.
//
// Times are the file system's own: created, modified, accessed and changed, where it keeps
// them; one it does not keep reads as the modification time. FAT keeps local wall-clock time
// without a zone: it is read as local time of this machine, and the entry says so.
//
// Deleted files the library can still see are listed only when asked for, marked deleted;
// a deleted name that clashes with a live one in its folder gets " (deleted)" added.
//
// An opened image is shared by any number of readers on any threads; the library's calls are
// made under the image's own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/job_progress.h"
#include "metadata/fileinfo.h"
#include "store/read_closer.h"

namespace sorrelby::diskimage {

// "not a disk image: REASON": bytes that are no image this system reads. Never a job's status.
Error NotADiskImage(const std::string& reason);
bool IsNotADiskImage(const Error& e);

// Where a file's bytes are: the byte offset of its file system in the image, and its
// metadata address there.
struct FileAddress {
  int64_t fsOffset = 0;
  uint64_t inode = 0;
};

struct ImageEntry {
  std::string path;  // "/" separated, below the image (see the layout above)
  FileInformation info;
  bool deleted = false;
  std::string fileSystem;  // "FAT12", "ext4", ...
  std::string attributes;  // "read-only, hidden" or "rw-r--r--"; empty when none are known
  bool localTime = false;  // the times were stored without a zone (FAT)
  FileAddress address;     // for files
};

class DiskImage {
 public:
  // Opens the image in `fd` (duplicated; the caller keeps its own). `diskPath` is the image's
  // path when it is a file on disk (the further pieces of a split or Expert Witness image
  // lie beside it), else empty. `name` labels errors.
  static Result<std::shared_ptr<DiskImage>> Open(int fd, const std::string& diskPath,
                                                 const std::string& name);
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Lists the entries, a folder before its contents, partitions in table order and the entries
  // of each folder in byte order of their names. When damage stops the listing, the entries found before it are kept and the
  // error names the byte of the image where reading stopped. `progress`, when given, stops the
  // listing when cancelled.
  Error List(bool withDeleted, std::vector<ImageEntry>& out, JobProgress* progress = nullptr);

  // A stream over the bytes of the file at `at`, `entry` naming it in errors, refused when
  // larger than the entry size limit of archives. The stream keeps the image open.
  Result<ReadCloserPtr> OpenFile(const FileAddress& at, const std::string& entry);

  const std::string& name() const { return name_; }
  // "raw", "Expert Witness", ...
  const std::string& format() const;

  struct Impl;  // the library's handles; internal

 private:
  DiskImage() = default;
  std::unique_ptr<Impl> impl_;
  std::string name_;
  std::weak_ptr<DiskImage> self_;
};

}  // namespace sorrelby::diskimage
