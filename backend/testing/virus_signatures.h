#pragma once
// Test helpers: the EICAR test file, made at run time (it is kept XOR-ed here so that no
// scanner flags this source), and a signature database of our own that detects it.
#include <filesystem>
#include <fstream>
#include <string>

namespace sorrelby::virusscan::testsupport {

inline std::string Eicar() {
  static const unsigned char kMasked[] = {
      0x02, 0x6f, 0x15, 0x7b, 0x0a, 0x7f, 0x1a, 0x1b, 0x0a, 0x01, 0x6e, 0x06, 0x0a, 0x00,
      0x02, 0x6f, 0x6e, 0x72, 0x0a, 0x04, 0x73, 0x6d, 0x19, 0x19, 0x73, 0x6d, 0x27, 0x7e,
      0x1f, 0x13, 0x19, 0x1b, 0x08, 0x77, 0x09, 0x0e, 0x1b, 0x14, 0x1e, 0x1b, 0x08, 0x1e,
      0x77, 0x1b, 0x14, 0x0e, 0x13, 0x0c, 0x13, 0x08, 0x0f, 0x09, 0x77, 0x0e, 0x1f, 0x09,
      0x0e, 0x77, 0x1c, 0x13, 0x16, 0x1f, 0x7b, 0x7e, 0x12, 0x71, 0x12, 0x70};
  std::string s;
  for (unsigned char c : kMasked) s.push_back(static_cast<char>(c ^ 0x5a));
  return s;
}

inline std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// The name the engine reports for our signature (it marks signatures of unofficial files).
inline const char* kSignature = "Sorrelby.Test.Eicar.UNOFFICIAL";

// Writes DIR/test.ndb with one body signature for the EICAR bytes anywhere in a file.
inline void WriteDatabase(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "test.ndb") << "Sorrelby.Test.Eicar:0:*:" << Hex(Eicar()) << "\n";
}

}  // namespace sorrelby::virusscan::testsupport
