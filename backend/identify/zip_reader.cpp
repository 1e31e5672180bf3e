/*
 * Turns a ZIP stream into a list of entries, and an entry into a byte source of its own. Open
 * tries the central directory and walks the local headers from offset 0 only when that yields no
 * entry. An entry carries just the offset of its local header, so OpenEntry reads that header
 * again to find where the data starts. The returned sources keep a reference to the archive's
 * source, which must outlive them.
 */
#include "identify/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

namespace {

// The directory's stated size decides how large a buffer is allocated, so a size above 64 MiB is
// refused before the read.
constexpr int64_t kMaxDirectory = 64 << 20;
constexpr size_t kMaxEntries = 200000;
constexpr int64_t kMaxInflated = 16 << 20;  // bytes of one entry made available to signatures

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(le16(p)) | (static_cast<uint32_t>(le16(p + 2)) << 16); }
uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

// A short read counts as failure, so after true a caller may index all len bytes.
bool readExact(const ByteSource& src, int64_t off, size_t len, std::vector<uint8_t>* out) {
  out->resize(len);
  return src.ReadAt(off, std::span<uint8_t>(out->data(), len)) == static_cast<int64_t>(len);
}

// A window [offset, offset+size) of another source: a stored entry.
class SliceSource : public ByteSource {
 public:
  SliceSource(const ByteSource& base, int64_t offset, int64_t size) : base_(base), offset_(offset), size_(size) {}
  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override {
    if (offset < 0) return -1;
    if (offset >= size_) return 0;
    // Clips the read at the end of the entry, so bytes of the next header are not returned: with
    // size_ 10, offset 8 and a 16-byte buffer, n is 2.
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(out.size()), size_ - offset));
    return base_.ReadAt(offset_ + offset, out.first(n));
  }

 private:
  const ByteSource& base_;
  int64_t offset_, size_;
};

// A deflated entry, inflated as far as reads ask for, at most kMaxInflated bytes.
class InflateSource : public ByteSource {
 public:
  InflateSource(const ByteSource& base, int64_t offset, int64_t compressed, int64_t size)
      : base_(base), offset_(offset), compressed_(compressed), size_(size) {
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits select raw deflate, since ZIP data has no zlib header. If this fails,
    // ok_ stays false, fill does nothing and reads inside the entry return -1.
    ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~InflateSource() override {
    if (ok_) inflateEnd(&z_);
  }
  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override {
    if (offset < 0) return -1;
    if (offset >= size_) return 0;
    int64_t want = std::min<int64_t>(offset + static_cast<int64_t>(out.size()), size_);
    fill(want);
    int64_t have = static_cast<int64_t>(data_.size());
    // The offset is within the declared size, but inflation stopped before reaching it, through
    // the cap, damaged data or input that ran out. With a declared 20 MiB, a read at 17 MiB
    // returns -1, because data_ ends at 16 MiB at the latest.
    if (offset >= have) return -1;
    size_t n = static_cast<size_t>(std::min(want, have) - offset);
    if (n > 0) std::memcpy(out.data(), data_.data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  // Deflate can only be decoded forwards, so the output is kept in data_ from byte 0 and reads at
  // earlier offsets are served from memory.
  void fill(int64_t want) const {
    want = std::min(want, kMaxInflated);
    while (ok_ && !done_ && static_cast<int64_t>(data_.size()) < want) {
      if (z_.avail_in == 0) {
        int64_t left = compressed_ - consumed_;
        if (left <= 0) {
          done_ = true;
          break;
        }
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(inBuf_.size())));
        int64_t got = base_.ReadAt(offset_ + consumed_, std::span<uint8_t>(inBuf_.data(), n));
        if (got <= 0) {
          done_ = true;
          break;
        }
        consumed_ += got;
        z_.next_in = inBuf_.data();
        z_.avail_in = static_cast<uInt>(got);
      }
      size_t before = data_.size();
      // Asks for at least 64 KiB a pass, so small reads don't each cost a resize, but not beyond
      // the cap: want 100 with nothing inflated gives 65536, and 1000 bytes below the cap gives
      // 1000.
      size_t room = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(want - static_cast<int64_t>(before), 65536), kMaxInflated - static_cast<int64_t>(before)));
      data_.resize(before + room);
      // Set again on each pass because the resize may have moved the buffer.
      z_.next_out = data_.data() + before;
      z_.avail_out = static_cast<uInt>(room);
      int rc = inflate(&z_, Z_NO_FLUSH);
      data_.resize(before + (room - z_.avail_out));
      if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) done_ = true;
      // Z_BUF_ERROR means no progress was possible. With the input used up, the next pass refills
      // it; with input left, another pass would change nothing, so the loop must end.
      if (rc == Z_BUF_ERROR && z_.avail_in != 0) done_ = true;
      if (static_cast<int64_t>(data_.size()) >= kMaxInflated) done_ = true;
    }
  }

  const ByteSource& base_;
  int64_t offset_, compressed_, size_;
  // Reads are const but change this state, so two threads must not read one source at the same
  // time.
  mutable z_stream z_;
  mutable bool ok_ = false, done_ = false;
  mutable int64_t consumed_ = 0;
  mutable std::vector<uint8_t> data_;
  mutable std::vector<uint8_t> inBuf_ = std::vector<uint8_t>(16384);
};

}  // namespace

bool ZipReader::Open() {
  entries_.clear();
  if (source_.Size() < 22) return false;
  if (!readCentralDirectory()) readLocalHeaders();
  return !entries_.empty();
}

bool ZipReader::readCentralDirectory() {
  const int64_t size = source_.Size();
  // The end record takes 22 bytes, its comment at most 65535, and the ZIP64 locator before it 20.
  int64_t tailLen = std::min<int64_t>(size, 22 + 65535 + 20);
  std::vector<uint8_t> tail;
  if (!readExact(source_, size - tailLen, static_cast<size_t>(tailLen), &tail)) return false;
  int64_t eocd = -1;
  // Searches backwards, so the last signature wins. Starting at tailLen - 22 keeps the whole fixed
  // part of the record inside tail.
  for (int64_t i = tailLen - 22; i >= 0; --i) {
    const uint8_t* p = tail.data() + i;
    if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return false;
  const uint8_t* e = tail.data() + eocd;
  uint64_t count = le16(e + 10);
  uint64_t cdSize = le32(e + 12);
  uint64_t cdOffset = le32(e + 16);
  // Converts the index in tail to a stream position: for 100000 bytes, tail starts at 34423, and a
  // record at index 65555 lies at 99978.
  int64_t eocdPos = size - tailLen + eocd;
  // The locator is looked for in the 20 bytes before the end record, so eocd >= 20 keeps the
  // pointer inside tail.
  if ((count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) && eocd >= 20) {
    const uint8_t* loc = e - 20;
    if (loc[0] == 'P' && loc[1] == 'K' && loc[2] == 6 && loc[3] == 7) {
      std::vector<uint8_t> z64;
      uint64_t at = le64(loc + 8);
      if (at < static_cast<uint64_t>(size) && readExact(source_, static_cast<int64_t>(at), 56, &z64) &&
          le32(z64.data()) == 0x06064b50) {
        count = le64(z64.data() + 32);
        cdSize = le64(z64.data() + 40);
        cdOffset = le64(z64.data() + 48);
      }
    }
  }
  if (cdSize > static_cast<uint64_t>(std::min<int64_t>(size, kMaxDirectory))) return false;
  // Data prepended to the archive shifts every offset; the directory then sits right before the end record.
  int64_t shift = 0;
  if (cdOffset + cdSize != static_cast<uint64_t>(eocdPos) && static_cast<uint64_t>(eocdPos) >= cdSize)
    shift = eocdPos - static_cast<int64_t>(cdSize) - static_cast<int64_t>(cdOffset);
  std::vector<uint8_t> cd;
  if (!readExact(source_, static_cast<int64_t>(cdOffset) + shift, static_cast<size_t>(cdSize), &cd)) return false;
  size_t pos = 0;
  // The stated count is only an upper limit. A wrong signature or a record that runs past the
  // buffer ends the loop, and the entries read so far are kept.
  for (uint64_t n = 0; n < count && entries_.size() < kMaxEntries; ++n) {
    if (pos + 46 > cd.size()) break;
    const uint8_t* p = cd.data() + pos;
    if (le32(p) != 0x02014b50) break;
    ZipEntry z;
    z.flags = le16(p + 8);
    z.method = le16(p + 10);
    z.compressedSize = le32(p + 20);
    z.size = le32(p + 24);
    size_t nameLen = le16(p + 28), extraLen = le16(p + 30), commentLen = le16(p + 32);
    z.localOffset = le32(p + 42);
    if (pos + 46 + nameLen + extraLen + commentLen > cd.size()) break;
    z.name.assign(reinterpret_cast<const char*>(p + 46), nameLen);
    // ZIP64 sizes and offsets live in extra field 0x0001, in this order, for the fields saturated above.
    const uint8_t* x = p + 46 + nameLen;
    size_t xi = 0;
    while (xi + 4 <= extraLen) {
      uint16_t id = le16(x + xi), len = le16(x + xi + 2);
      if (xi + 4 + len > extraLen) break;
      if (id == 1) {
        const uint8_t* v = x + xi + 4;
        size_t vi = 0;
        // vi moves on only for a field that was saturated: if localOffset alone is, it is read
        // from the first 8 bytes.
        if (z.size == 0xFFFFFFFF && vi + 8 <= len) z.size = le64(v + vi), vi += 8;
        if (z.compressedSize == 0xFFFFFFFF && vi + 8 <= len) z.compressedSize = le64(v + vi), vi += 8;
        if (z.localOffset == 0xFFFFFFFF && vi + 8 <= len) z.localOffset = le64(v + vi), vi += 8;
      }
      xi += 4 + len;
    }
    z.localOffset += static_cast<uint64_t>(shift);
    entries_.push_back(std::move(z));
    pos += 46 + nameLen + extraLen + commentLen;
  }
  return !entries_.empty();
}

void ZipReader::readLocalHeaders() {
  const int64_t size = source_.Size();
  int64_t pos = 0;
  std::vector<uint8_t> h;
  while (pos + 30 <= size && entries_.size() < kMaxEntries) {
    if (!readExact(source_, pos, 30, &h) || le32(h.data()) != 0x04034b50) break;
    ZipEntry z;
    z.flags = le16(h.data() + 6);
    z.method = le16(h.data() + 8);
    z.compressedSize = le32(h.data() + 18);
    z.size = le32(h.data() + 22);
    size_t nameLen = le16(h.data() + 26), extraLen = le16(h.data() + 28);
    std::vector<uint8_t> name;
    if (!readExact(source_, pos + 30, nameLen, &name)) break;
    z.name.assign(name.begin(), name.end());
    z.localOffset = static_cast<uint64_t>(pos);
    bool unknownSize = (z.flags & 8) != 0 && z.compressedSize == 0;
    if (unknownSize) {
      // Size comes after the data; the entry is still listed but nothing beyond it can be walked.
      z.compressedSize = static_cast<uint64_t>(size - (pos + 30 + static_cast<int64_t>(nameLen + extraLen)));
      // The real size of a deflated entry is not known here, so Size() will report the inflation
      // cap as an upper bound.
      z.size = z.method == 0 ? z.compressedSize : static_cast<uint64_t>(kMaxInflated);
      entries_.push_back(std::move(z));
      break;
    }
    // Headers must follow each other without gaps: one at 0 with an 8-byte name, no extra field
    // and 100 data bytes puts the next at 138.
    int64_t next = pos + 30 + static_cast<int64_t>(nameLen + extraLen) + static_cast<int64_t>(z.compressedSize);
    entries_.push_back(std::move(z));
    if (next <= pos) break;
    pos = next;
  }
}

std::unique_ptr<ByteSource> ZipReader::OpenEntry(const ZipEntry& entry) const {
  if (entry.flags & 1) return nullptr;  // encrypted
  const int64_t size = source_.Size();
  std::vector<uint8_t> h;
  // The range check comes before the cast, since a huge unsigned offset would turn negative as
  // int64_t.
  if (entry.localOffset > static_cast<uint64_t>(size) ||
      !readExact(source_, static_cast<int64_t>(entry.localOffset), 30, &h) || le32(h.data()) != 0x04034b50)
    return nullptr;
  // Uses the local header's own lengths, because its extra field may differ in length from the one
  // in the central directory.
  int64_t data = static_cast<int64_t>(entry.localOffset) + 30 + le16(h.data() + 26) + le16(h.data() + 28);
  if (data > size) return nullptr;
  // Clipped to what the stream holds, so a truncated archive still gives the start of its last
  // entry.
  int64_t compressed = static_cast<int64_t>(std::min<uint64_t>(entry.compressedSize, static_cast<uint64_t>(size - data)));
  int64_t full = static_cast<int64_t>(std::min<uint64_t>(entry.size, uint64_t{1} << 62));
  if (entry.method == 0) return std::make_unique<SliceSource>(source_, data, std::min(compressed, full));
  if (entry.method == 8) return std::make_unique<InflateSource>(source_, data, compressed, full);
  return nullptr;
}

}  // namespace sorrelby::identify
