/*
 * Parses an OLE2 compound file into a list of entries and serves each stream as a ByteSource of
 * its own. Open must succeed before OpenStream is used: it loads the FAT, then everything reached
 * through it, namely the directory, the mini FAT and the mini stream. OpenStream follows a
 * stream's sector chain once, and Ole2StreamSource then maps each read offset through that chain.
 * Streams refer back to the Ole2Reader and its source, so both must outlive them.
 */
#include "identify/ole2_reader.h"

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
// Larger values are markers such as free or end of chain, not sector numbers.
constexpr uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr size_t kMaxDirEntries = 1 << 16;
constexpr size_t kMaxFatSectors = 1 << 16;  // 32 MB of FAT: files up to 4 TB with 512-byte sectors
constexpr int kMaxDepth = 32;
const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(le16(p)) | (static_cast<uint32_t>(le16(p + 2)) << 16); }

// UTF-16LE name to UTF-8, without the control characters that prefix property streams.
std::string entryName(const uint8_t* p, size_t byteLen) {
  std::string out;
  for (size_t i = 0; i + 1 < byteLen; i += 2) {
    uint32_t c = le16(p + i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x20) continue;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// A stream read through its sector chain, in the regular or the mini stream.
class Ole2StreamSource : public ByteSource {
 public:
  Ole2StreamSource(const Ole2Reader& r, std::vector<uint32_t> chain, uint64_t size, bool mini)
      : r_(r), chain_(std::move(chain)), mini_(mini) {
    uint64_t unit = mini ? r.miniSectorSize_ : r.sectorSize_;
    // Clamping to the chain keeps every chain_ index in ReadAt in range: a stream that claims 5000
    // bytes but has three 512-byte sectors gets size 1536.
    size_ = static_cast<int64_t>(std::min<uint64_t>(size, chain_.size() * unit));
  }
  int64_t Size() const override { return size_; }
  // Returns the bytes read, possibly fewer than asked for, 0 at or past the end, and -1 for a
  // negative offset or when none of the wanted bytes could be read.
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override {
    if (offset < 0) return -1;
    if (offset >= size_) return 0;
    int64_t unit = mini_ ? r_.miniSectorSize_ : r_.sectorSize_;
    size_t done = 0;
    int64_t want = std::min<int64_t>(static_cast<int64_t>(out.size()), size_ - offset);
    while (static_cast<int64_t>(done) < want) {
      int64_t pos = offset + static_cast<int64_t>(done);
      size_t idx = static_cast<size_t>(pos / unit);
      int64_t within = pos % unit;
      int64_t n = std::min<int64_t>(unit - within, want - static_cast<int64_t>(done));
      int64_t fileOff;
      if (!mini_) {
        // The header fills the block before sector 0, hence the + 1: with 512-byte sectors, offset
        // 700 is byte 188 of chain_[1], and if that is sector 7 the file offset is 8 * 512 + 188 =
        // 4284.
        fileOff = (static_cast<int64_t>(chain_[idx]) + 1) * unit + within;
      } else {
        // Mini sectors live inside the mini stream, itself a chain of regular sectors.
        int64_t inMini = static_cast<int64_t>(chain_[idx]) * unit + within;
        // With 64-byte mini sectors, byte 10 of mini sector 9 is byte 586 of the mini stream, so
        // byte 74 of its second 512-byte sector.
        size_t big = static_cast<size_t>(inMini / r_.sectorSize_);
        if (big >= r_.miniStreamChain_.size()) break;
        int64_t bigWithin = inMini % r_.sectorSize_;
        fileOff = (static_cast<int64_t>(r_.miniStreamChain_[big]) + 1) * r_.sectorSize_ + bigWithin;
        n = std::min<int64_t>(n, r_.sectorSize_ - bigWithin);
      }
      int64_t got = r_.source_.ReadAt(fileOff, out.subspan(done, static_cast<size_t>(n)));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
      if (got < n) break;
    }
    return done == 0 && want > 0 ? -1 : static_cast<int64_t>(done);
  }

 private:
  const Ole2Reader& r_;
  std::vector<uint32_t> chain_;
  bool mini_;
  int64_t size_ = 0;
};

bool Ole2Reader::readSector(uint32_t sector, uint8_t* out) const {
  if (sector >= sectorCount_) return false;
  int64_t off = (static_cast<int64_t>(sector) + 1) * sectorSize_;
  return source_.ReadAt(off, std::span<uint8_t>(out, sectorSize_)) == sectorSize_;
}

// Stops without an error at a marker, a number outside the table, a repeat or maxLength, so a
// damaged chain gives its usable start: links 4 to 5 and 5 to 4 give {4, 5}.
std::vector<uint32_t> Ole2Reader::chain(const std::vector<uint32_t>& table, uint32_t start, size_t maxLength) const {
  std::vector<uint32_t> out;
  std::vector<bool> seen(table.size(), false);
  uint32_t s = start;
  while (s <= kMaxRegular && s < table.size() && !seen[s] && out.size() < maxLength) {
    seen[s] = true;
    out.push_back(s);
    s = table[s];
  }
  return out;
}

bool Ole2Reader::Open() {
  entries_.clear();
  const int64_t size = source_.Size();
  if (size < 512) return false;
  uint8_t h[512];
  if (source_.ReadAt(0, std::span<uint8_t>(h, 512)) != 512 || std::memcmp(h, kMagic, 8) != 0) return false;
  uint16_t shift = le16(h + 30), miniShift = le16(h + 32);
  if (shift != 9 && shift != 12) return false;
  if (miniShift == 0 || miniShift >= shift) return false;
  sectorSize_ = 1u << shift;
  miniSectorSize_ = 1u << miniShift;
  // Rounded up, so a partial last sector is counted: with 512-byte sectors, 1536 bytes give 2
  // sectors after the header, 1537 give 3.
  sectorCount_ = static_cast<uint64_t>((size - 1) / sectorSize_);  // sector -1 is the header
  uint32_t fatSectors = le32(h + 44);
  uint32_t firstDir = le32(h + 48);
  miniCutoff_ = le32(h + 56);
  uint32_t firstMiniFat = le32(h + 60);
  uint32_t miniFatSectors = le32(h + 64);
  uint32_t firstDifat = le32(h + 68);
  uint32_t difatSectors = le32(h + 72);

  // Where the FAT sectors are: 109 slots in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fatList;
  // The header can claim any count, so it is capped by what the file can hold.
  size_t fatWanted = std::min<size_t>({fatSectors, kMaxFatSectors, static_cast<size_t>(sectorCount_)});
  for (int i = 0; i < 109 && fatList.size() < fatWanted; ++i) {
    uint32_t s = le32(h + 76 + 4 * i);
    if (s <= kMaxRegular) fatList.push_back(s);
  }
  std::vector<uint8_t> buf(sectorSize_);
  uint32_t d = firstDifat;
  std::vector<bool> difatSeen;
  for (uint32_t n = 0; n < difatSectors && d <= kMaxRegular && fatList.size() < fatWanted; ++n) {
    if (d >= sectorCount_ || !readSector(d, buf.data())) break;
    if (difatSeen.size() <= d) difatSeen.resize(std::min<size_t>(sectorCount_, d + 1024), false);
    if (difatSeen[d]) break;
    difatSeen[d] = true;
    // The last 4 bytes link to the next DIFAT sector, leaving 127 slots in a 512-byte one.
    uint32_t per = sectorSize_ / 4 - 1;
    for (uint32_t i = 0; i < per && fatList.size() < fatWanted; ++i) {
      uint32_t s = le32(buf.data() + 4 * i);
      if (s <= kMaxRegular) fatList.push_back(s);
    }
    d = le32(buf.data() + 4 * per);
  }
  fat_.clear();
  for (uint32_t s : fatList) {
    // Stops at a gap instead of skipping it, because the position in fat_ is the sector number and
    // later entries would shift.
    if (!readSector(s, buf.data())) break;
    for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(le32(buf.data() + 4 * i));
  }
  // Drops entries for sectors past the end of the file, so chains through fat_ hold only sectors
  // the file has.
  if (fat_.size() > sectorCount_) fat_.resize(static_cast<size_t>(sectorCount_));
  if (fat_.empty()) return false;

  std::vector<uint32_t> dirChain = chain(fat_, firstDir, kMaxDirEntries * 128 / sectorSize_);
  if (dirChain.empty()) return false;
  std::vector<uint8_t> dir(dirChain.size() * sectorSize_);
  for (size_t i = 0; i < dirChain.size(); ++i) {
    if (!readSector(dirChain[i], dir.data() + i * sectorSize_)) {
      dir.resize(i * sectorSize_);
      break;
    }
  }
  if (dir.size() < 128 || dir[66] != 5) return false;  // entry 0 must be the root storage

  std::vector<uint32_t> miniFatChain = chain(fat_, firstMiniFat, std::min<size_t>(miniFatSectors, sectorCount_));
  miniFat_.clear();
  for (uint32_t s : miniFatChain) {
    if (!readSector(s, buf.data())) break;
    for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(le32(buf.data() + 4 * i));
  }
  // The root entry's start sector is where the mini stream begins.
  uint32_t rootStart = le32(dir.data() + 116);
  miniStreamChain_ = chain(fat_, rootStart, static_cast<size_t>(sectorCount_));

  std::vector<bool> seen(dir.size() / 128, false);
  seen[0] = true;
  walkTree(dir, le32(dir.data() + 76), "", 0, &seen);
  return true;
}

void Ole2Reader::walkTree(const std::vector<uint8_t>& dir, uint32_t node, const std::string& prefix, int depth,
                          std::vector<bool>* seen) {
  // Siblings form a binary tree; walk it with an explicit stack, children recursively (bounded depth).
  std::vector<uint32_t> stack{node};
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    // seen is shared by all levels, so no entry is listed twice even if links loop; the no-sibling
    // marker fails the size check.
    if (n >= seen->size() || (*seen)[n]) continue;
    (*seen)[n] = true;
    const uint8_t* e = dir.data() + static_cast<size_t>(n) * 128;
    size_t nameLen = std::min<size_t>(le16(e + 64), 64);
    uint8_t type = e[66];
    // Siblings are queued before the type check, so an unused entry does not cut off the ones
    // behind it.
    stack.push_back(le32(e + 68));
    stack.push_back(le32(e + 72));
    if (type != 1 && type != 2) continue;
    std::string path = prefix + entryName(e, nameLen);
    if (type == 2) {
      Ole2Entry entry;
      entry.path = path;
      entry.isStream = true;
      entry.startSector = le32(e + 116);
      // With 512-byte sectors the high half of the size is ignored, as it may hold junk there.
      entry.size = static_cast<uint64_t>(le32(e + 120)) | (sectorSize_ == 512 ? 0 : static_cast<uint64_t>(le32(e + 124)) << 32);
      entries_.push_back(std::move(entry));
    } else {
      Ole2Entry entry;
      entry.path = path;
      entries_.push_back(entry);
      if (depth < kMaxDepth) walkTree(dir, le32(e + 76), path + "/", depth + 1, seen);
    }
  }
}

std::unique_ptr<ByteSource> Ole2Reader::OpenStream(const Ole2Entry& entry) const {
  if (!entry.isStream) return nullptr;
  // Streams shorter than the cutoff live in the mini stream: with 64-byte units, 100 bytes need 2
  // of them.
  if (entry.size < miniCutoff_) {
    size_t need = static_cast<size_t>((entry.size + miniSectorSize_ - 1) / miniSectorSize_);
    auto c = chain(miniFat_, entry.startSector, need);
    return std::make_unique<Ole2StreamSource>(*this, std::move(c), entry.size, true);
  }
  uint64_t need = (entry.size + sectorSize_ - 1) / sectorSize_;
  auto c = chain(fat_, entry.startSector, static_cast<size_t>(std::min<uint64_t>(need, sectorCount_)));
  return std::make_unique<Ole2StreamSource>(*this, std::move(c), entry.size, false);
}

}  // namespace sorrelby::identify
