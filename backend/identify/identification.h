#pragma once
// One identification of a stream by the PRONOM identifier.
#include <string>
#include <vector>

namespace sorrelby::identify {

struct Identification {
  std::string id;           // PUID such as fmt/43, or "UNKNOWN"
  std::string format;       // format name
  std::string version;      // format version
  std::string mime;         // media type(s) as the signature file lists them
  std::string formatClass;  // PRONOM format class, e.g. "Image (Raster)"
  std::string basis;        // why it matched
  std::string warning;      // e.g. "extension mismatch"

  // The identifier's name followed by the values, in the order of Engine::FieldNames().
  std::vector<std::string> values() const {
    return {"pronom", id, format, version, mime, formatClass, basis, warning};
  }
};

}  // namespace sorrelby::identify
