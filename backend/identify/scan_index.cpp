/*
 * Finds where the literals of a table occur in a stream, reading it chunk by chunk in one pass.
 * The four bytes at each position give a key; a bitmap drops keys that no literal has, and the
 * literals filed under the key are then compared in full. Matches land in found_ in ascending
 * order, and a short read stops the pass with complete_ false.
 */
#include "identify/scan_index.h"

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

ScanIndex::ScanIndex(const ScanTable& table, CachedReader& reader) : found_(table.literals.size()) {
  const int64_t size = std::min(reader.Size(), kScanLimit + static_cast<int64_t>(table.longest));
  // A match starting on a chunk's last byte needs longest - 1 more bytes, and reading the key
  // needs 3.
  const int64_t overlap = std::max<int64_t>(4, static_cast<int64_t>(table.longest)) - 1;
  // A key stops being looked at once every literal behind it is crowded.
  std::vector<uint64_t> live(table.keyBits);
  const uint64_t* bits = live.data();
  for (int64_t start = 0; start + 4 <= size; start += CachedReader::kChunk) {
    // Positions [start, start+kChunk) are tested; the view reaches on so literals may cross the edge.
    int64_t end = std::min(size, start + CachedReader::kChunk + overlap);
    std::span<const uint8_t> v = reader.View(start, end - start);
    if (static_cast<int64_t>(v.size()) != end - start) {
      complete_ = false;
      return;
    }
    const uint8_t* d = v.data();
    const int64_t n = static_cast<int64_t>(v.size());
    // Starts in the overlap belong to the next chunk, so no match is recorded twice.
    const int64_t last = std::min<int64_t>(CachedReader::kChunk, n - 3);  // four bytes must fit
    for (int64_t i = 0; i < last; ++i) {
      uint32_t word;
      std::memcpy(&word, d + i, 4);
      uint32_t key = ScanTable::Key(word);
      if (!((bits[key >> 6] >> (key & 63)) & 1)) continue;
      bool anyLive = false;
      for (uint32_t k = table.keyStart[key]; k < table.keyStart[key + 1]; ++k) {
        uint32_t id = table.ids[k];
        Occurrences& o = found_[id];
        if (o.crowded) continue;
        anyLive = true;
        const std::string& lit = table.literals[id];
        if (i + static_cast<int64_t>(lit.size()) > n || std::memcmp(d + i, lit.data(), lit.size()) != 0) continue;
        if (o.at.size() >= kMaxOccurrences) {
          o.crowded = true;
          o.at.clear();
          o.at.shrink_to_fit();
          continue;
        }
        o.at.push_back(start + i);
      }
      if (!anyLive) live[key >> 6] &= ~(uint64_t{1} << (key & 63));
    }
  }
}

}  // namespace sorrelby::identify
