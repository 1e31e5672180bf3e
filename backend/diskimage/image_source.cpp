/*
 * Turns an open descriptor into an image handle that The Sleuth Kit can read through callbacks.
 * Open looks at the first bytes and prepares either a list of raw pieces or a libewf handle, then
 * registers readRaw or readEwf with the library. Both callbacks find their Impl through the
 * handle, count the bytes they deliver and remember where a read fell short. Until the handle is
 * open, Open owns the Impl; afterwards the handle does, and closing it runs closeImg, which frees
 * both.
 */
#include "diskimage/image_source.h"

#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "diskimage/disk_image.h"

// The library's own allocation for image handles (exported, not in its public headers):
// an external image must be made and freed by it, so that its lock is set up and torn down.
extern "C" {
void* tsk_img_malloc(size_t len);
void tsk_img_free(void* ptr);
}

namespace sorrelby::diskimage {

namespace {

// Expert Witness (EWF-E01) and its successor (Ex01) start with these bytes.
constexpr unsigned char kEvf[8] = {'E', 'V', 'F', 0x09, 0x0d, 0x0a, 0xff, 0x00};
constexpr unsigned char kEvf2[8] = {'E', 'V', 'F', '2', 0x0d, 0x0a, 0x81, 0x00};

constexpr int64_t kSmallest = 2048;

// `start` is the piece's place in the whole image: pieces of 1000 and 500 bytes start at 0 and
// 1000. Impl closes `fd`.
struct Piece {
  int fd = -1;
  int64_t start = 0, size = 0;
};

// Takes over the error and frees it; null gives an empty text. Only the last line is kept, so
// "open failed.\nbad header.\n" becomes "bad header".
std::string ewfText(libewf_error_t* e) {
  char buf[512] = {0};
  if (e != nullptr) {
    libewf_error_sprint(e, buf, sizeof buf);
    libewf_error_free(&e);
  }
  // libewf's own text runs over several lines, the cause last.
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '.')) s.pop_back();
  size_t nl = s.rfind('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

}  // namespace

struct ImageSource::Impl {
  std::vector<Piece> pieces;
  libewf_handle_t* ewf = nullptr;
  std::mutex ewfMu;  // a libewf handle serves one read at a time
  std::atomic<int64_t> read{0};
  std::atomic<int64_t> failed{-1};

  // Also runs when Open returns early, so it has to cope with a libewf handle that was made but
  // never opened.
  ~Impl() {
    for (Piece& p : pieces) ::close(p.fd);
    if (ewf != nullptr) {
      libewf_handle_close(ewf, nullptr);
      libewf_handle_free(&ewf, nullptr);
    }
  }
  // A later failure replaces an earlier one.
  void fail(int64_t at) { failed = at; }
};

namespace {

struct ExtImg {
  TSK_IMG_INFO info;  // first, so that TSK's pointer is ours
  ImageSource::Impl* impl;
};

ImageSource::Impl* implOf(TSK_IMG_INFO* img) { return reinterpret_cast<ExtImg*>(img)->impl; }

// Fills the buffer across piece borders. With pieces of 1000 and 500 bytes, a read of 200 at 900
// takes 100 from the end of the first and 100 from the start of the second.
ssize_t readRaw(TSK_IMG_INFO* img, TSK_OFF_T off, char* buf, size_t len) {
  ImageSource::Impl* impl = implOf(img);
  size_t done = 0;
  while (done < len) {
    int64_t at = off + static_cast<int64_t>(done);
    const Piece* p = nullptr;
    for (const Piece& q : impl->pieces) {
      if (at >= q.start && at < q.start + q.size) p = &q;
    }
    if (p == nullptr) break;  // past the end: TSK gets a short read
    size_t want = std::min<int64_t>(static_cast<int64_t>(len - done), p->start + p->size - at);
    ssize_t got = ::pread(p->fd, buf + done, want, at - p->start);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes inside a piece means the file is now shorter than when it was measured. What was
    // read before is still handed over, and -1 is returned only when there is nothing.
    if (got <= 0) {
      impl->fail(at);
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(got);
  }
  // Only a read past the last piece gets here with `done` short.
  if (done < len) impl->fail(off + static_cast<int64_t>(done));
  impl->read += static_cast<int64_t>(done);
  return static_cast<ssize_t>(done);
}

ssize_t readEwf(TSK_IMG_INFO* img, TSK_OFF_T off, char* buf, size_t len) {
  ImageSource::Impl* impl = implOf(img);
  std::lock_guard lock(impl->ewfMu);
  ssize_t got = libewf_handle_read_random(impl->ewf, buf, len, off, nullptr);
  // A failed read gives a negative count, which is taken as 0 so that the remembered byte is the
  // start of the read.
  if (got < static_cast<ssize_t>(len)) impl->fail(off + std::max<ssize_t>(got, 0));
  if (got > 0) impl->read += got;
  return got;
}

// The Impl is reached through `img`, so it must be deleted before the handle's memory is given
// back.
void closeImg(TSK_IMG_INFO* img) {
  delete implOf(img);
  tsk_img_free(img);
}

void statImg(TSK_IMG_INFO*, FILE*) {}

// A file shorter than 8 bytes is not Expert Witness. pread leaves the file position alone, which
// matters because the duplicated descriptor shares it with the caller's.
bool isEwf(int fd) {
  unsigned char head[8] = {0};
  if (::pread(fd, head, sizeof head, 0) != sizeof head) return false;
  return std::memcmp(head, kEvf, 8) == 0 || std::memcmp(head, kEvf2, 8) == 0;
}

// Gives -1 for anything but a regular file, a block device included.
int64_t sizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// The further pieces of a split raw image "x.001": "x.002", "x.003" and on while they exist.
void addSplitPieces(const std::string& diskPath, std::vector<Piece>& pieces) {
  if (diskPath.size() < 4 || diskPath.compare(diskPath.size() - 4, 4, ".001") != 0) return;
  std::string stem = diskPath.substr(0, diskPath.size() - 3);
  // Stops at the first gap: with "x.002" and "x.004" present, only "x.002" is added. An empty
  // piece ends the search as well.
  for (int n = 2; n <= 999; ++n) {
    char num[8];
    std::snprintf(num, sizeof num, "%03d", n);
    int fd = ::open((stem + num).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    int64_t size = sizeOf(fd);
    if (size <= 0) {
      ::close(fd);
      return;
    }
    // The new piece starts where the last one ends, so the caller must have put the first piece in
    // the list already.
    pieces.push_back({fd, pieces.back().start + pieces.back().size, size});
  }
}

// On failure `impl.ewf` is left for Impl's destructor. `size` and `sector` are set only on
// success.
Error openEwf(ImageSource::Impl& impl, int fd, const std::string& diskPath,
              const std::string& name, int64_t& size, unsigned& sector) {
  libewf_error_t* e = nullptr;
  if (libewf_handle_initialize(&impl.ewf, &e) != 1) {
    return Error(name + ": cannot read the Expert Witness image: " + ewfText(e));
  }
  // Segments beside a file on disk; otherwise the one segment held by `fd`.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  char** names = nullptr;
  int count = 0;
  // When the search for segments fails, the image is opened through the descriptor, just as
  // without a path.
  bool globbed = !diskPath.empty() &&
                 libewf_glob(diskPath.c_str(), diskPath.size(), LIBEWF_FORMAT_UNKNOWN, &names,
                             &count, nullptr) == 1;
  char* one[1] = {self.data()};
  int rc = libewf_handle_open(impl.ewf, globbed ? names : one, globbed ? count : 1,
                              LIBEWF_OPEN_READ, &e);
  // The names are used by the open above, so they are freed only after it, whether it succeeded or
  // not.
  if (globbed) libewf_glob_free(names, count, nullptr);
  if (rc != 1) return Error(name + ": cannot read the Expert Witness image: " + ewfText(e));
  size64_t media = 0;
  uint32_t bps = 512;
  libewf_handle_get_media_size(impl.ewf, &media, nullptr);
  libewf_handle_get_bytes_per_sector(impl.ewf, &bps, nullptr);
  size = static_cast<int64_t>(media);
  sector = bps;
  return {};
}

}  // namespace

Result<std::unique_ptr<ImageSource>> ImageSource::Open(int fd, const std::string& diskPath,
                                                       const std::string& name) {
  auto impl = std::make_unique<Impl>();
  int64_t size = 0;
  unsigned sector = 512;
  std::string format;
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return Error(name + ": " + ErrnoText(errno));
  if (isEwf(own)) {
    impl->pieces.push_back({own, 0, 0});  // kept open for libewf's /proc/self/fd path
    if (Error err = openEwf(*impl, own, diskPath, name, size, sector)) return err;
    format = "Expert Witness";
  } else {
    int64_t first = sizeOf(own);
    // An unknown size of -1 counts as 0, so it does not distort the total or the start of the next
    // piece.
    impl->pieces.push_back({own, 0, std::max<int64_t>(first, 0)});
    addSplitPieces(diskPath, impl->pieces);
    for (const Piece& p : impl->pieces) size += p.size;
    format = impl->pieces.size() > 1
                 ? "split raw (" + std::to_string(impl->pieces.size()) + " pieces)"
                 : "raw";
  }
  // The smallest file systems take a few KiB; anything shorter is left alone at once.
  if (size < kSmallest) return NotADiskImage("too small");

  auto* ext = static_cast<ExtImg*>(tsk_img_malloc(sizeof(ExtImg)));
  if (ext == nullptr) return Error(name + ": out of memory");
  ext->impl = impl.get();
  TSK_IMG_INFO* img = tsk_img_open_external(ext, size, sector,
                                            impl->ewf != nullptr ? readEwf : readRaw,
                                            closeImg, statImg);
  if (img == nullptr) {
    // The Impl still belongs to the unique_ptr here, so only the handle's memory is freed by hand.
    tsk_img_free(ext);
    return Error(name + ": cannot open the image: " + tsk_error_get());
  }
  std::unique_ptr<ImageSource> src(new ImageSource);
  // Released only now that the handle is open; from here closeImg deletes it, and a second owner
  // would free it twice.
  src->impl_ = impl.release();
  src->img_ = img;
  src->format_ = format;
  return src;
}

ImageSource::~ImageSource() {
  if (img_ != nullptr) tsk_img_close(img_);
}

int64_t ImageSource::bytesRead() const { return impl_->read.load(); }
int64_t ImageSource::failedAt() const { return impl_->failed.load(); }

}  // namespace sorrelby::diskimage
