/*
 * Sorts sizes into buckets by rising limits; a bucket's index is also its label's place in the
 * shared array, so the tests and the labels must keep one order.
 */
#include "reports/size_bucket.h"

namespace sorrelby {

namespace {
constexpr int64_t KB = 1024;
constexpr int64_t MB = 1024 * KB;
constexpr int64_t GB = 1024 * MB;
}  // namespace

const std::array<std::string, kSizeBucketCount>& SizeBucketLabels() {
  // Never freed, so references to the labels hold until the process ends.
  static const auto* labels = new std::array<std::string, kSizeBucketCount>{
      "0", "<1KB", "<100KB", "<1MB", "<10MB", "<100MB", "<1GB", ">1GB"};
  return *labels;
}

int SizeBucketIndex(int64_t size) {
  if (size == 0) return 0;
  // Limits are exclusive: 1,024 gives 2, and exactly 1 GB gives 7.
  if (size < KB) return 1;
  if (size < 100 * KB) return 2;
  if (size < MB) return 3;
  if (size < 10 * MB) return 4;
  if (size < 100 * MB) return 5;
  if (size < GB) return 6;
  return 7;
}

int SizeBucketIndex(std::string_view label) {
  const auto& labels = SizeBucketLabels();
  for (int i = 0; i < kSizeBucketCount; ++i) {
    if (labels[i] == label) return i;
  }
  return -1;
}

const std::string& SizeBucket(int64_t size) { return SizeBucketLabels()[SizeBucketIndex(size)]; }

}  // namespace sorrelby
