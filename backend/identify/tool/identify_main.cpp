// sorrelbyIdentify FILE...: prints one tab-separated line per identification:
// file, id, format, version, mime, class, basis, warning.
#include <cstdio>
#include <cstring>
#include <string>

#include "identify/byte_source.h"
#include "identify/engine.h"

namespace {

// Keeps each line one record: tabs and line ends inside values become spaces.
std::string clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sorrelby::identify;
  int first = 1;
  std::string sigDir;
  // With argc > 2, argv[2] exists; a lone -sigdir is therefore taken as a file name.
  if (argc > 2 && std::strcmp(argv[1], "-sigdir") == 0) {
    sigDir = argv[2];
    first = 3;
  }
  // The bound is tested before argv[first] is read. "-sigdir DIR" alone gives first = 3 and argc =
  // 3, so it ends in the usage text and status 2.
  if (first >= argc || std::strcmp(argv[first], "-h") == 0 || std::strcmp(argv[first], "--help") == 0) {
    std::fprintf(stderr, "usage: sorrelbyIdentify [-sigdir DIR] FILE...\n");
    return 2;
  }
  EngineResult loaded = sigDir.empty() ? Engine::LoadBundled() : Engine::LoadFrom(sigDir);
  if (!loaded) {
    std::fprintf(stderr, "sorrelbyIdentify: %s\n", loaded.error.c_str());
    return 1;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    FileByteSource src;
    // A file that cannot be opened makes the exit status 1, but the files after it are still
    // identified.
    if (std::string err = src.Open(argv[i]); !err.empty()) {
      std::fprintf(stderr, "sorrelbyIdentify: %s: %s\n", argv[i], err.c_str());
      status = 1;
      continue;
    }
    for (const Identification& id : loaded.engine->Identify(argv[i], src)) {
      // The strings returned by clean live until printf returns, so their c_str() pointers stay
      // valid for the call.
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", clean(argv[i]).c_str(), id.id.c_str(), clean(id.format).c_str(),
                  clean(id.version).c_str(), clean(id.mime).c_str(), clean(id.formatClass).c_str(),
                  clean(id.basis).c_str(), clean(id.warning).c_str());
    }
  }
  return status;
}
