#include "identify/scan_index.h"

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

ScanIndex::ScanIndex(const ScanTable& table, CachedReader& reader) : found_(table.literals.size()) {
  const int64_t size = reader.Size();
  const int64_t overlap = std::max<int64_t>(1, static_cast<int64_t>(table.longest) - 1);
  const uint64_t* bits = table.prefixBits.data();
  for (int64_t start = 0; start + 1 < size; start += CachedReader::kChunk) {
    // Positions [start, start+kChunk) are tested; the view reaches on so literals may cross the edge.
    int64_t end = std::min(size, start + CachedReader::kChunk + overlap);
    std::span<const uint8_t> v = reader.View(start, end - start);
    if (static_cast<int64_t>(v.size()) != end - start) {
      complete_ = false;
      return;
    }
    const uint8_t* d = v.data();
    const int64_t n = static_cast<int64_t>(v.size());
    const int64_t last = std::min<int64_t>(CachedReader::kChunk, n - 1);
    for (int64_t i = 0; i < last; ++i) {
      uint32_t key = d[i] | (static_cast<uint32_t>(d[i + 1]) << 8);
      if (!((bits[key >> 6] >> (key & 63)) & 1)) continue;
      for (uint32_t k = table.prefixStart[key]; k < table.prefixStart[key + 1]; ++k) {
        uint32_t id = table.ids[k];
        const std::string& lit = table.literals[id];
        if (i + static_cast<int64_t>(lit.size()) > n || std::memcmp(d + i, lit.data(), lit.size()) != 0) continue;
        Occurrences& o = found_[id];
        if (o.crowded) continue;
        if (o.at.size() >= kMaxOccurrences) {
          o.crowded = true;
          o.at.clear();
          o.at.shrink_to_fit();
          continue;
        }
        o.at.push_back(start + i);
      }
    }
  }
}

}  // namespace sorrelby::identify
