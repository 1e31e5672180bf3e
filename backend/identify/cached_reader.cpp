/*
 * Answers View from three buffers: a head that grows from the stream's start, a tail that grows
 * back from its end, and a scratch buffer for stretches in between. The returned spans point into
 * these buffers, and growth or a refill replaces what they point to, so a span must be used before
 * the next View.
 */
#include "identify/cached_reader.h"

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

namespace {
constexpr int64_t kFirstRead = 16 * 1024;
// The ends kept: enough for the widest BOF and EOF windows of the signatures with their fragments.
constexpr int64_t kHeadMax = 512 * 1024;
constexpr int64_t kTailMax = 512 * 1024;
}  // namespace

// Without keep the old bytes may be lost, but length is left alone, so the caller has to set it.
void CachedReader::Buffer::Reserve(int64_t n, bool keep) {
  if (n <= capacity) return;
  std::unique_ptr<uint8_t[]> bigger(new uint8_t[static_cast<size_t>(n)]);
  if (keep && length > 0) std::memcpy(bigger.get(), data.get(), static_cast<size_t>(length));
  data = std::move(bigger);
  capacity = n;
}

CachedReader::CachedReader(const ByteSource& source) : source_(source) {
  size_ = std::max<int64_t>(0, source.Size());
  tailStart_ = size_;
}

bool CachedReader::growHead(int64_t end) {
  int64_t have = head_.length;
  if (end <= have) return true;
  if (headFailed_) return false;
  // At least doubles what is held, to keep reads few: with 16 KiB held, a request up to 20 KiB
  // reads on to 32 KiB.
  int64_t want = std::min(size_, std::max({end, have * 2, kFirstRead}));
  head_.Reserve(want, true);
  int64_t n = source_.ReadAt(have, std::span<uint8_t>(head_.data.get() + have, static_cast<size_t>(want - have)));
  // What did arrive stays usable, and the flag stops further attempts.
  if (n < want - have) {
    headFailed_ = true;
    head_.length = have + std::max<int64_t>(n, 0);
  } else {
    head_.length = want;
  }
  return end <= head_.length;
}

bool CachedReader::growTail(int64_t start) {
  if (start >= tailStart_) return true;
  if (tailFailed_) return false;
  int64_t have = size_ - tailStart_;
  int64_t want = std::min(size_, std::max({size_ - start, have * 2, kFirstRead}));
  Buffer bigger;
  bigger.Reserve(want, false);
  int64_t extra = want - have;
  int64_t newStart = size_ - want;
  int64_t n = source_.ReadAt(newStart, std::span<uint8_t>(bigger.data.get(), static_cast<size_t>(extra)));
  // A short read would leave a hole before the bytes already held, so it is dropped whole and the
  // old tail stays.
  if (n < extra) {
    tailFailed_ = true;
    return false;
  }
  if (have > 0) std::memcpy(bigger.data.get() + extra, tail_.data.get(), static_cast<size_t>(have));
  bigger.length = want;
  tail_ = std::move(bigger);
  tailStart_ = newStart;
  return true;
}

std::span<const uint8_t> CachedReader::View(int64_t offset, int64_t length) {
  // The part before the stream is cut off: offset -10 with length 30 becomes bytes 0 to 19.
  if (offset < 0) {
    length += offset;
    offset = 0;
  }
  if (offset >= size_ || length <= 0) return {};
  int64_t end = std::min(size_, offset + length);

  if (end <= kHeadMax || end <= head_.length) {
    // The result is not needed, since after a failed read the bytes that are there are still
    // served.
    growHead(end);
    int64_t have = std::min(end, head_.length);
    if (have <= offset) return {};
    return {head_.data.get() + offset, static_cast<size_t>(have - offset)};
  }
  if (offset >= size_ - kTailMax || offset >= tailStart_) {
    if (!growTail(offset)) return {};
    return {tail_.data.get() + (offset - tailStart_), static_cast<size_t>(end - offset)};
  }
  if (scratchStart_ >= 0 && offset >= scratchStart_ && end <= scratchStart_ + scratch_.length)
    return {scratch_.data.get() + (offset - scratchStart_), static_cast<size_t>(end - offset)};
  int64_t len = end - offset;
  scratch_.Reserve(len, false);
  int64_t n = source_.ReadAt(offset, std::span<uint8_t>(scratch_.data.get(), static_cast<size_t>(len)));
  if (n <= 0) {
    scratchStart_ = -1;
    scratch_.length = 0;
    return {};
  }
  scratch_.length = n;
  scratchStart_ = offset;
  return {scratch_.data.get(), static_cast<size_t>(n)};
}

}  // namespace sorrelby::identify
