#include "store/archive_fs_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "store/archive_fs.h"
#include "store/gzip_stream.h"

namespace sorrelby {

namespace {

constexpr const char* kNotArchive = "not an archive format";
constexpr size_t kBlock = 1 << 16;
constexpr size_t kFirstBlock = 1 << 12;

// The one list of what is read as an archive. Filters that would run an outside program
// (lzop, grzip, lrzip) and formats that only describe files elsewhere (mtree) stay out.
void supportFormats(struct archive* a) {
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_xar(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_ar(a);
}

std::string normalised(const char* utf8, const char* raw) {
  const char* p = utf8 != nullptr ? utf8 : raw;
  return p == nullptr ? std::string() : NormaliseEntryName(p);
}

}  // namespace

Error NotAnArchive() { return Error(kNotArchive); }
bool IsNotAnArchive(const Error& e) { return e && e.text() == kNotArchive; }

struct ArchiveReader::Impl {
  Bytes bytes;
  int64_t offset = 0;  // next byte to read, when reading with pread
  int64_t size = -1;   // of the file, when known
  int64_t consumed = 0;
  int64_t lastEnd = -1;  // where the last read ended
  size_t block = kFirstBlock;
  JobProgress* progress = nullptr;
  Error readErr;  // the byte source's own error, kept apart from libarchive's text
  bool cancelled = false;
  std::vector<char> buf = std::vector<char>(kBlock);
  // A stream's first bytes, read to look for the gzip magic and handed out first.
  std::vector<char> head;
  size_t headUsed = 0;
  // gzip is decompressed here rather than by libarchive, which drops the last block it could
  // decompress when the data is cut.
  std::unique_ptr<GzipStream> gz;
  struct archive* a = nullptr;
  struct archive_entry* entry = nullptr;

  ~Impl() {
    if (a != nullptr) archive_read_free(a);
  }

  // Where reading stands in the archive's bytes.
  int64_t position() const { return bytes.fd >= 0 ? offset : consumed; }

  // Counts bytes for the job's progress; a file re-read where a format seeks back counts
  // once, up to its size.
  void advanced(int64_t n) {
    if (progress == nullptr || n <= 0) return;
    if (size >= 0) n = std::min(n, size - reported);
    reported += n;
    if (n > 0) progress->AddBytesDone(n);
  }
  int64_t reported = 0;
};

namespace {

// The archive's own bytes, in order (for a file read with pread, from `offset`).
Result<size_t> rawRead(ArchiveReader::Impl* s, void* buf, size_t n) {
  if (s->bytes.fd >= 0) {
    for (;;) {
      ssize_t got = ::pread(s->bytes.fd, buf, n, s->offset);
      if (got >= 0) {
        s->offset += got;
        s->lastEnd = s->offset;
        s->consumed += got;
        s->advanced(got);
        return static_cast<size_t>(got);
      }
      if (errno == EINTR) continue;
      return Error("read: " + ErrnoText(errno));
    }
  }
  if (s->headUsed < s->head.size()) {
    size_t k = std::min(n, s->head.size() - s->headUsed);
    std::memcpy(buf, s->head.data() + s->headUsed, k);
    s->headUsed += k;
    return k;  // counted when it was read
  }
  Result<size_t> got = s->bytes.rc->Read(buf, n);
  if (!got) return got.err;
  s->consumed += static_cast<int64_t>(got.value);
  s->advanced(static_cast<int64_t>(got.value));
  return got.value;
}

la_ssize_t readCb(struct archive* a, void* data, const void** out) {
  auto* s = static_cast<ArchiveReader::Impl*>(data);
  if (s->progress != nullptr && s->progress->Cancelled()) {
    s->cancelled = true;
    archive_set_error(a, ECANCELED, "cancelled");
    return -1;
  }
  *out = s->buf.data();
  size_t want = s->buf.size();
  if (s->bytes.fd >= 0 && !s->gz) {
    // After a seek (zip and 7z jump from header to header) a small read is enough; reads
    // that follow on grow back to the full block.
    s->block = s->offset == s->lastEnd ? std::min(s->buf.size(), s->block * 2) : kFirstBlock;
    want = s->block;
  }
  Result<size_t> got = s->gz ? s->gz->Read(s->buf.data(), want) : rawRead(s, s->buf.data(), want);
  if (!got) {
    s->readErr = got.err;
    archive_set_error(a, EIO, "%s", got.err.text().c_str());
    return -1;
  }
  return static_cast<la_ssize_t>(got.value);
}

la_int64_t seekCb(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<ArchiveReader::Impl*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->offset : s->size;
  int64_t to = base + offset;
  if (to < 0) return ARCHIVE_FATAL;
  s->offset = to;
  return to;
}

la_int64_t skipCb(struct archive*, void* data, la_int64_t request) {
  auto* s = static_cast<ArchiveReader::Impl*>(data);
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(request, s->size - s->offset));
  s->offset += n;
  s->advanced(n);
  return n;
}

// Looks at the first bytes and, for gzip, puts the decompressor between the bytes and libarchive.
Error startGzip(ArchiveReader::Impl& s) {
  unsigned char magic[2] = {0, 0};
  size_t have = 0;
  if (s.bytes.fd >= 0) {
    ssize_t got;
    do {
      got = ::pread(s.bytes.fd, magic, sizeof magic, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Error("read: " + ErrnoText(errno));
    have = static_cast<size_t>(got);
  } else {
    s.head.resize(kFirstBlock);
    while (have < s.head.size()) {
      Result<size_t> got = s.bytes.rc->Read(s.head.data() + have, s.head.size() - have);
      if (!got) return got.err;
      if (got.value == 0) break;
      have += got.value;
    }
    s.head.resize(have);
    s.consumed += static_cast<int64_t>(have);
    s.advanced(static_cast<int64_t>(have));
    std::memcpy(magic, s.head.data(), std::min(have, sizeof magic));
  }
  if (GzipStream::HasMagic(magic, have)) {
    s.gz = std::make_unique<GzipStream>(
        [&s](void* buf, size_t n) { return rawRead(&s, buf, n); });
  }
  return {};
}

bool isTar(int format) { return (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR; }

}  // namespace

ArchiveReader::ArchiveReader(std::unique_ptr<Impl> impl, std::string name)
    : impl_(std::move(impl)), name_(std::move(name)) {}

ArchiveReader::~ArchiveReader() = default;

Result<std::unique_ptr<ArchiveReader>> ArchiveReader::Open(Bytes bytes, const std::string& name,
                                                           JobProgress* progress) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  impl->progress = progress;
  if (bytes.fd >= 0) {
    struct stat st {};
    if (::fstat(bytes.fd, &st) == 0 && S_ISREG(st.st_mode)) {
      impl->size = st.st_size;
    } else {
      impl->bytes.fd = -1;  // not a file to read at will: read the stream in order
    }
  }
  if (impl->bytes.fd < 0 && bytes.rc == nullptr) return Error(name + ": nothing to read");
  if (Error e = startGzip(*impl)) return Error(name + ": " + e.text());
  impl->a = archive_read_new();
  if (impl->a == nullptr) return Error(name + ": out of memory");
  struct archive* a = impl->a;
  supportFormats(a);
  archive_read_set_callback_data(a, impl.get());
  archive_read_set_read_callback(a, readCb);
  if (impl->bytes.fd >= 0 && !impl->gz) {
    // zip and 7z read their directories at the end of the file.
    archive_read_set_seek_callback(a, seekCb);
    archive_read_set_skip_callback(a, skipCb);
  }
  if (archive_read_open1(a) != ARCHIVE_OK) {
    if (impl->cancelled) return CancelledError();
    if (impl->readErr) return Error(name + ": " + impl->readErr.text());
    // Bytes that decompress to no archive before the damage are damage all the same.
    if (impl->gz && impl->gz->Fault()) return Error(name + ": " + impl->gz->Fault().text());
    // libarchive's "unrecognized archive format" (its ARCHIVE_ERRNO_FILE_FORMAT on Linux).
    if (archive_errno(a) == EILSEQ) return NotAnArchive();
    // A compression was recognised but its data could not be decompressed.
    const char* msg = archive_error_string(a);
    return Error(name + ": damaged or truncated compressed data: " +
                 (msg != nullptr ? msg : "cannot decompress"));
  }
  std::unique_ptr<ArchiveReader> r(new ArchiveReader(std::move(impl), name));
  r->pendingResult_ = archive_read_next_header(a, &r->impl_->entry);
  r->pending_ = true;
  // A zero block ends a tar: a file that starts with one has no entries and is no archive.
  if (r->pendingResult_ == ARCHIVE_EOF && isTar(archive_format(a))) return NotAnArchive();
  if (r->pendingResult_ != ARCHIVE_EOF && archive_format(a) == 0) return NotAnArchive();
  return r;
}

bool ArchiveReader::Cancelled() const { return impl_->cancelled; }

int64_t ArchiveReader::BytesRead() const { return impl_->consumed; }

Error ArchiveReader::damage(const char* what) {
  if (impl_->cancelled) return CancelledError();
  // A byte source that failed (not a cut of decompressed data) is named as it is.
  if (impl_->readErr && !(impl_->gz && impl_->gz->Fault())) {
    return Error(name_ + ": " + impl_->readErr.text());
  }
  std::string where = lastCut_ ? "in the data of entry " + lastName_ + ", which is left out"
                     : lastName_.empty() && ordinal_ < 0
                         ? std::string("before the first entry")
                         : "after entry " + lastName_;
  std::string at = "at byte " + std::to_string(impl_->position());
  if (impl_->size >= 0) at += " of " + std::to_string(impl_->size);
  const char* msg = archive_error_string(impl_->a);
  return Error(name_ + ": reading stopped " + where + " (" + at + "): " +
               (msg != nullptr && *msg != 0 ? msg : what));
}

Result<bool> ArchiveReader::Next(EntryHeader& h) {
  int r;
  if (pending_) {
    pending_ = false;
    r = pendingResult_;
  } else {
    // Skipped here rather than inside the next header's read, so that a cut inside this
    // entry's data is told apart from damage after it.
    if (ordinal_ >= 0 && archive_read_data_skip(impl_->a) != ARCHIVE_OK) {
      lastCut_ = true;
      return damage("the data ends early");
    }
    r = archive_read_next_header(impl_->a, &impl_->entry);
  }
  if (r == ARCHIVE_EOF) return false;
  // Header reads that only warn (a name that does not convert, for example) are fine.
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return damage("damaged archive");
  struct archive_entry* e = impl_->entry;
  ++ordinal_;
  h = EntryHeader{};
  h.name = normalised(archive_entry_pathname_utf8(e), archive_entry_pathname(e));
  h.isDir = archive_entry_filetype(e) == AE_IFDIR;
  if (archive_entry_hardlink(e) != nullptr) {
    h.hardlink = normalised(archive_entry_hardlink_utf8(e), archive_entry_hardlink(e));
  }
  h.size = archive_entry_size_is_set(e) ? std::max<int64_t>(0, archive_entry_size(e)) : 0;
  if (archive_entry_mtime_is_set(e)) {
    h.hasModTime = true;
    h.modTime = archive_entry_mtime(e);
  }
  lastName_ = h.name;
  return true;
}

Result<size_t> ArchiveReader::Read(void* buf, size_t n) {
  la_ssize_t got = archive_read_data(impl_->a, buf, n);
  if (got >= 0) return static_cast<size_t>(got);
  if (impl_->cancelled) return CancelledError();
  if (impl_->readErr) return Error(name_ + ": " + impl_->readErr.text());
  const char* msg = archive_error_string(impl_->a);
  return Error("entry " + lastName_ + " of " + name_ + ": " +
               (msg != nullptr ? msg : "cannot read its data"));
}

}  // namespace sorrelby
