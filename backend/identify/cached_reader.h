#pragma once
// Reads a ByteSource through small caches of its start and end, so that the many signatures
// tested against one stream share a few reads and the middle of a large stream is only read when
// a signature asks for it.
#include <cstdint>
#include <span>
#include <vector>

#include "identify/byte_source.h"

namespace sorrelby::identify {

class CachedReader {
 public:
  explicit CachedReader(const ByteSource& source);

  int64_t Size() const { return size_; }
  // Bytes [offset, offset+length) clipped to the stream; shorter when the source fails to read.
  // The view stays valid until the next call.
  std::span<const uint8_t> View(int64_t offset, int64_t length);

  // Largest stretch View serves in one piece; callers scanning further go chunk by chunk.
  static constexpr int64_t kChunk = int64_t{1} << 20;

 private:
  bool growHead(int64_t end);
  bool growTail(int64_t start);

  const ByteSource& source_;
  int64_t size_ = 0;
  std::vector<uint8_t> head_;  // bytes [0, head_.size())
  bool headFailed_ = false;
  std::vector<uint8_t> tail_;  // bytes [tailStart_, size_)
  int64_t tailStart_ = 0;
  bool tailFailed_ = false;
  std::vector<uint8_t> scratch_;  // bytes [scratchStart_, scratchStart_ + scratch_.size())
  int64_t scratchStart_ = -1;
};

}  // namespace sorrelby::identify
