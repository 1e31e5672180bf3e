#pragma once
// Size buckets: the labels under which file sizes are counted and queried. The size report
// and the "Sizes" query term share these, so a report value always selects its own records.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorrelby {

inline constexpr int kSizeBucketCount = 8;

// Labels in size order, smallest first.
const std::array<std::string, kSizeBucketCount>& SizeBucketLabels();

// Position of a size's bucket in SizeBucketLabels(). Sizes below 1,024 other than 0
// (negative ones included) fall into "<1KB".
int SizeBucketIndex(int64_t size);
// Position of a label in SizeBucketLabels(), or -1 for a text that is no label.
int SizeBucketIndex(std::string_view label);

// The label of a size.
const std::string& SizeBucket(int64_t size);

}  // namespace sorrelby
