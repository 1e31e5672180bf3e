// DiskImage::OpenFile: a file's bytes read from the image as a stream.
#include <algorithm>
#include <vector>

#include "diskimage/disk_image.h"
#include "diskimage/disk_image_impl.h"
#include "store/archive_fs_limits.h"

namespace sorrelby::diskimage {

namespace {

// Reads in large pieces: the library then reads runs of blocks straight from the image
// instead of through its small cache.
constexpr size_t kPiece = size_t{1} << 20;

// Serves Read from the part of `buf_` between `pos_` and `end_`, and calls fill when that is used
// up. It owns `file_`, and its share in the image keeps `impl_` valid: the destructor's body
// closes the file before the members, `image_` among them, are released.
class FileStream : public ReadCloser {
 public:
  FileStream(std::shared_ptr<DiskImage> image, DiskImage::Impl& impl, TSK_FS_FILE* file,
             const std::string& entry)
      : image_(std::move(image)), impl_(impl), file_(file), entry_(entry),
        size_(file->meta->size), check_(entry, image_->name()) {}
  ~FileStream() override { Close(); }

  // May return fewer than `n` bytes at the end of a piece. Zero for a nonzero `n` means the end of
  // the file.
  Result<size_t> Read(void* buf, size_t n) override {
    if (file_ == nullptr) return Error(entry_ + ": read after close");
    if (pos_ == end_) {
      if (Error err = fill()) return err;
      if (pos_ == end_) return size_t{0};
    }
    size_t k = std::min(n, end_ - pos_);
    std::copy(buf_.data() + pos_, buf_.data() + pos_ + k, static_cast<char*>(buf));
    pos_ += k;
    return k;
  }

  Error Close() override {
    // A second Close does nothing, so the destructor may follow an explicit one.
    if (file_ == nullptr) return {};
    std::lock_guard lock(impl_.mu);
    tsk_fs_file_close(file_);
    file_ = nullptr;
    return {};
  }

 private:
  Error fill() {
    pos_ = end_ = 0;
    if (offset_ >= size_) return {};
    // A file of 2.5 MiB is asked for as 1 MiB, 1 MiB and 0.5 MiB.
    size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, size_ - offset_));
    if (buf_.size() < want) buf_.resize(want);
    ssize_t got;
    int64_t imageBytes;
    {
      std::lock_guard lock(impl_.mu);
      // The counter is shared by the whole image, so the difference is taken under the lock to
      // cover this read alone.
      int64_t before = impl_.src->bytesRead();
      got = tsk_fs_file_read(file_, offset_, buf_.data(), want, TSK_FS_FILE_READ_FLAG_NONE);
      imageBytes = impl_.src->bytesRead() - before;
      // `offset_` is still below `size_` here, so even a read of zero bytes is a failure and not
      // the end.
      if (got <= 0) {
        return impl_.damage(image_->name(),
                            "cannot read " + entry_ + " at byte " + std::to_string(offset_) +
                                " of the file",
                            file_->fs_info);
      }
    }
    // This may add nothing when the data came from the library's cache or from a hole, hence the
    // minimum of 1 passed on below.
    imageRead_ += imageBytes;
    offset_ += got;
    end_ = static_cast<size_t>(got);
    // A sparse or compressed file makes more bytes than it reads: the archives' limits hold.
    return check_.Produced(got, std::max(imageRead_, int64_t{1}));
  }

  std::shared_ptr<DiskImage> image_;
  DiskImage::Impl& impl_;
  TSK_FS_FILE* file_;
  std::string entry_;
  int64_t size_;
  ExpansionCheck check_;
  int64_t offset_ = 0, imageRead_ = 0;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
};

}  // namespace

Result<ReadCloserPtr> DiskImage::OpenFile(const FileAddress& at, const std::string& entry) {
  // The stream needs a share of its own, as the caller may drop the image while still reading.
  std::shared_ptr<DiskImage> self = self_.lock();
  TSK_FS_FILE* file = nullptr;
  {
    std::lock_guard lock(impl_->mu);
    const FileSystem* fs = nullptr;
    for (const FileSystem& f : impl_->fss) {
      if (f.offset == at.fsOffset && f.fs != nullptr) fs = &f;
    }
    if (fs == nullptr) return Error(name_ + ": no file system at byte " +
                                    std::to_string(at.fsOffset) + " for " + entry);
    file = tsk_fs_file_open_meta(fs->fs, nullptr, at.inode);
    // The library can return a file without metadata, which must still be closed.
    if (file == nullptr || file->meta == nullptr) {
      if (file != nullptr) tsk_fs_file_close(file);
      return impl_->damage(name_, "cannot open " + entry, fs->fs);
    }
  }
  ExpansionCheck check(entry, name_);
  // The recorded size is checked before any content is read. The lock was given up above, so
  // closing a refused file takes it again.
  if (Error err = check.Declared(file->meta->size)) {
    std::lock_guard lock(impl_->mu);
    tsk_fs_file_close(file);
    return err;
  }
  return ReadCloserPtr(std::make_unique<FileStream>(std::move(self), *impl_, file, entry));
}

}  // namespace sorrelby::diskimage
