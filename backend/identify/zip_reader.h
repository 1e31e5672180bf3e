#pragma once
// Lists the entries of a ZIP stream from its central directory (falling back to the local
// headers when there is none) and opens an entry's bytes, inflating on demand.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "identify/byte_source.h"

namespace sorrelby::identify {

struct ZipEntry {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint16_t flags = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localOffset = 0;
};

class ZipReader {
 public:
  explicit ZipReader(const ByteSource& source) : source_(source) {}

  // Reads the directory; false when the stream is not a ZIP that can be read.
  bool Open();
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // The entry's uncompressed bytes, or null when they cannot be reached (encrypted, unknown
  // method, broken header). Deflated entries are inflated lazily and at most up to a bound.
  std::unique_ptr<ByteSource> OpenEntry(const ZipEntry& entry) const;

 private:
  bool readCentralDirectory();
  void readLocalHeaders();

  const ByteSource& source_;
  std::vector<ZipEntry> entries_;
};

}  // namespace sorrelby::identify
