#pragma once
// Where the literals of a ScanTable occur in one stream, found in a single pass over it.
#include <cstdint>
#include <vector>

#include "identify/cached_reader.h"
#include "identify/signature_set.h"

namespace sorrelby::identify {

class ScanIndex {
 public:
  // Offsets kept per literal; a literal found more often is marked crowded and searched directly.
  static constexpr size_t kMaxOccurrences = 256;
  // How far into a stream searches go (and the index reaches): 256 MiB.
  static constexpr int64_t kScanLimit = int64_t{256} << 20;

  struct Occurrences {
    std::vector<int64_t> at;  // ascending
    bool crowded = false;
  };

  ScanIndex(const ScanTable& table, CachedReader& reader);
  // False when the stream could not be read to its end: callers then search directly.
  bool complete() const { return complete_; }
  const Occurrences& Of(int literal) const { return found_[static_cast<size_t>(literal)]; }

 private:
  std::vector<Occurrences> found_;
  bool complete_ = true;
};

}  // namespace sorrelby::identify
