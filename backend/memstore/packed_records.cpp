/*
 * Keeps each record as one malloc'd byte block, found by its index in the block list, and shares
 * folder prefixes among paths through a table of numbered strings. Packing builds the bytes in a
 * reused scratch string and then copies them to a block of exact size. Blocks hold no offsets and
 * no total length, so readers step over fields in the order they were written; a change to the
 * packed order must be made in every reader too. Folder numbers inside blocks have meaning only
 * with the folder table of the same store.
 */
#include "memstore/packed_records.h"

#include "metadata/deleted_mark.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

namespace sorrelby {

// Layout of a packed record, numbers as LEB128 varints:
//   kind, flags (one byte), size (zigzag), folder id (0: none), last element (length, bytes),
//   number of top-level nodes, then the nodes depth-first, parents before children:
//   namespace symbol, name symbol, children * 2 + has-field, value (length, bytes).
namespace {

constexpr uint8_t kSkipSystemFiles = 1;
// Read from the metadata when packed (see deleted_mark.h), so listings need not unpack it.
constexpr uint8_t kDeleted = 2;

// Low seven bits go first, with the high bit set while more follow: 300 becomes 0xAC 0x02. Zero
// still takes one byte.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void putText(std::string& out, std::string_view s) {
  putVarint(out, s.size());
  out.append(s);
}

// Reads the packed bytes in order; the blocks were written by this file, so no bounds.
struct Cursor {
  const char* p;

  uint64_t varint() {
    uint64_t v = 0;
    int shift = 0;
    for (;;) {
      auto b = static_cast<uint8_t>(*p++);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
      shift += 7;
    }
  }
  // The view points into the block itself, so it lasts only as long as that block.
  std::string_view text() {
    size_t n = varint();
    std::string_view s(p, n);
    p += n;
    return s;
  }
};

// A cursor on the first metadata node of a packed record.
Cursor pastHeader(const char* blob) {
  Cursor c{blob};
  c.varint();  // kind
  ++c.p;       // flags
  c.varint();  // size
  c.varint();  // folder
  c.text();    // last element
  return c;
}

// Searches the whole tree, not just the top level; a node whose names match but which has no field
// doesn't count.
bool hasField(const Forest& forest, Sym ns, Sym name) {
  for (const Meta& m : forest) {
    if (m.hasField && m.ns == ns && m.name == name) return true;
    if (hasField(m.children, ns, name)) return true;
  }
  return false;
}

void packNodes(std::string& out, const Forest& forest) {
  for (const Meta& m : forest) {
    putVarint(out, m.ns);
    putVarint(out, m.name);
    putVarint(out, (uint64_t{m.children.size()} << 1) | (m.hasField ? 1 : 0));
    putText(out, m.value);
    packNodes(out, m.children);
  }
}

// Must mirror packNodes. Resizing reuses nodes already in the output, so each member is
// overwritten, and a count of zero clears old children.
void readNodes(Cursor& c, size_t count, Forest& out) {
  out.resize(count);
  for (Meta& m : out) {
    m.ns = static_cast<Sym>(c.varint());
    m.name = static_cast<Sym>(c.varint());
    uint64_t shape = c.varint();
    m.hasField = (shape & 1) != 0;
    std::string_view v = c.text();
    m.value.assign(v.data(), v.size());
    readNodes(c, static_cast<size_t>(shape >> 1), m.children);
  }
}

}  // namespace

PackedRecords::~PackedRecords() {
  for (Blob b : blobs_) std::free(b);
}

uint32_t PackedRecords::folderId(std::string_view folder) {
  // The id test keeps an empty folder, as in "/a", from matching a cache that holds nothing yet.
  if (lastFolderId_ != 0 && folder == lastFolder_) return lastFolderId_;
  auto it = folderIds_.find(folder);
  uint32_t id;
  if (it != folderIds_.end()) {
    id = it->second;
  } else {
    folders_.emplace_back(folder);
    // Ids are the index plus one, which leaves 0 free to mean "no folder".
    id = static_cast<uint32_t>(folders_.size());
    // The key views the string stored in the deque, whose elements stay put when more are added at
    // the end; a vector could move them and leave the keys dangling.
    folderIds_.emplace(folders_.back(), id);
  }
  lastFolder_ = folders_[id - 1];
  lastFolderId_ = id;
  return id;
}

void PackedRecords::pack(const Record& r) {
  scratch_.clear();
  putVarint(scratch_, static_cast<uint64_t>(r.typ));
  const uint8_t flags =
      (r.skipSystemFiles ? kSkipSystemFiles : 0) | (IsMarkedDeleted(r.metadata) ? kDeleted : 0);
  scratch_.push_back(static_cast<char>(flags));
  // Zigzag keeps small negative sizes short: 3 is stored as 6, and -1 as 1.
  putVarint(scratch_, (static_cast<uint64_t>(r.size) << 1) ^ static_cast<uint64_t>(r.size >> 63));
  std::string_view path = r.path;
  size_t slash = path.rfind('/');
  // Only records that carry the configured name field share their folder: "a/b/c.txt" is stored as
  // the id of "a/b" plus "c.txt". Others keep the whole path in the last element.
  if (slash == std::string_view::npos || !hasField(r.metadata, nameNs_, nameField_)) {
    putVarint(scratch_, 0);
    putText(scratch_, path);
  } else {
    putVarint(scratch_, folderId(path.substr(0, slash)));
    putText(scratch_, path.substr(slash + 1));
  }
  putVarint(scratch_, r.metadata.size());
  packNodes(scratch_, r.metadata);
}

PackedRecords::Blob PackedRecords::copyOut() const {
  auto* b = static_cast<char*>(std::malloc(scratch_.size()));
  if (b == nullptr) throw std::bad_alloc();
  std::memcpy(b, scratch_.data(), scratch_.size());
  return b;
}

int32_t PackedRecords::Append(const Record& r) {
  pack(r);
  blobs_.push_back(copyOut());
  changed_.push_back(0);
  const auto id = static_cast<int32_t>(blobs_.size() - 1);
  stamp(id);
  return id;
}

void PackedRecords::Replace(int32_t id, const Record& r) {
  pack(r);
  // The new block is made before the old one is freed, so a failed allocation leaves the record as
  // it was. Views into the old block die here.
  Blob b = copyOut();
  std::free(blobs_[id]);
  blobs_[id] = b;
  stamp(id);
}

void PackedRecords::Read(int32_t id, Record& out) const {
  Cursor c{blobs_[id]};
  out.typ = static_cast<v1::RecordType>(c.varint());
  out.skipSystemFiles = (static_cast<uint8_t>(*c.p++) & kSkipSystemFiles) != 0;
  uint64_t z = c.varint();
  // Undoes the zigzag: 1 gives 0 ^ -1, which is -1.
  out.size = static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
  auto folder = static_cast<uint32_t>(c.varint());
  std::string_view last = c.text();
  if (folder == 0) {
    out.path.assign(last.data(), last.size());
  } else {
    const std::string& f = folders_[folder - 1];
    out.path.reserve(f.size() + 1 + last.size());
    out.path.assign(f);
    out.path.push_back('/');
    out.path.append(last);
  }
  size_t top = c.varint();
  readNodes(c, top, out.metadata);
}

v1::RecordType PackedRecords::Typ(int32_t id) const {
  Cursor c{blobs_[id]};
  return static_cast<v1::RecordType>(c.varint());
}

bool PackedRecords::Deleted(int32_t id) const {
  Cursor c{blobs_[id]};
  c.varint();
  return (static_cast<uint8_t>(*c.p) & kDeleted) != 0;
}

// Returns a view into the block when no folder is shared, otherwise one into room, so the caller
// must keep room alive and unchanged while using the result.
std::string_view PackedRecords::Path(int32_t id, std::string& room) const {
  Cursor c{blobs_[id]};
  c.varint();  // kind
  ++c.p;       // flags
  c.varint();  // size
  auto folder = static_cast<uint32_t>(c.varint());
  std::string_view last = c.text();
  if (folder == 0) return last;
  const std::string& f = folders_[folder - 1];
  room.assign(f);
  room.push_back('/');
  room.append(last);
  return room;
}

std::optional<std::string_view> PackedRecords::FirstValue(int32_t id, Sym ns, Sym name) const {
  Cursor c = pastHeader(blobs_[id]);
  // Depth-first order is the packed order: walk the nodes until none are left.
  uint64_t left = c.varint();
  // Each node adds its children and removes itself: with 2 left, a node with 3 children leaves 4.
  while (left > 0) {
    auto nodeNs = static_cast<Sym>(c.varint());
    auto nodeName = static_cast<Sym>(c.varint());
    uint64_t shape = c.varint();
    std::string_view value = c.text();
    if ((shape & 1) != 0 && nodeNs == ns && nodeName == name) return value;
    left += (shape >> 1);
    --left;
  }
  return std::nullopt;
}

// Rebuilds the store from the first n records, which keep their ids, while folders used only by
// dropped records disappear. Appending stamps every kept record again, and the change count is not
// reset.
void PackedRecords::Truncate(size_t n) {
  if (n >= blobs_.size()) return;
  std::vector<Record> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) kept.push_back(Get(static_cast<int32_t>(i)));
  for (Blob b : blobs_) std::free(b);
  std::vector<Blob>().swap(blobs_);
  std::vector<uint64_t>().swap(changed_);
  std::deque<std::string>().swap(folders_);
  std::unordered_map<std::string_view, uint32_t>().swap(folderIds_);
  lastFolder_ = {};
  lastFolderId_ = 0;
  std::string().swap(scratch_);
  for (const Record& r : kept) Append(r);
}

// Finds the length by walking to the end of the last node.
size_t PackedRecords::blobSize(const char* b) {
  Cursor c = pastHeader(b);
  uint64_t left = c.varint();
  while (left > 0) {
    c.varint();
    c.varint();
    uint64_t shape = c.varint();
    c.text();
    left += (shape >> 1);
    --left;
  }
  return static_cast<size_t>(c.p - b);
}

std::unique_ptr<PackedRecords> PackedRecords::Clone() const {
  auto out = std::make_unique<PackedRecords>(nameNs_, nameField_);
  out->folders_ = folders_;
  for (size_t i = 0; i < out->folders_.size(); ++i) {
    // Keys must view the clone's own strings, so the map is rebuilt, not copied. The ids come out
    // the same, so blocks can be copied byte for byte.
    out->folderIds_.emplace(out->folders_[i], static_cast<uint32_t>(i + 1));
  }
  out->blobs_.reserve(blobs_.size());
  for (Blob b : blobs_) {
    size_t n = blobSize(b);
    auto* copy = static_cast<char*>(std::malloc(n == 0 ? 1 : n));
    // On a throw, the clone's destructor frees the blocks copied so far.
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, b, n);
    out->blobs_.push_back(copy);
  }
  out->changed_ = changed_;
  out->lastChange_ = lastChange_;
  return out;
}

void PackedRecords::Swap(PackedRecords& other) {
  std::swap(nameNs_, other.nameNs_);
  std::swap(nameField_, other.nameField_);
  blobs_.swap(other.blobs_);
  changed_.swap(other.changed_);
  // The change count only grows, so that a reader's earlier mark stays meaningful.
  uint64_t top = std::max(lastChange_, other.lastChange_);
  // With counts 5 and 3, top is 5: a stamp of 2 becomes 7, above a mark taken at either count, and
  // both counts become 10.
  for (uint64_t& c : changed_) c += top;
  for (uint64_t& c : other.changed_) c += top;
  lastChange_ = other.lastChange_ = 2 * top;
  folders_.swap(other.folders_);
  // The map has to travel with the deque its keys point into; swapping deques leaves those strings
  // in place.
  folderIds_.swap(other.folderIds_);
  std::swap(lastFolder_, other.lastFolder_);
  std::swap(lastFolderId_, other.lastFolderId_);
}

}  // namespace sorrelby
