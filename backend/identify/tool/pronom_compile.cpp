// Build step: reads the PRONOM signature files and writes the compact signature blob that the
// library embeds.
//   sorrelby_pronom_compile DROID.xml CONTAINER.xml CLASSES.tsv OUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "identify/signature_codec.h"
#include "identify/signature_loader.h"

namespace {

bool slurp(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sorrelby::identify;
  if (argc != 5) {
    std::fprintf(stderr, "usage: sorrelby_pronom_compile DROID.xml CONTAINER.xml CLASSES.tsv OUT\n");
    return 2;
  }
  std::string droid, container, classes;
  for (int i = 1; i <= 3; ++i) {
    if (!slurp(argv[i], i == 1 ? &droid : i == 2 ? &container : &classes)) {
      std::fprintf(stderr, "sorrelby_pronom_compile: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  SignatureSet set;
  if (std::string err = LoadSignatureSet(droid, container, classes, &set); !err.empty()) {
    std::fprintf(stderr, "sorrelby_pronom_compile: %s\n", err.c_str());
    return 1;
  }
  std::string blob = EncodeSignatureSet(set);
  // Read back what was written: a blob the library cannot decode must fail the build.
  SignatureSet check;
  if (std::string err = DecodeSignatureSet(blob, &check); !err.empty()) {
    std::fprintf(stderr, "sorrelby_pronom_compile: %s\n", err.c_str());
    return 1;
  }
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "sorrelby_pronom_compile: cannot write %s\n", argv[4]);
    return 1;
  }
  std::printf("signature blob: %zu formats, %zu signatures, %zu container signatures, %d unreadable, %zu bytes\n",
              set.formats.size(), set.internal.size(), set.containers.size(), set.skippedSignatures, blob.size());
  return 0;
}
