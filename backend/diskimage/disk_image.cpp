/*
 * Opens a disk image through The Sleuth Kit and collects the file systems found in it. Open first
 * looks for a partition table and tries each allocated partition; if that gives no readable file
 * system, it tries the whole image as a single one. The library keeps its last error as state, so
 * the code here reads it before clearing it and clears it before a new attempt.
 */
#include "diskimage/disk_image.h"


#include "diskimage/disk_image_impl.h"
#include "diskimage/fs_details.h"

namespace sorrelby::diskimage {

namespace {

// This prefix is the only mark that tells this error from others. Text put in front of it, such as
// a file name, would make IsNotADiskImage return false.
constexpr const char* kNotImage = "not a disk image: ";

// The folder of a partition: "partition 1 (FAT32, 'KINGSTON')".
std::string partitionFolder(int n, TSK_FS_INFO* fs) {
  std::string s = "partition " + std::to_string(n) + " (";
  if (fs == nullptr) return s + "file system not read)";
  s += FileSystemName(fs);
  std::string label = VolumeLabel(fs);
  if (!label.empty()) s += ", '" + label + "'";
  return s + ")";
}

}  // namespace

Error NotADiskImage(const std::string& reason) { return Error(kNotImage + reason); }
bool IsNotADiskImage(const Error& e) { return e && e.text().rfind(kNotImage, 0) == 0; }

std::string DiskImage::Impl::libraryError() {
  // The text belongs to the library, so it is copied before the reset clears it.
  const char* t = tsk_error_get();
  std::string s = t != nullptr ? t : "";
  tsk_error_reset();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "unreadable" : s;
}

Error DiskImage::Impl::damage(const std::string& name, const std::string& what,
                              const TSK_FS_INFO* fs) const {
  std::string lib = libraryError();
  // A failed read at a known byte takes precedence. Otherwise the end of the file system is worked
  // out: at offset 1048576 with 1000 blocks of 4096 bytes it ends at 5144576, so an image of
  // 3000000 bytes is reported as stopping at 3000000. If neither applies, no position is given.
  int64_t at = src->failedAt();
  std::string where;
  if (at >= 0) {
    where = ", stopped at byte " + std::to_string(at) + " of the image";
  } else if (fs != nullptr) {
    // The library refuses reads past the end of the image before asking for them: a file
    // system that reaches further says the image was cut short.
    int64_t fsEnd = static_cast<int64_t>(fs->offset) +
                    static_cast<int64_t>(fs->block_count) * static_cast<int64_t>(fs->block_size);
    if (fsEnd > src->size()) {
      where = ", stopped at byte " + std::to_string(src->size()) +
              " where the image ends, before its file system does (at byte " +
              std::to_string(fsEnd) + ")";
    }
  }
  return Error(name + ": " + what + where + " (" + lib + ")");
}

Result<std::shared_ptr<DiskImage>> DiskImage::Open(int fd, const std::string& diskPath,
                                                   const std::string& name) {
  auto opened = ImageSource::Open(fd, diskPath, name);
  if (!opened) return opened.err;
  auto impl = std::make_unique<Impl>();
  impl->src = std::move(opened.value);
  TSK_IMG_INFO* img = impl->src->img();
  {
    // The lock is declared after impl, so on an early return the mutex is released before the Impl
    // that holds it is destroyed.
    std::lock_guard lock(impl->mu);
    tsk_error_reset();
    impl->vs = tsk_vs_open(img, 0, TSK_VS_TYPE_DETECT);
    if (impl->vs != nullptr) {
      int n = 0;
      for (TSK_PNUM_T i = 0; i < impl->vs->part_count; ++i) {
        const TSK_VS_PART_INFO* part = tsk_vs_part_get(impl->vs, i);
        // Unallocated gaps and the table's own areas are skipped and not counted, so folder
        // numbers run 1, 2, 3 whatever the slot numbers are.
        if (part == nullptr || !(part->flags & TSK_VS_PART_FLAG_ALLOC)) continue;
        TSK_FS_INFO* fs = tsk_fs_open_vol(part, TSK_FS_TYPE_DETECT);
        tsk_error_reset();
        // A partition whose file system did not open is kept with a null fs, and its folder name
        // says so. The offset is in bytes: start sector 2048 with 512-byte sectors gives 1048576.
        impl->fss.push_back({static_cast<int64_t>(part->start) * impl->vs->block_size, fs,
                             partitionFolder(++n, fs)});
      }
      // Two bytes at the end of the first sector make a "partition table" of many a file: one
      // without a single readable file system counts only when a file system starts at 0.
      bool any = false;
      for (const FileSystem& f : impl->fss) any = any || f.fs != nullptr;
      if (!any) {
        // Every fs in the list is null here, so clearing it leaves nothing open. Setting vs to
        // null leads into the whole-image attempt below.
        impl->fss.clear();
        tsk_vs_close(impl->vs);
        impl->vs = nullptr;
      }
    }
    if (impl->vs == nullptr) {
      tsk_error_reset();
      TSK_FS_INFO* fs = tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT);
      if (fs == nullptr) {
        std::string why = Impl::libraryError();
        // Only a raw image gets the error that IsNotADiskImage recognises; for any other format
        // the failure is reported as an image with unreadable content.
        if (impl->src->format() == "raw") {
          return NotADiskImage("no partition table or file system found (" + why + ")");
        }
        return Error(name + ": the " + impl->src->format() +
                     " image holds no partition table or file system this system reads (" +
                     why + ")");
      }
      // A file system without a partition starts at byte 0 and has an empty folder name.
      impl->fss.push_back({0, fs, ""});
    }
  }
  std::shared_ptr<DiskImage> image(new DiskImage);
  image->impl_ = std::move(impl);
  image->name_ = name;
  // This can be set only once the shared_ptr exists, so it is done here and not in the
  // constructor.
  image->self_ = image;
  return image;
}

DiskImage::~DiskImage() = default;

const std::string& DiskImage::format() const { return impl_->src->format(); }

}  // namespace sorrelby::diskimage
