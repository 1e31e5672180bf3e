#pragma once
// The library's handles behind a DiskImage, shared by its listing and its readers.
#include <tsk/libtsk.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diskimage/disk_image.h"
#include "diskimage/image_source.h"

namespace sorrelby::diskimage {

struct FileSystem {
  int64_t offset = 0;      // bytes from the start of the image
  TSK_FS_INFO* fs = nullptr;  // null for a partition whose file system could not be read
  std::string folder;     // "partition 1 (FAT32, 'KINGSTON')"; empty for an unpartitioned image
};

struct DiskImage::Impl {
  std::unique_ptr<ImageSource> src;
  TSK_VS_INFO* vs = nullptr;
  std::vector<FileSystem> fss;
  std::mutex mu;  // every call into the library

  ~Impl() {
    for (FileSystem& f : fss) {
      if (f.fs != nullptr) tsk_fs_close(f.fs);
    }
    if (vs != nullptr) tsk_vs_close(vs);
    src.reset();
  }
  // The text of the library's last error on this thread, cleared.
  static std::string libraryError();
  // "NAME: WHAT, stopped at byte N of the image (the library's words)", the byte being that of
  // the last failed read, or the end of an image cut short before the end of `fs`.
  Error damage(const std::string& name, const std::string& what,
               const TSK_FS_INFO* fs = nullptr) const;
};

}  // namespace sorrelby::diskimage
