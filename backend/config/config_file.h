#pragma once
// The configuration file "sorrelby.toml": a table Definitions with one list of active labels
// per definition kind, an optional table Archives with the limits on reading archives, and an
// optional table VirusScan with the signature database folder and the scan limits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::config {

struct Definitions {
  std::vector<std::string> Vocab;
  std::vector<std::string> Output;
  std::vector<std::string> Import;
  std::vector<std::string> Table;
  std::vector<std::string> Checklist;
  std::vector<std::string> Mapping;
};

// What reading an archive entry may cost ([Archives] in the file). A value of 0 switches a
// limit off; a key left out, mistyped or negative keeps its default.
struct ArchiveLimits {
  // An entry larger than this is not read.
  int64_t MaxEntrySize = int64_t{64} << 30;
  // An entry that expands more than this many times over the archive bytes read for it is
  // refused once it has passed RatioCheckAbove bytes (small, very compressible entries are
  // common and harmless).
  int64_t MaxExpansionRatio = 1000;
  int64_t RatioCheckAbove = int64_t{64} << 20;
  // Extracted copies of entries held in the cache folder at once, in bytes.
  int64_t MaxCacheSize = int64_t{64} << 30;
  // Files deleted on a disk image that can still be seen are listed too (marked deleted).
  bool ListDeletedFiles = false;

  bool operator==(const ArchiveLimits&) const = default;
};

// Where the virus signatures are and what one file's scan may cost ([VirusScan] in the file).
// The defaults are those of the scanner's own command line, so both give the same answers. A
// limit of 0 switches it off; a key left out, mistyped or negative keeps its default.
struct VirusScanSettings {
  // The folder Debian's clamav-freshclam keeps up to date.
  std::string Database = "/var/lib/clamav";
  // A file larger than this is not scanned (and says so).
  int64_t MaxFileSize = int64_t{100} << 20;
  // Bytes scanned at most within one file, its archive members included.
  int64_t MaxScanSize = int64_t{400} << 20;
  // How deep archives inside archives are opened.
  int64_t MaxRecursion = 17;
  // Milliseconds one file's scan may take.
  int64_t MaxScanTime = 120000;

  bool operator==(const VirusScanSettings&) const = default;
};

struct Config {
  Definitions definitions;
  ArchiveLimits archives;
  VirusScanSettings virusScan;

  // The list of a kind (VOCAB to MAPPING); null for any other kind.
  std::vector<std::string>* List(::sorrelby::v1::DefinitionType kind);
  const std::vector<std::string>* List(::sorrelby::v1::DefinitionType kind) const;
};

// Keys are matched without regard to case; unknown keys are ignored, a missing or mistyped
// list is empty, and a document that is not TOML gives the empty configuration. The Archives
// and VirusScan tables are written only when a value differs from its default.
Config ConfigFromBytes(std::string_view text);
std::string ConfigToBytes(const Config& c);

}  // namespace sorrelby::config
