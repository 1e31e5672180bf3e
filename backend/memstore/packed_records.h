#pragma once
// The record table in packed form: each record is one run of bytes holding its kind, flags,
// size, path and metadata, so that a workspace of a million files takes a fraction of the room
// that Record objects (a heap block per text and per list) would. Reading a record unpacks it
// into a Record; the kind and the value of a named field are read in place.
//
// A path is kept as its folder part, stored once in a table of folders, and its last element;
// unpacking gives back exactly the bytes packed (any path, "/" or not). A record without a
// name field (given at construction) keeps its path whole instead: its path is then its name,
// and can be read in place like one.
//
// Not thread-safe: the owner serialises changes. Const members may run on many threads at
// once while nothing changes.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metadata/record.h"

namespace sorrelby {

class PackedRecords {
 public:
  // `nameNs`/`nameField`: the field that names a record.
  PackedRecords(Sym nameNs, Sym nameField) : nameNs_(nameNs), nameField_(nameField) {}
  ~PackedRecords();
  PackedRecords(const PackedRecords&) = delete;
  PackedRecords& operator=(const PackedRecords&) = delete;

  size_t Size() const { return blobs_.size(); }
  // Packs `r` as the next record; returns its id.
  int32_t Append(const Record& r);
  // Packs `r` in place of record `id` (which must exist).
  void Replace(int32_t id, const Record& r);
  // Unpacks record `id` into `out`, reusing the room its texts and lists already have.
  void Read(int32_t id, Record& out) const;
  Record Get(int32_t id) const {
    Record r;
    Read(id, r);
    return r;
  }
  ::sorrelby::v1::RecordType Typ(int32_t id) const;
  // True for a record whose file system marks it deleted (see metadata/deleted_mark.h).
  bool Deleted(int32_t id) const;
  // The path: in place when the record has no name field, otherwise put together in `room`.
  std::string_view Path(int32_t id, std::string& room) const;
  // The value of the first node, depth-first, that carries the field (ns, name); nothing when
  // there is none. The view lasts until the record changes.
  std::optional<std::string_view> FirstValue(int32_t id, Sym ns, Sym name) const;
  // A number that grows with every Append and Replace: record `id` changed after a moment
  // whose LastChange() was `n` when Changed(id) > n.
  uint64_t Changed(int32_t id) const { return changed_[id]; }
  uint64_t LastChange() const { return lastChange_; }
  // A copy of the whole table (for writing it out without holding up its owner).
  std::unique_ptr<PackedRecords> Clone() const;
  // Exchanges the contents of two tables (their name fields must be the same).
  void Swap(PackedRecords& other);

  // Keeps the first `n` records and gives back the room of the rest (and of the folders only
  // they used).
  void Truncate(size_t n);

 private:
  // A packed record is a malloc'ed block: exactly its bytes, no header.
  using Blob = char*;
  static size_t blobSize(const char* b);
  void stamp(int32_t id) { changed_[id] = ++lastChange_; }

  void pack(const Record& r);
  uint32_t folderId(std::string_view folder);
  Blob copyOut() const;

  Sym nameNs_, nameField_;
  std::vector<Blob> blobs_;
  std::vector<uint64_t> changed_;
  uint64_t lastChange_ = 0;
  // Folder parts of paths; id 0 stands for "no folder part", so entry i has id i + 1.
  std::deque<std::string> folders_;
  std::unordered_map<std::string_view, uint32_t> folderIds_;
  // Adds go folder by folder: the last folder found skips the lookup.
  std::string_view lastFolder_;
  uint32_t lastFolderId_ = 0;
  // Where records are packed before they are copied to a block of their own.
  std::string scratch_;
};

}  // namespace sorrelby
