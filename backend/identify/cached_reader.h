#pragma once
// Reads a ByteSource through small caches of its start and end, so that the many signatures
// tested against one stream share a few reads and the middle of a large stream is only read when
// a signature asks for it.
#include <cstdint>
#include <memory>
#include <span>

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
  // A byte buffer that grows without zero-filling what is about to be overwritten.
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    int64_t capacity = 0;
    int64_t length = 0;
    void Reserve(int64_t n, bool keep);
  };

  bool growHead(int64_t end);
  bool growTail(int64_t start);

  const ByteSource& source_;
  int64_t size_ = 0;
  Buffer head_;  // bytes [0, head_.length)
  bool headFailed_ = false;
  Buffer tail_;  // bytes [tailStart_, size_)
  int64_t tailStart_ = 0;
  bool tailFailed_ = false;
  Buffer scratch_;  // bytes [scratchStart_, scratchStart_ + scratch_.length)
  int64_t scratchStart_ = -1;
};

}  // namespace sorrelby::identify
