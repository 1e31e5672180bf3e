#include "identify/cached_reader.h"

#include <algorithm>

namespace sorrelby::identify {

namespace {
constexpr int64_t kFirstRead = 16 * 1024;
constexpr int64_t kHeadMax = 4 * CachedReader::kChunk;
constexpr int64_t kTailMax = 4 * CachedReader::kChunk;
}  // namespace

CachedReader::CachedReader(const ByteSource& source) : source_(source) {
  size_ = std::max<int64_t>(0, source.Size());
  tailStart_ = size_;
}

bool CachedReader::growHead(int64_t end) {
  int64_t have = static_cast<int64_t>(head_.size());
  if (end <= have) return true;
  if (headFailed_) return false;
  int64_t want = std::min(size_, std::max({end, have * 2, kFirstRead}));
  head_.resize(static_cast<size_t>(want));
  int64_t n = source_.ReadAt(have, std::span<uint8_t>(head_.data() + have, static_cast<size_t>(want - have)));
  if (n < want - have) {
    headFailed_ = true;
    head_.resize(static_cast<size_t>(have + std::max<int64_t>(n, 0)));
  }
  return end <= static_cast<int64_t>(head_.size());
}

bool CachedReader::growTail(int64_t start) {
  if (start >= tailStart_) return true;
  if (tailFailed_) return false;
  int64_t have = size_ - tailStart_;
  int64_t want = std::min(size_, std::max({size_ - start, have * 2, kFirstRead}));
  int64_t newStart = size_ - want;
  std::vector<uint8_t> buf(static_cast<size_t>(want));
  int64_t extra = tailStart_ - newStart;
  int64_t n = source_.ReadAt(newStart, std::span<uint8_t>(buf.data(), static_cast<size_t>(extra)));
  if (n < extra) {
    tailFailed_ = true;
    return false;
  }
  std::copy(tail_.begin(), tail_.end(), buf.begin() + extra);
  tail_.swap(buf);
  tailStart_ = newStart;
  return true;
}

std::span<const uint8_t> CachedReader::View(int64_t offset, int64_t length) {
  if (offset < 0) {
    length += offset;
    offset = 0;
  }
  if (offset >= size_ || length <= 0) return {};
  int64_t end = std::min(size_, offset + length);

  if (end <= kHeadMax || end <= static_cast<int64_t>(head_.size())) {
    growHead(end);
    int64_t have = std::min<int64_t>(end, static_cast<int64_t>(head_.size()));
    if (have <= offset) return {};
    return {head_.data() + offset, static_cast<size_t>(have - offset)};
  }
  if (offset >= size_ - kTailMax || offset >= tailStart_) {
    if (!growTail(offset)) return {};
    return {tail_.data() + (offset - tailStart_), static_cast<size_t>(end - offset)};
  }
  if (scratchStart_ >= 0 && offset >= scratchStart_ &&
      end <= scratchStart_ + static_cast<int64_t>(scratch_.size())) {
    return {scratch_.data() + (offset - scratchStart_), static_cast<size_t>(end - offset)};
  }
  int64_t len = end - offset;
  scratch_.resize(static_cast<size_t>(len));
  int64_t n = source_.ReadAt(offset, std::span<uint8_t>(scratch_.data(), scratch_.size()));
  if (n <= 0) {
    scratchStart_ = -1;
    scratch_.clear();
    return {};
  }
  scratch_.resize(static_cast<size_t>(n));
  scratchStart_ = offset;
  return {scratch_.data(), scratch_.size()};
}

}  // namespace sorrelby::identify
