/*
 * Puts OpenSSL digests, BLAKE2b, CRC-32 and XXH64 behind the one Hasher interface. NewHasher picks
 * the implementation from the label; the caller then feeds bytes through Update in as many pieces
 * as it likes and takes the text from HexFinal, which goes through HexBytes. Clone builds an empty
 * hasher with the same settings and carries over none of the bytes already fed. The hashers hold
 * mutable state without a lock, so one instance serves one stream at a time.
 */
#include "hashing/hasher.h"

#include <libdeflate.h>
#include <openssl/evp.h>
#include <xxhash.h>

#include <climits>

#include "hashing/blake2b.h"

namespace sorrelby::jobs {

// Writes two characters per byte, high half first, so 0x0a becomes "0a" and leading zeros are
// kept. Zero bytes give an empty string.
std::string HexBytes(const unsigned char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0xf];
  }
  return out;
}

namespace {

// OpenSSL digests. The algorithm is fetched once so that each reset is cheap.
class EvpHasher : public Hasher {
 public:
  // Only the pointer is kept, and Clone uses it again later, so the name must outlive the hasher
  // and its clones; NewHasher passes string literals. After a failed fetch or allocation the
  // object still exists but must not be fed, which is what ok() tells evp.
  explicit EvpHasher(const char* name) : name_(name) {
    md_ = EVP_MD_fetch(nullptr, name, nullptr);
    ctx_ = EVP_MD_CTX_new();
    if (md_ && ctx_) EVP_DigestInit_ex2(ctx_, md_, nullptr);
  }
  ~EvpHasher() override {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  // A copy would share both OpenSSL handles, and the second destructor would free them again.
  EvpHasher(const EvpHasher&) = delete;
  EvpHasher& operator=(const EvpHasher&) = delete;

  bool ok() const { return md_ && ctx_; }
  void Update(const void* data, size_t n) override { EVP_DigestUpdate(ctx_, data, n); }
  std::string HexFinal() override {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, out, &len);
    // A finalised context takes no more data until it is initialised again, so this must follow
    // the final call. It reuses the fetched algorithm.
    EVP_DigestInit_ex2(ctx_, md_, nullptr);
    return HexBytes(out, len);
  }
  std::unique_ptr<Hasher> Clone() const override { return std::make_unique<EvpHasher>(name_); }

 private:
  const char* name_;
  EVP_MD* md_ = nullptr;
  EVP_MD_CTX* ctx_ = nullptr;
};

class Blake2bHasher : public Hasher {
 public:
  explicit Blake2bHasher(size_t outLen) : state_(outLen) {}
  void Update(const void* data, size_t n) override {
    state_.Update(static_cast<const uint8_t*>(data), n);
  }
  std::string HexFinal() override {
    // 64 bytes is the longest BLAKE2b digest; only the first OutLen() bytes become text, so the
    // 256-bit variant prints 32 of them.
    uint8_t out[64];
    state_.Final(out);
    return HexBytes(out, state_.OutLen());
  }
  std::unique_ptr<Hasher> Clone() const override {
    return std::make_unique<Blake2bHasher>(state_.OutLen());
  }

 private:
  Blake2b state_;
};

// The zip CRC-32. libdeflate's runs on the processor's carry-less multiply, over twice the speed
// of zlib's table-driven one.
class CrcHasher : public Hasher {
 public:
  // The running value goes back in as the starting value, so feeding "a" and then "bc" gives the
  // same result as "abc".
  void Update(const void* data, size_t n) override { crc_ = libdeflate_crc32(crc_, data, n); }
  std::string HexFinal() override {
    // Shifting takes the highest byte first whatever the byte order of the processor: 0x352441c2,
    // the value for "abc", prints as "352441c2".
    unsigned char out[4] = {static_cast<unsigned char>(crc_ >> 24),
                            static_cast<unsigned char>(crc_ >> 16),
                            static_cast<unsigned char>(crc_ >> 8), static_cast<unsigned char>(crc_)};
    crc_ = 0;
    return HexBytes(out, 4);
  }
  std::unique_ptr<Hasher> Clone() const override { return std::make_unique<CrcHasher>(); }

 private:
  uint32_t crc_ = 0;
};

class Xxh64Hasher : public Hasher {
 public:
  Xxh64Hasher() : state_(XXH64_createState()) { XXH64_reset(state_, 0); }
  ~Xxh64Hasher() override { XXH64_freeState(state_); }
  // The state is a raw pointer freed by the destructor, so a copy would free it twice.
  Xxh64Hasher(const Xxh64Hasher&) = delete;
  Xxh64Hasher& operator=(const Xxh64Hasher&) = delete;
  void Update(const void* data, size_t n) override { XXH64_update(state_, data, n); }
  std::string HexFinal() override {
    XXH64_canonical_t c;
    XXH64_canonicalFromHash(&c, XXH64_digest(state_));  // big-endian bytes
    XXH64_reset(state_, 0);
    return HexBytes(c.digest, sizeof c.digest);
  }
  std::unique_ptr<Hasher> Clone() const override { return std::make_unique<Xxh64Hasher>(); }

 private:
  XXH64_state_t* state_;
};

// Turns a digest that OpenSSL cannot provide into null, so NewHasher can return null for a known
// label as well as for an unknown one.
std::unique_ptr<Hasher> evp(const char* name) {
  auto h = std::make_unique<EvpHasher>(name);
  if (!h->ok()) return nullptr;
  return h;
}

}  // namespace

std::unique_ptr<Hasher> NewHasher(std::string_view label) {
  if (label == "SHA256") return evp("SHA256");
  if (label == "SHA512") return evp("SHA512");
  if (label == "SHA1") return evp("SHA1");
  if (label == "MD5") return evp("MD5");
  if (label == "CRC") return std::make_unique<CrcHasher>();
  if (label == "blake2b-256") return std::make_unique<Blake2bHasher>(32);
  if (label == "blake2b-512") return std::make_unique<Blake2bHasher>(64);
  if (label == "XXH64") return std::make_unique<Xxh64Hasher>();
  return nullptr;
}

}  // namespace sorrelby::jobs
