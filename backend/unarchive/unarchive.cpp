#include "unarchive/unarchive.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "common/count_text.h"
#include "common/log.h"
#include "diskimage/disk_image.h"
#include "diskimage/image_contents.h"
#include "proto/record_kinds.h"
#include "store/add_path_walker.h"
#include "store/archive_fs.h"
#include "store/archive_fs_reader.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

// Records being unpacked right now, so that two jobs over the same archive add its entries once.
std::mutex claimsMu;
std::set<std::pair<const Store*, int32_t>> claims;

class Claim {
 public:
  Claim(const Store& s, int32_t id) : key_(&s, id) {
    std::lock_guard lock(claimsMu);
    held_ = claims.insert(key_).second;
  }
  ~Claim() {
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

std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A named pipe, device or socket on disk holds no archive: when it could not be opened as a
// file, it is passed over like any other file that is none, so that one in a folder does not
// end the job.
bool notRegularOnDisk(const Record& rec) {
  if (rec.typ != v1::RECORD_TYPE_FILE) return false;
  struct stat st {};
  return ::stat(rec.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Lists one archive record into the store. NotAnArchive() when it is none.
Error unpackRecord(Store& store, int32_t id, const Record& rec, JobProgress& progress) {
  Result<ReadCloserPtr> in = GetReadCloser(store, id);
  if (!in) return notRegularOnDisk(rec) ? NotAnArchive() : in.err;
  Reports rep;
  AddContent walker(store, rep, id, rec.path, rec.skipSystemFiles);
  EntryVisitor visit = walker.Visitor();
  bool added = false;
  Error err = WalkArchive(
      *in.value, baseName(rec.path),
      [&](const std::string& p, const FileInformation* info, const Error& e) {
        if (p != ".") added = true;
        return visit(p, info, e);
      },
      &progress);
  Error closeErr = in.value->Close();
  if (IsNotAnArchive(err)) return err;
  if (!rep.empty()) store.Increment(rep);
  // Entries read before damage stay; the kind says the archive has been opened, so that
  // running the job again does not add them twice.
  if (added) store.Mutate(id, [](Record& r) { r.typ = SwitchTypeArchive(r.typ); });
  return err ? err : closeErr;
}

// Opens a file that is no archive as a disk image. NotAnArchive() when it is neither. An image
// that cannot be read before anything was listed stays a plain file: why goes to `notes`.
Error openImage(Store& store, int32_t id, const Record& rec, JobProgress& progress,
                std::vector<std::string>& notes) {
  if (notRegularOnDisk(rec)) return NotAnArchive();
  Error err = diskimage::UnpackDiskImage(store, id, progress);
  if (!err || err.text() == CancelledError().text()) return err;
  if (diskimage::IsNotADiskImage(err)) return NotAnArchive();
  if (store.Get(id).typ != rec.typ) return err;  // damage after some files were listed
  notes.push_back(err.text());
  Logf("unarchive: not opened as a disk image: %s\n", err.text().c_str());
  return NotAnArchive();
}

}  // namespace

Error notArchive() { return NotAnArchive(); }
bool isNotArchive(const Error& e) { return IsNotAnArchive(e); }

Error unpackArchive(const std::string& path, ReadCloserPtr in) {
  Error result;
  {
    auto r = ArchiveReader::Open({in->Fd(), in.get()}, path);
    if (!r) result = r.err;
  }
  Error closeErr = in->Close();
  return result ? result : closeErr;
}

Error Unarchive(Store& store, const std::vector<int32_t>& ids) {
  JobProgress progress;
  return Unarchive(store, ids, progress);
}

Error Unarchive(Store& store, const std::vector<int32_t>& ids, JobProgress& progress) {
  progress.SetItemsTotal(static_cast<int64_t>(ids.size()));
  int64_t bytesTotal = 0;
  for (int32_t id : ids) {
    if (id < 0 || id >= store.Size()) continue;
    Record rec = store.Get(id);
    if (FileLikeUnarchivable(rec.typ)) bytesTotal += rec.size;
  }
  progress.SetBytesTotal(bytesTotal);
  progress.SetActivity("opening archives");
  std::vector<std::string> notes;  // disk images that could not be read
  for (int32_t id : ids) {
    if (progress.Cancelled()) return CancelledError();
    if (id >= 0 && id < store.Size()) {
      Claim claim(store, id);
      Record rec = store.Get(id);
      if (claim.held() && FileLikeUnarchivable(rec.typ)) {
        int64_t before = progress.Read().bytesDone;
        Error e = unpackRecord(store, id, rec, progress);
        if (IsNotAnArchive(e)) e = openImage(store, id, rec, progress, notes);
        if (e && !IsNotAnArchive(e)) return e;
        // A file that is no archive was only looked at: count it as read all the same.
        int64_t rest = rec.size - (progress.Read().bytesDone - before);
        if (rest > 0) progress.AddBytesDone(rest);
      }
    }
    progress.AddItemsDone();
  }
  if (!notes.empty()) {
    progress.SetSummary(GroupedCount(static_cast<int64_t>(notes.size())) +
                        (notes.size() == 1 ? " disk image" : " disk images") +
                        " not read, first: " + notes.front());
  }
  return Error();
}

}  // namespace sorrelby::jobs
