/*
 * Turns the files of a disk image into records below the image's own record, and reads their bytes
 * back when asked. UnpackDiskImage lists the image and passes each entry to the walker, while
 * ImageExtras supplies the entry's contents object and metadata. That object keeps only the
 * image's record id and the file's address, so a later read goes through ImageOfRecord again.
 * ImageOfRecord shares open images in one process-wide list under a mutex, keyed by file identity.
 */
#include "diskimage/image_contents.h"

#include <list>
#include <map>
#include <mutex>

#include "config/config.h"
#include "metadata/deleted_mark.h"
#include "metadata/meta.h"
#include "proto/record_kinds.h"
#include "reports/reports.h"
#include "store/add_path_walker.h"
#include "store/archive_fs_sessions.h"
#include "store/read_closers.h"

namespace sorrelby::diskimage {

namespace {

// Limits what the list keeps, not what is open: an image pushed out stays alive while a reader
// still holds it.
constexpr size_t kOpenImages = 4;

std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Images open by the identity of their file, most recently used last.
struct OpenImages {
  // Held while lru is searched or changed, but not while an image is being opened, so a slow
  // opening does not hold up lookups of other images.
  std::mutex mu;
  std::list<std::pair<ArchiveKey, std::shared_ptr<DiskImage>>> lru;
};

OpenImages& openImages() {
  static auto* o = new OpenImages;  // never destroyed: readers may outlive static destruction
  return *o;
}

// The file-system fields of an entry, below "sorrelby" / "file_system".
Meta fileSystemFields(const ImageEntry& e) {
  const std::string ns(SorrelbyNamespace);
  Meta group(ns, std::string(kFileSystemGroup));
  group.children.emplace_back(ns, "FileSystem", e.fileSystem);
  // Fields without a value are left out rather than stored empty. The tests rely on the order in
  // which they are added.
  if (!e.attributes.empty()) group.children.emplace_back(ns, "Attributes", e.attributes);
  if (e.deleted) group.children.emplace_back(ns, kDeletedField, std::string(kDeletedValue));
  if (e.localTime) {
    group.children.emplace_back(ns, "TimeZone",
                                "none stored: local time of the machine that wrote it, read as "
                                "local time here");
  }
  return group;
}

// The same field names as fileSystemFields, without values; a field added there belongs here too.
Meta fileSystemSchema() {
  const std::string ns(SorrelbyNamespace);
  return Meta(ns, kFileSystemGroup, "",
              {Meta(ns, "FileSystem"), Meta(ns, "Attributes"), Meta(ns, kDeletedField),
               Meta(ns, "TimeZone")});
}

// Hands the walker what belongs to the current entry. Set must come before each walker call, since
// the callbacks dereference cur_, and the entry must stay in place until that call returns.
class ImageExtras : public EntryExtras {
 public:
  explicit ImageExtras(int32_t imageRec) : image_rec_(imageRec) {}
  void Set(const ImageEntry* e) { cur_ = e; }
  MaterialisablePtr Contents(const std::string& p) override {
    // The address is copied, so the contents object does not depend on the listing once that is
    // gone.
    return std::make_shared<ImageContents>(image_rec_, p, cur_->address);
  }
  void AddMetadata(const std::string&, Forest& metadata) override {
    if (!cur_->fileSystem.empty()) metadata.push_back(fileSystemFields(*cur_));
  }

 private:
  int32_t image_rec_;
  const ImageEntry* cur_ = nullptr;
};

}  // namespace

Result<std::shared_ptr<DiskImage>> ImageOfRecord(Store& store, int32_t id) {
  Record rec = store.Get(id);
  auto src = GetReadCloser(store, id);
  if (!src) return src.err;
  // The descriptor still belongs to src, which therefore stays open until the key is taken and,
  // for a new image, until DiskImage::Open has made its duplicate.
  int fd = src.value->Fd();
  std::optional<ArchiveKey> key = KeyOf(fd);
  if (!key) {
    src.value->Close();
    return Error(rec.path + ": disk images are read only from files");
  }
  OpenImages& o = openImages();
  {
    std::lock_guard lock(o.mu);
    for (auto it = o.lru.begin(); it != o.lru.end(); ++it) {
      if (it->first != *key) continue;
      // Moves the hit to the end as the most recently used, without copying it, so back() is the
      // image that was found.
      o.lru.splice(o.lru.end(), o.lru, it);
      src.value->Close();
      return o.lru.back().second;
    }
  }
  // The further pieces of a split or Expert Witness image lie beside a file on disk.
  bool onDisk = rec.typ == v1::RECORD_TYPE_FILE || rec.typ == v1::RECORD_TYPE_ARCHIVE;
  auto image = DiskImage::Open(fd, onDisk ? rec.path : "", baseName(rec.path));
  src.value->Close();
  if (!image) return image.err;
  std::lock_guard lock(o.mu);
  o.lru.emplace_back(*key, image.value);
  // The front is the least recently used image; adding a fifth one drops it.
  if (o.lru.size() > kOpenImages) o.lru.pop_front();
  return image;
}

Result<ReadCloserPtr> ImageContents::OpenSource(Store& store, int32_t, std::string& container) {
  // Set before the image is opened, so the caller has the container's name even when opening
  // fails.
  container = baseName(store.Get(image_rec_).path);
  auto image = ImageOfRecord(store, image_rec_);
  if (!image) return image.err;
  return image.value->OpenFile(at_, entryName());
}

Error UnpackDiskImage(Store& store, int32_t id, JobProgress& progress) {
  auto image = ImageOfRecord(store, id);
  if (!image) return image.err;
  std::vector<ImageEntry> list;
  // The error is kept rather than returned at once, because damage can stop a listing that has
  // already found entries.
  Error err = image.value->List(config::GetArchiveLimits().ListDeletedFiles, list, &progress);
  // Nothing was found, so neither the schema nor the record's kind is touched; err tells a failure
  // from an image without entries.
  if (list.empty()) return err;

  store.Mutate(SCHEMA, [](Record& r) {
    Meta schema = fileSystemSchema();
    for (const Meta& m : r.metadata) {
      // The schema is added once for the whole store; later images find it there.
      if (m.hasField && m.SameKey(schema)) return;
    }
    r.metadata.push_back(std::move(schema));
  });
  Record rec = store.Get(id);
  Reports rep;
  AddContent walker(store, rep, id, rec.path, rec.skipSystemFiles);
  ImageExtras extras(id);
  walker.SetExtras(&extras);
  for (const ImageEntry& e : list) {
    extras.Set(&e);
    if (Error werr = walker(e.path, &e.info, Error())) {
      // A failure of the walker replaces an error from the listing and ends the loop, but the
      // counts so far are still merged and the kind is still switched.
      err = werr;
      break;
    }
  }
  if (!rep.empty()) store.Increment(rep);
  // Entries read before damage stay; the kind says the image has been opened, so that
  // running the job again does not add them twice.
  store.Mutate(id, [](Record& r) { r.typ = SwitchTypeArchive(r.typ); });
  return err;
}

}  // namespace sorrelby::diskimage
