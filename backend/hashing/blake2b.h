#pragma once
// BLAKE2b (RFC 7693), unkeyed, with a digest of 1 to 64 bytes (a length outside that range is
// taken as the nearest end). Feed any number of Update calls, then Final, which writes the digest
// and leaves the state ready for a new input. One state per thread: nothing here is locked.
// Written here rather than taken from Debian's libb2, which is built for any x86-64 and runs at
// less than half the speed of this plainly compiled round function; checksum jobs spend nearly
// all their time in it.
#include <cstddef>
#include <cstdint>

namespace sorrelby::jobs {

class Blake2b {
 public:
  explicit Blake2b(size_t outLen);
  void Update(const uint8_t* data, size_t n);
  // Writes OutLen() bytes to `out` and starts again with no input.
  void Final(uint8_t* out);
  size_t OutLen() const { return outLen_; }

 private:
  void reset();
  void compress(const uint8_t* block, bool last);

  size_t outLen_;
  uint64_t h_[8];
  uint64_t t_[2];  // bytes compressed so far
  uint8_t buf_[128];
  size_t bufLen_ = 0;
};

}  // namespace sorrelby::jobs
