#pragma once
// The bytes of a disk image as The Sleuth Kit reads them: a raw image (one file, or the
// numbered pieces of a split image) read with pread, or an Expert Witness image read through
// libewf. Which one is decided by content: the Expert Witness signature, else raw.
//
// Reads past the end of the image, and reads that fail, are remembered with the byte where
// they stopped, so that the error of a damaged image can name it.
#include <tsk/libtsk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace sorrelby::diskimage {

class ImageSource {
 public:
  // Opens the image held by `fd` (duplicated; the caller keeps its own). `diskPath`, when the
  // image is a file on disk, finds the further pieces of a split or Expert Witness image
  // beside it. `name` labels errors.
  static Result<std::unique_ptr<ImageSource>> Open(int fd, const std::string& diskPath,
                                                   const std::string& name);
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  TSK_IMG_INFO* img() const { return img_; }
  // "raw", "split raw (3 pieces)", "Expert Witness (E01)".
  const std::string& format() const { return format_; }
  int64_t size() const { return img_->size; }
  // Bytes read from the image files so far (all threads).
  int64_t bytesRead() const;
  // The byte of the last read that failed or ran past the end, or -1.
  int64_t failedAt() const;

  struct Impl;  // the open files or libewf handle; internal

 private:
  ImageSource() = default;
  TSK_IMG_INFO* img_ = nullptr;
  Impl* impl_ = nullptr;  // owned by img_ (freed when TSK closes it)
  std::string format_;
};

}  // namespace sorrelby::diskimage
