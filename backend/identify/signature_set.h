#pragma once
// The loaded PRONOM signature set: format records, internal (byte) signatures, container
// signatures and the triggers that start container matching.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "identify/pattern.h"

namespace sorrelby::identify {

struct Format {
  int id = 0;  // the signature file's FileFormat ID, used by priorities
  std::string puid, name, version, mime, formatClass;
  std::vector<std::string> extensions;  // lower case, in file order (the first is the default)
  std::vector<int> signatures;          // indices into SignatureSet::internal
  std::vector<int> priorityOver;        // indices of formats this one wins over, directly or through others; sorted
  bool hasContainer = false;
  // A format of its name or family is recognised by bytes no text file holds (text_formats.h).
  bool binaryKin = false;
};

// A literal that must stand at a fixed place for the signature to match: a cheap first test.
struct QuickCheck {
  enum class Kind : uint8_t { None, FromStart, FromEnd } kind = Kind::None;
  int64_t offset = 0;  // FromStart: offset of the literal; FromEnd: distance of its start from the end
  std::string literal;
};

struct InternalSignature {
  int id = 0;
  QuickCheck quick;
  std::vector<ByteSequence> sequences;  // in the order they are cheapest to test
  std::vector<int> formats;             // indices of the formats that use it
  // Sequences from this index on may search far into the stream (an unbounded or very wide
  // window); they are tested last, and only when a container match has not settled the answer.
  size_t deepFrom = 0;
};

enum class ContainerType : uint8_t { OLE2, ZIP };

struct ContainerFile {
  std::string path;
  std::vector<InternalSignature> signatures;  // any one must match the file's bytes; none: presence
};

struct ContainerSignature {
  int id = 0;
  ContainerType type = ContainerType::ZIP;
  std::string description;
  std::vector<ContainerFile> files;  // all must be present (and match)
  std::vector<int> formats;
};

// The literals (4 bytes or longer) that unbounded searches look for, so that one pass over a long
// stream finds them all instead of one pass per signature. Looked up by a hash of their first
// four bytes.
struct ScanTable {
  std::vector<std::string> literals;
  std::vector<uint64_t> keyBits;    // 65536 bits: some literal's first four bytes hash to this key
  std::vector<uint32_t> keyStart;   // literals with key v: ids[keyStart[v] .. keyStart[v+1])
  std::vector<uint32_t> ids;
  size_t longest = 0;

  static uint32_t Key(uint32_t first4) { return (first4 * 0x9E3779B1u) >> 16; }
};

struct SignatureSet {
  std::vector<Format> formats;
  std::unordered_map<std::string, int> byPuid;
  std::unordered_map<std::string, std::vector<int>> byExtension;
  std::vector<InternalSignature> internal;
  // Signatures whose literal at offset 0 starts with a given byte, by that byte; and all the
  // others. Both in file order: a stream is tested against the merge of its byte's list and the others.
  std::vector<std::vector<int>> startingWith;
  std::vector<int> notAtStart;
  ScanTable scan;
  std::vector<ContainerSignature> containers;
  std::vector<std::pair<int, ContainerType>> triggers;  // format index -> container type
  std::string signatureVersion;  // DROID file Version attribute
  int skippedSignatures = 0;     // signatures whose syntax could not be read
};

}  // namespace sorrelby::identify
