/*
 * Computes BLAKE2b digests from input that arrives in pieces of any size. Update gathers bytes in
 * a 128-byte buffer and compresses a block only once more input follows it; Final pads and
 * compresses the last block, writes the digest and resets the state. The chaining value, the byte
 * counter and the buffer carry over between calls. The counter must be advanced before each
 * compression, because compress mixes it in.
 */
#include "hashing/blake2b.h"

#include <cstring>

namespace sorrelby::jobs {
namespace {

constexpr uint64_t kIv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                             0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                             0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// One row of message word order per round. The last two rows repeat the first two, so the round
// number can be used as the index directly.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// The copy allows unaligned input, and the swap gives little-endian words on either kind of
// machine.
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void store64(uint8_t* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

}  // namespace

Blake2b::Blake2b(size_t outLen) : outLen_(outLen < 1 ? 1 : outLen > 64 ? 64 : outLen) { reset(); }

void Blake2b::reset() {
  std::memcpy(h_, kIv, sizeof h_);
  // For a 64-byte digest this mixes in 0x01010040. As the length takes part, a 32-byte digest is
  // not the first half of the 64-byte one.
  h_[0] ^= 0x01010000ULL ^ outLen_;  // fan-out 1, depth 1, no key
  t_[0] = t_[1] = 0;
  bufLen_ = 0;
}

void Blake2b::compress(const uint8_t* block, bool last) {
  uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load64(block + 8 * i);
  uint64_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h_[i];
    v[i + 8] = kIv[i];
  }
  // The byte count makes equal blocks at different positions compress differently.
  v[12] ^= t_[0];
  v[13] ^= t_[1];
  if (last) v[14] = ~v[14];

// Expands to several plain statements and uses the local `m`, so it works only inside this
// function and not as the body of an unbraced if.
#define SORRELBY_B2_G(r, i, a, b, c, d)      \
  a = a + b + m[kSigma[r][2 * i]];           \
  d = rotr(d ^ a, 32);                       \
  c = c + d;                                 \
  b = rotr(b ^ c, 24);                       \
  a = a + b + m[kSigma[r][2 * i + 1]];       \
  d = rotr(d ^ a, 16);                       \
  c = c + d;                                 \
  b = rotr(b ^ c, 63);
// The first four steps mix the columns of the 4 by 4 state, the last four its diagonals.
#define SORRELBY_B2_ROUND(r)                               \
  SORRELBY_B2_G(r, 0, v[0], v[4], v[8], v[12])             \
  SORRELBY_B2_G(r, 1, v[1], v[5], v[9], v[13])             \
  SORRELBY_B2_G(r, 2, v[2], v[6], v[10], v[14])            \
  SORRELBY_B2_G(r, 3, v[3], v[7], v[11], v[15])            \
  SORRELBY_B2_G(r, 4, v[0], v[5], v[10], v[15])            \
  SORRELBY_B2_G(r, 5, v[1], v[6], v[11], v[12])            \
  SORRELBY_B2_G(r, 6, v[2], v[7], v[8], v[13])             \
  SORRELBY_B2_G(r, 7, v[3], v[4], v[9], v[14])

  // Unrolled so that every message index is a constant.
  SORRELBY_B2_ROUND(0)
  SORRELBY_B2_ROUND(1)
  SORRELBY_B2_ROUND(2)
  SORRELBY_B2_ROUND(3)
  SORRELBY_B2_ROUND(4)
  SORRELBY_B2_ROUND(5)
  SORRELBY_B2_ROUND(6)
  SORRELBY_B2_ROUND(7)
  SORRELBY_B2_ROUND(8)
  SORRELBY_B2_ROUND(9)
  SORRELBY_B2_ROUND(10)
  SORRELBY_B2_ROUND(11)
#undef SORRELBY_B2_ROUND
#undef SORRELBY_B2_G

  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2b::Update(const uint8_t* data, size_t n) {
  // Empty input may come with a null pointer, which must not reach memcpy.
  if (n == 0) return;
  // The last block is compressed only in Final (with the final flag), so a full buffer waits
  // until more input comes.
  size_t room = 128 - bufLen_;
  // For 300 bytes on an empty buffer, 128 go through the buffer, 128 are compressed straight from
  // `data`, and 44 wait. Exactly 128 bytes would all wait.
  if (n > room) {
    std::memcpy(buf_ + bufLen_, data, room);
    data += room;
    n -= room;
    t_[0] += 128;
    // A sum below the amount just added means the low word wrapped, so the carry goes to the high
    // word.
    if (t_[0] < 128) ++t_[1];
    compress(buf_, false);
    bufLen_ = 0;
    while (n > 128) {
      t_[0] += 128;
      if (t_[0] < 128) ++t_[1];
      compress(data, false);
      data += 128;
      n -= 128;
    }
  }
  std::memcpy(buf_ + bufLen_, data, n);
  bufLen_ += n;
}

void Blake2b::Final(uint8_t* out) {
  // Counts only real input: "abc" adds 3, although a whole padded block is compressed.
  t_[0] += bufLen_;
  if (t_[0] < bufLen_) ++t_[1];
  // Clears what earlier blocks left behind the input, which would otherwise change the digest.
  std::memset(buf_ + bufLen_, 0, 128 - bufLen_);
  compress(buf_, true);
  uint8_t full[64];
  for (int i = 0; i < 8; ++i) store64(full + 8 * i, h_[i]);
  std::memcpy(out, full, outLen_);
  reset();
}

}  // namespace sorrelby::jobs
