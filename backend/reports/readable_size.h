#pragma once
// Byte sizes for people, in decimal units: 7 B, 1.2 kB, 82 kB, 1.5 GB.
#include <cstdint>
#include <string>

namespace sorrelby {

// Below 10 bytes the number and " B"; otherwise the size in the largest unit of 1,000 not
// above it ("kB", "MB", "GB", "TB", "PB", "EB"), rounded half up to two significant digits,
// with one decimal when the rounded number is below 10.
std::string ReadableSize(int64_t size);

}  // namespace sorrelby
