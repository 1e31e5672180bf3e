#pragma once
// A byte stream that must be closed; file-backed streams also expose their descriptor so
// readers that need random access (format identification) can use pread.
#include <cstddef>
#include <memory>

#include "common/error.h"

namespace sorrelby {

class ReadCloser {
 public:
  virtual ~ReadCloser() = default;
  // Reads up to n bytes; 0 at the end of the stream.
  virtual Result<size_t> Read(void* buf, size_t n) = 0;
  virtual Error Close() = 0;
  // The open file behind the stream, or -1 when there is none.
  virtual int Fd() const { return -1; }
};

using ReadCloserPtr = std::unique_ptr<ReadCloser>;

}  // namespace sorrelby
