// Measures the identification engine: signature loading time, and files per second over the
// files and folders named on the command line (each folder walked recursively).
//   identify_bench [-repeat N] [-loads N] PATH...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "identify/byte_source.h"
#include "identify/engine.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace sorrelby::identify;
  namespace fs = std::filesystem;
  int repeat = 3, loads = 10;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-repeat") == 0 && i + 1 < argc) {
      // At least one round runs even for 0 or text that atoi reads as 0, so the file count divided
      // by the time below is never taken over zero rounds.
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "-loads") == 0 && i + 1 < argc) {
      // The floor of 1 also keeps loadTimes from being empty, which the median, front() and back()
      // below depend on.
      loads = std::max(1, std::atoi(argv[++i]));
    } else {
      paths.push_back(argv[i]);
    }
  }

  std::vector<double> loadTimes;
  EngineResult engine;
  for (int i = 0; i < loads; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // Each load replaces the result of the one before, and the last one does the identification
    // below.
    engine = Engine::LoadBundled();
    loadTimes.push_back(seconds(std::chrono::steady_clock::now() - t0));
    if (!engine) {
      std::fprintf(stderr, "load failed: %s\n", engine.error.c_str());
      return 1;
    }
  }
  std::sort(loadTimes.begin(), loadTimes.end());
  // With the default 10 loads the index is 5, the sixth smallest time, so an even count gives the
  // upper of the two middle values.
  std::printf("signature loading: median %.1f ms, min %.1f ms, max %.1f ms over %d loads\n",
              1000 * loadTimes[loadTimes.size() / 2], 1000 * loadTimes.front(), 1000 * loadTimes.back(), loads);

  std::vector<std::string> files;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    }
  }
  // Without files to identify, the run ends successfully with only the loading times printed.
  if (files.empty()) return 0;
  uint64_t bytes = 0;
  size_t unknown = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r) {
    for (const std::string& f : files) {
      // The source is opened anew in each round, so the measured time includes opening the files.
      FileByteSource src;
      if (!src.Open(f).empty()) continue;
      // Bytes and unknowns are added up in the first round only, so they describe the file set
      // once however many rounds run.
      if (r == 0) bytes += static_cast<uint64_t>(src.Size());
      auto ids = engine.engine->Identify(f, src);
      if (r == 0 && ids.front().id == "UNKNOWN") ++unknown;
    }
  }
  double secs = seconds(std::chrono::steady_clock::now() - t0);
  // 200 files over 3 rounds count as 600, matching secs, which spans all rounds.
  double n = static_cast<double>(files.size()) * repeat;
  std::printf("identification: %zu files (%.1f MB), %d rounds, %.3f s, %.0f files/s, %zu unknown\n", files.size(),
              bytes / 1e6, repeat, secs, n / secs, unknown);
  return 0;
}
