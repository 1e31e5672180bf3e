#pragma once
// Reads the directory of an OLE2 compound file (header, FAT, mini-FAT, directory entries) and
// opens its streams. Every chain walk is bounded, so looping or truncated files end cleanly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "identify/byte_source.h"

namespace sorrelby::identify {

struct Ole2Entry {
  std::string path;  // storage names and the stream name joined with '/', control characters dropped
  uint32_t startSector = 0;
  uint64_t size = 0;
  bool isStream = false;
};

class Ole2Reader {
 public:
  explicit Ole2Reader(const ByteSource& source) : source_(source) {}

  // Reads header, allocation tables and directory; false when the stream is not a readable OLE2 file.
  bool Open();
  const std::vector<Ole2Entry>& Entries() const { return entries_; }
  std::unique_ptr<ByteSource> OpenStream(const Ole2Entry& entry) const;

 private:
  bool readSector(uint32_t sector, uint8_t* out) const;
  std::vector<uint32_t> chain(const std::vector<uint32_t>& table, uint32_t start, size_t maxLength) const;
  void walkTree(const std::vector<uint8_t>& dir, uint32_t node, const std::string& prefix, int depth,
                std::vector<bool>* seen);

  const ByteSource& source_;
  uint32_t sectorSize_ = 512;
  uint32_t miniSectorSize_ = 64;
  uint32_t miniCutoff_ = 4096;
  uint64_t sectorCount_ = 0;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<uint32_t> miniStreamChain_;
  std::vector<Ole2Entry> entries_;

  friend class Ole2StreamSource;
};

}  // namespace sorrelby::identify
