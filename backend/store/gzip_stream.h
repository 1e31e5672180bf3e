#pragma once
// gzip decompression (one member or several in a row) pulled from a byte source. Unlike a
// decompressor that fails a whole block, it hands out every byte it could decompress before it
// reports a cut or damage, so a reader of a cut .tar.gz keeps every entry that was complete.
#include <cstddef>
#include <functional>
#include <memory>

#include "common/error.h"

namespace sorrelby {

class GzipStream {
 public:
  // Reads up to n compressed bytes into buf; 0 at the end of the source.
  using Source = std::function<Result<size_t>(void* buf, size_t n)>;

  explicit GzipStream(Source source);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // True when the first bytes are a gzip header's magic.
  static bool HasMagic(const void* bytes, size_t n);

  // Decompressed bytes into out; 0 at the end of the data. A cut, damage or the source's error
  // comes only once every byte before it was handed out, and then on every later call.
  Result<size_t> Read(void* out, size_t n);
  // The fault met so far, if any (before Read has returned it).
  const Error& Fault() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace sorrelby
