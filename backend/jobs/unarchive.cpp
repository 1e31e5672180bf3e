/*
 * Finds out which records are archives with libarchive, adds their entries to the store and
 * switches their kind. Unarchive claims each id, opens its stream and has unpackArchive read no
 * further than the first header; AddArchiveEntries then does the listing. A file that is no
 * archive is reported by an error with a fixed text, which Unarchive passes over, while other
 * errors end the run.
 */
#include "jobs/unarchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "proto/record_kinds.h"
#include "store/add_path_walker.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

constexpr const char* kNotArchive = "not an archive format";

// What the callbacks share. It borrows the stream, and must outlive the archive handle, which
// keeps a pointer to it.
struct Source {
  ReadCloser* rc = nullptr;
  Error readErr;  // the stream's own error, kept apart from the archive reader's
  std::vector<char> buf = std::vector<char>(1 << 16);
};

// Hands libarchive a block that stays valid until the next call. A count of 0 means the end of the
// stream and -1 a failure.
la_ssize_t readCb(struct archive* a, void* data, const void** out) {
  auto* s = static_cast<Source*>(data);
  Result<size_t> got = s->rc->Read(s->buf.data(), s->buf.size());
  if (!got) {
    s->readErr = got.err;
    archive_set_error(a, EIO, "%s", got.err.text().c_str());
    return -1;
  }
  *out = s->buf.data();
  return static_cast<la_ssize_t>(got.value);
}

la_int64_t seekCb(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  off_t r = ::lseek(s->rc->Fd(), static_cast<off_t>(offset), whence);
  return r < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(r);
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Formats whose entries are files held inside the archive itself.
void supportArchiveFormats(struct archive* a) {
  archive_read_support_filter_all(a);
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

// Records being unpacked right now, so that two jobs over the same archive add its entries once.
std::mutex claimsMu;
// The store is part of the key because ids are unique only within one store.
std::set<std::pair<const Store*, int32_t>> claims;

class Claim {
 public:
  Claim(const Store& s, int32_t id) : key_(&s, id) {
    std::lock_guard lock(claimsMu);
    held_ = claims.insert(key_).second;
  }
  ~Claim() {
    // A claim that was refused must leave the entry of the job that holds it.
    if (!held_) return;
    std::lock_guard lock(claimsMu);
    claims.erase(key_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool held() const { return held_; }

 private:
  std::pair<const Store*, int32_t> key_;
  bool held_ = false;
};

}  // namespace

Error notArchive() { return Error(kNotArchive); }
bool isNotArchive(const Error& e) { return e && e.text() == kNotArchive; }

Error unpackArchive(const std::string& path, ReadCloserPtr in) {
  Source src;
  src.rc = in.get();
  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
  if (!a) {
    in->Close();
    return Error(path + ": out of memory");
  }
  supportArchiveFormats(a.get());
  archive_read_set_callback_data(a.get(), &src);
  archive_read_set_read_callback(a.get(), readCb);
  struct stat st {};
  // Pipes and the like cannot seek, so only regular files get the callback.
  if (in->Fd() >= 0 && ::fstat(in->Fd(), &st) == 0 && S_ISREG(st.st_mode)) {
    archive_read_set_seek_callback(a.get(), seekCb);  // zip and 7z look at the end
  }
  Error result;
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    result = notArchive();
  } else {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    // Asked before r, since unrecognised bytes also end in ARCHIVE_FATAL and would pass for a
    // broken archive.
    if (archive_format(a.get()) == 0) {
      result = notArchive();  // no reader recognised the bytes
    } else if (r == ARCHIVE_FATAL) {
      const char* msg = archive_error_string(a.get());
      result = Error(path + ": " + (msg != nullptr ? msg : "cannot read the archive"));
    }
  }
  // The handle goes before the stream that its callbacks use is closed.
  a.reset();
  // A failed read can look like an unknown format, which Unarchive would pass over, so the
  // stream's own error wins.
  if (src.readErr) result = src.readErr;
  Error closeErr = in->Close();
  if (!result && closeErr) return closeErr;
  return result;
}

Error Unarchive(Store& store, const std::vector<int32_t>& ids) {
  for (int32_t id : ids) {
    if (id < 0 || id >= store.Size()) continue;
    Claim claim(store, id);
    if (!claim.held()) continue;  // another job is unpacking it
    // Read after the claim, so a job that comes when another has finished sees the switched kind.
    Record rec = store.Get(id);
    if (!FileLikeUnarchivable(rec.typ)) continue;
    Result<ReadCloserPtr> in = GetReadCloser(store, id);
    if (!in) return in.err;
    Error e = unpackArchive(rec.path, std::move(in.value));
    if (isNotArchive(e)) continue;
    if (e) return e;

    Reports rep;
    Error err = AddArchiveEntries(store, id, rep);
    if (!rep.empty()) store.Increment(rep);
    if (err) return err;
    // Switched last: after an error the record keeps its kind and a later run tries it again.
    store.Mutate(id, [](Record& r) { r.typ = SwitchTypeArchive(r.typ); });
  }
  return Error();
}

}  // namespace sorrelby::jobs
