#pragma once
// The checksum algorithms, each behind one streaming interface, chosen by its label
// ("SHA256", "SHA512", "SHA1", "MD5", "CRC", "blake2b-256", "blake2b-512", "XXH64").
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sorrelby::jobs {

class Hasher {
 public:
  virtual ~Hasher() = default;
  virtual void Update(const void* data, size_t n) = 0;
  // The digest of everything fed since the last reset, as lower-case hex, most significant
  // byte first; the state is reset for the next input.
  virtual std::string HexFinal() = 0;
  // A fresh state of the same algorithm (one per worker thread).
  virtual std::unique_ptr<Hasher> Clone() const = 0;
};

// Null for a text that is not one of the labels (exact, case-sensitive).
std::unique_ptr<Hasher> NewHasher(std::string_view label);

std::string HexBytes(const unsigned char* bytes, size_t n);

}  // namespace sorrelby::jobs
